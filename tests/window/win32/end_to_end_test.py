#!/usr/bin/python3
"""recconvert.exe under Wine, driven as a person drives it.

Run by CTest on an X server of its own (on-x-server.sh), on Wine's virtual
desktop: clicked and typed at with xdotool, watched with window_probe.exe
(wine_desktop.py).

  end_to_end_test.py --wine-run WINE-RUN --program recconvert.exe
                     --probe window_probe.exe --sample sample.rec
                     --expected sample.txt --scratch DIR [--screenshot OUT.png]

Each case starts the program afresh in a folder of its own under --scratch.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import wine_desktop
from wine_desktop import (click_control, close_window, desktop_window, keys, probe,
                          registry_entries, type_text, until, wait_for, wait_gone, windows,
                          windows_path, wine)

ARGS = None

MAIN_CAPTION = "RECORDED DATA CONVERT (V2.0)"
TITLE = "Convert Recorder Data (Vesk)"
DESKTOP = (1024, 768)


def bmp_to_png(source, destination):
    """A 24-bit bottom-up BMP file (window_probe's) as a PNG file."""
    with open(source, 'rb') as bmp:
        data = bmp.read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    if bits != 24 or height <= 0:
        raise ValueError(f'{source}: not a bottom-up 24-bit BMP')
    row_size = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * row_size
        bgr = data[start:start + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(b'\0' + bytes(rgb))

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body
                + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))

    png = (b'\x89PNG\r\n\x1a\n'
           + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
           + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))
    with open(destination, 'wb') as out:
        out.write(png)


class RecconvertTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=ARGS.scratch)
        self.program = None

    def tearDown(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *arguments):
        """Starts the program; returns its window once it is up and takes
        input: active, with the focus on a button."""
        self.program = wine(ARGS.program, *arguments, background=True, cwd=self.folder)
        wait_for(MAIN_CAPTION)
        shown = []

        def ready():
            shown[:] = [w for w in windows() if w.text == MAIN_CAPTION]
            return bool(shown) and any(c.focused for c in shown[0].controls)

        until(ready, seconds=20, what='the window taking input')
        return shown[0]

    def ended(self, seconds=10):
        try:
            return self.program.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail(f'recconvert.exe did not end within {seconds} s')

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data):
        with open(self.path(name), 'wb') as out:
            out.write(data)

    def read(self, name):
        with open(self.path(name), 'rb') as source:
            return source.read()

    def sample(self, name='sample.rec'):
        shutil.copyfile(ARGS.sample, self.path(name))

    def expected(self):
        with open(ARGS.expected, 'rb') as source:
            return source.read()

    def idle(self):
        window = [w for w in windows() if w.text == MAIN_CAPTION]
        return (bool(window) and window[0].control('OPEN / CONVERT').visible
                and window[0].control('SAVE AS...').visible
                and not window[0].control(kind='msctls_progress32').visible)

    # -----------------------------------------------------------------------

    def test_starts_centred_idle_with_open_convert_focused(self):
        window = self.start()
        self.assertEqual(window.kind, 'RecconvertForm')
        self.assertLessEqual(abs(2 * window.left + window.width - DESKTOP[0]), 1)
        self.assertLessEqual(abs(2 * window.top + window.height - DESKTOP[1]), 1)
        self.assertTrue(window.control('OPEN / CONVERT').focused)
        self.assertTrue(window.control('SAVE AS...').visible)
        self.assertFalse(window.control(kind='msctls_progress32').visible)
        for text in ('Convert procedure', "1. Use 'OPEN FILE' Button to choose recorded file",
                     '2. It will start convert data automatically',
                     "3. And save converted data to 'CONVFILE.txt'",
                     "4. Press 'SAVE AS...' to save  with other filename"):
            self.assertTrue(window.control(text, kind='Static').visible)
        if ARGS.screenshot:
            shot = self.path('window.bmp')
            self.assertEqual(probe('shot', MAIN_CAPTION, windows_path(shot)).returncode, 0)
            bmp_to_png(shot, ARGS.screenshot)
        close_window(window)
        self.assertEqual(self.ended(), 0)

    def test_open_convert_then_save_as_over_an_existing_file(self):
        self.sample()
        os.mkdir(self.path('OUT'))
        self.write(os.path.join('OUT', 'day1.txt'), b'an earlier copy\r\n')
        window = self.start()

        click_control(window.control('OPEN / CONVERT'))
        dialog = wait_for('Open')
        self.assertEqual(dialog.control(kind='ComboBox', id=0x470).text, 'Recorder File (*.rec)')
        type_text('sample.rec')
        keys('Return')
        until(lambda: os.path.exists(self.path('CONVFILE.TXT')) and self.idle(),
              what='the conversion')
        self.assertEqual(self.read('CONVFILE.TXT'), self.expected())

        click_control(window.control('SAVE AS...'))
        dialog = wait_for('Save As')
        self.assertEqual(dialog.control(kind='ComboBox', id=0x470).text, 'Text file')
        type_text(windows_path(self.path('OUT', 'day1')))  # .txt added by the dialog
        keys('Return')
        question = wait_for('Confirm')
        self.assertEqual(question.control(kind='Static', id=0xffff).text, 'Overwrite day1.txt ?')
        self.assertTrue(question.control('OK', kind='Button').focused)
        question.control('Cancel', kind='Button')
        keys('Return')  # OK, the default
        wait_gone('Confirm')
        until(lambda: self.read(os.path.join('OUT', 'day1.txt')) == self.expected(),
              what='the copy')
        keys('alt+F4')
        self.assertEqual(self.ended(), 0)

    def test_a_missing_file_gets_the_file_error_box(self):
        window = self.start()
        click_control(window.control('OPEN / CONVERT'))
        wait_for('Open')
        type_text('missing.rec')
        keys('Return')
        box = wait_for('File Error')
        self.assertEqual(box.control(kind='Static', id=0xffff).text,
                         'File operation can not Executed')
        self.assertEqual(sorted(c.text for c in box.controls if c.kind == 'Button'),
                         ['Cancel', 'OK'])
        self.assertFalse([c for c in box.controls if c.icon], 'the box shows no icon')
        click_control(box.control('Cancel', kind='Button'))
        wait_gone('File Error')
        self.assertTrue(self.idle())
        self.assertEqual(os.listdir(self.folder), [])
        close_window(window)
        self.assertEqual(self.ended(), 0)

    def test_started_with_a_file_converts_it_at_once(self):
        self.sample('Ωmega.rec')  # a name the ANSI code page cannot hold
        self.start('Ωmega.rec')
        until(lambda: os.path.exists(self.path('CONVFILE.TXT')) and self.idle(),
              what='the conversion at start')
        self.assertEqual(self.read('CONVFILE.TXT'), self.expected())
        self.assertEqual([w.text for w in windows()], [MAIN_CAPTION])
        keys('alt+F4')
        self.assertEqual(self.ended(), 0)

    def registry(self, root):
        return registry_entries(root, self.folder)

    def test_keeps_no_registry_values_of_its_own(self):
        self.sample()
        roots = ('HKEY_CURRENT_USER\\Software', 'HKEY_LOCAL_MACHINE\\Software')
        before = {root: self.registry(root) for root in roots}
        window = self.start()
        click_control(window.control('OPEN / CONVERT'))
        wait_for('Open')
        type_text('sample.rec')
        keys('Return')
        until(lambda: os.path.exists(self.path('CONVFILE.TXT')) and self.idle(),
              what='the conversion')
        click_control(window.control('SAVE AS...'))
        wait_for('Save As')
        type_text('day1')
        keys('Return')
        until(lambda: os.path.exists(self.path('day1.txt')), what='the copy')
        keys('alt+F4')
        self.assertEqual(self.ended(), 0)
        # What the system's own file dialogs remember of every program (the
        # folder each last used, ComDlg32) is the system's, not the program's,
        # and so is what Wine keeps of its own (Software\Wine).
        def the_systems(entry):
            return any(part in entry + '\\' for part in ('\\ComDlg32\\', '\\Software\\Wine\\'))
        added = {entry for root in roots for entry in self.registry(root) - before[root]
                 if not the_systems(entry.split(']')[0])}
        self.assertEqual(added, set())

    def long_recorder_file(self, name, records=16_000_000):
        """The sample's header, then records of zero bytes (a sparse file, made
        at once): long enough to convert (1.7 GB of text, seconds under Wine)
        that the input sent meanwhile arrives while the window is busy."""
        with open(ARGS.sample, 'rb') as source:
            header = source.read(12)
        self.write(name, header)
        with open(self.path(name), 'r+b') as sparse:
            sparse.truncate(12 + 28 * records)

    def convert_sending(self, name, *then):
        """Chooses name in the open dialog and, as the conversion starts, sends
        the xdotool commands then; returns when the input was sent and the
        times the window was busy, from window_probe's own watch."""
        window = [w for w in windows() if w.text == MAIN_CAPTION][0]
        click_control(window.control('OPEN / CONVERT'))
        wait_for('Open')
        type_text(name)
        watch = wine(ARGS.probe, 'busy', MAIN_CAPTION, '120', background=True)
        time.sleep(0.5)  # the watch looking
        pressed = time.time()
        subprocess.run(['xdotool', 'key', 'Return', 'sleep', '0.1', *then], check=True)
        sent = time.time()
        times = dict(line.split() for line in watch.finish(timeout=130).splitlines() if ' ' in line)
        self.assertIn('busy', times, 'the conversion was never seen')
        ended = float(times.get('idle', times.get('gone', 'nan')))
        print(f'\n  Return {pressed:.3f}, busy {float(times["busy"]) - pressed:+.3f} s,'
              f' input sent by {sent - pressed:+.3f} s, idle {ended - pressed:+.3f} s', file=sys.stderr)
        return sent, float(times['busy']), ended

    def test_input_while_converting_is_discarded_and_close_stops_it(self):
        self.long_recorder_file('long.rec')
        self.write('CONVFILE.TXT', b'an earlier conversion\r\n')
        window = self.start()
        x, y = window.control('OPEN / CONVERT').middle

        # A click where OPEN / CONVERT was, then Space and Return for the
        # button that had the focus, while it converts: nothing opens after.
        sent, busy, idle = self.convert_sending(
            'long.rec', 'mousemove', '--window', desktop_window(), str(x), str(y), 'click', '1',
            'key', 'space', 'Return')
        self.assertLess(busy, sent, 'the input was sent before the conversion began')
        self.assertLess(sent, idle, 'the input was sent after the conversion ended')
        time.sleep(1)
        self.assertEqual([w.text for w in windows()], [MAIN_CAPTION])
        self.assertTrue(self.idle())
        converted = self.read('CONVFILE.TXT')
        self.assertNotEqual(converted, b'an earlier conversion\r\n')

        # Closed while it converts, it ends at once and keeps the last file.
        sent, busy, gone = self.convert_sending(
            'long.rec', 'mousemove', '--window', desktop_window(),
            str(window.left + window.width - 12), str(window.top + 12), 'click', '1')
        self.assertLess(busy, sent, 'the close was sent before the conversion began')
        self.assertEqual(self.ended(seconds=5), 0)
        self.assertLess(time.time() - sent, 5)
        self.assertEqual(self.read('CONVFILE.TXT'), converted)
        self.assertEqual(sorted(os.listdir(self.folder)), ['CONVFILE.TXT', 'long.rec'])


def setUpModule():
    # Wine's desktop and services start with the first program of the
    # prefix's server, which takes a while: done once here.
    if wine(ARGS.probe, 'list', timeout=180).returncode != 0:
        raise AssertionError('window_probe.exe cannot run under Wine')


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--wine-run', required=True)
    parser.add_argument('--program', required=True)
    parser.add_argument('--probe', required=True)
    parser.add_argument('--sample', required=True)
    parser.add_argument('--expected', required=True)
    parser.add_argument('--scratch', required=True)
    parser.add_argument('--screenshot')
    ARGS, argv = wine_desktop.test_arguments(parser)
    unittest.main(argv=argv, verbosity=2)


if __name__ == '__main__':
    main()
