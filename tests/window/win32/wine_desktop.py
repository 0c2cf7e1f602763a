"""What the tests of the Windows programs on Wine's virtual desktop share.

They run on an X server of their own (tests/window/on-x-server.sh): the
programs run on Wine's virtual desktop (one X window, "Default - Wine
desktop"), clicks and keys are sent to it through the X server with xdotool,
and window_probe.exe (run in the same Wine prefix) tells what is on the
screen: the windows, their controls, their places, the texts of the boxes,
which control has the focus, the program of a window.

use(WINE_RUN, PROBE) first: the build's emulator (wine-run) and window_probe.exe.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

_tools = {}


def use(wine_run, probe):
    """The emulator every program runs through, and window_probe.exe."""
    _tools['wine_run'] = wine_run
    _tools['probe'] = probe


def test_arguments(parser):
    """A test script's arguments, which name --wine-run, --probe and its
    --scratch folder: those taken, and the folder made. Returns them and the
    arguments for unittest."""
    arguments, rest = parser.parse_known_args()
    use(arguments.wine_run, arguments.probe)
    os.makedirs(arguments.scratch, exist_ok=True)
    return arguments, [sys.argv[0], *rest]


LINE = re.compile(r'^(window|control) (\S+) "((?:[^"\\]|\\.)*)" (?:(-?\d+) )?"((?:[^"\\]|\\.)*)"'
                  r' (-?\d+) (-?\d+) (-?\d+) (-?\d+)(?: (visible|hidden))?( focused)?( icon)?$')


def unquote(text):
    return re.sub(r'\\(.)', lambda m: '\n' if m.group(1) == 'n' else m.group(1), text)


class Control:
    def __init__(self, match):
        self.kind = unquote(match.group(3))
        self.id = int(match.group(4)) if match.group(4) is not None else None
        self.text = unquote(match.group(5))
        self.left, self.top, self.width, self.height = (int(match.group(i)) for i in range(6, 10))
        self.visible = match.group(10) != 'hidden'
        self.focused = match.group(11) is not None
        self.icon = match.group(12) is not None and self.visible

    @property
    def middle(self):
        return self.left + self.width // 2, self.top + self.height // 2


class Window(Control):
    def __init__(self, match):
        super().__init__(match)
        self.controls = []

    def control(self, text=None, kind=None, id=None):
        for control in self.controls:
            if ((text is None or control.text == text) and (kind is None or control.kind == kind)
                    and (id is None or control.id == id)):
                return control
        raise AssertionError(f'no control {text!r} {kind!r} {id!r} in {self.text!r}: '
                             + ', '.join(repr(c.text) for c in self.controls))


def parse(listing):
    windows = []
    for line in listing.splitlines():
        match = LINE.match(line)
        if match is None:
            continue
        if match.group(1) == 'window':
            windows.append(Window(match))
        elif windows:
            windows[-1].controls.append(Control(match))
    return windows


class Ran:
    """A Windows program that has ended: its status and what it printed."""
    def __init__(self, returncode, stdout):
        self.returncode = returncode
        self.stdout = stdout


class Running:
    """A Windows program started in the background."""
    def __init__(self, command, cwd):
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=self.output, stderr=subprocess.DEVNULL)

    def poll(self):
        return self.process.poll()

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.output.close()

    def wait(self, timeout=None):
        status = self.process.wait(timeout=timeout)
        self.output.close()
        return status

    def finish(self, timeout):
        """Waits for the end; returns what it printed."""
        self.process.wait(timeout=timeout)
        with self.output:
            self.output.seek(0)
            return self.output.read().decode('utf-8', 'replace')


def wine(*arguments, background=False, cwd=None, timeout=60):
    """Runs a Windows program through the build's emulator. Its output goes
    to a file, not a pipe: a program Wine starts on the way (the desktop's
    explorer.exe) inherits it and would hold a pipe open long after."""
    command = [_tools['wine_run'], *arguments]
    running = Running(command, cwd)
    if background:
        return running
    try:
        output = running.finish(timeout)
    except subprocess.TimeoutExpired:
        running.kill()
        raise
    return Ran(running.process.returncode, output)


def probe(*arguments):
    return wine(_tools['probe'], *arguments)


def windows():
    return parse(probe('list').stdout)


def wait_for(caption, seconds=20):
    start = time.monotonic()
    shown = probe('wait', caption, str(seconds))
    if shown.returncode != 0:
        raise AssertionError(f'no window {caption!r} after {time.monotonic() - start:.1f} s'
                             f' (window_probe: status {shown.returncode}); shown: '
                             + ', '.join(repr(w.text) for w in windows()))
    return parse(shown.stdout)[0]


def wait_gone(caption, seconds=20):
    if probe('gone', caption, str(seconds)).returncode != 0:
        raise AssertionError(f'the window {caption!r} is still there after {seconds} s')


def until(condition, seconds=20, what='the condition'):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f'{what} not met within {seconds} s')


def desktop_window():
    found = subprocess.run(['xdotool', 'search', '--name', 'Wine desktop'], capture_output=True,
                           text=True).stdout.split()
    if not found:
        raise AssertionError("Wine's virtual desktop is not on the X server")
    return found[0]


def click(x, y):
    subprocess.run(['xdotool', 'mousemove', '--window', desktop_window(), str(x), str(y),
                    'click', '1'], check=True)


def click_control(control):
    click(*control.middle)


def close_window(window):
    """Clicks the close button at the right of the title bar."""
    click(window.left + window.width - 12, window.top + 12)


def keys(*names):
    subprocess.run(['xdotool', 'key', '--delay', '30', *names], check=True)


def type_text(text):
    subprocess.run(['xdotool', 'type', '--delay', '20', text], check=True)


def windows_path(path):
    """A Linux path as Wine's programs name it (drive Z: is /)."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def registry_entries(root, scratch):
    """The keys and the names of the values under root, as `reg export`
    writes them (into a file in the folder scratch, removed after)."""
    exported = os.path.join(scratch, 'registry.reg')
    status = wine('reg', 'export', root, windows_path(exported), '/y').returncode
    if status != 0:
        raise AssertionError(f'reg export {root}: status {status}')
    with open(exported, 'rb') as source:
        text = source.read().decode('utf-16', 'replace')
    os.remove(exported)
    entries, key = set(), None
    for line in text.splitlines():
        if line.startswith('['):
            key = line
            entries.add(key)
        elif '=' in line and key is not None:
            entries.add(key + ' ' + line.split('=', 1)[0])
    return entries
