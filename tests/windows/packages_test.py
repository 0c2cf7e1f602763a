#!/usr/bin/python3
"""What Windows users download, made by cpack from a 64-bit Windows build and
tried under Wine.

  packages_test.py --cpack CPACK --config CPackConfig.cmake --version VERSION
                   --wine-run WINE-RUN --wineserver WINESERVER --probe window_probe.exe
                   --sample sample.rec --expected sample.txt --readme README.md
                   --windows-readme desktop/windows/README.txt --licence LICENSE
                   --msiinfo MSIINFO --scratch DIR
                   [--x86-config 32-BIT-BUILD/CPackConfig.cmake]  ZipTest|InstallerTest

ZipTest: the packages as files. The zip holds the two programs, the Windows
readme as README.txt, README.md, LICENSE.txt, the notices of the code of
others they compile in and the sample recording; the converter runs from the
folder it unzips to and converts the sample as the readme shows; the
programs' version records and the installer's tables and summary name the
one product; cpack leaves the zip and the installer alone, and packaging
again later gives the same bytes. InstallerTest, on an X server of its own,
on Wine's virtual desktop (tests/window/win32/on-wine-desktop.sh, whose Wine
prefix it makes afresh): installed silently, the files, the Start-menu entry,
the file type, its registration for Default Apps and the uninstall entry are
there; the entry starts the window, and a .rec file opened as Explorer opens
it is converted by the installed window; uninstalled silently through the
uninstall entry, nothing of ours is left in the file system or the
registry; where .rec had a program before, it keeps it, and after the
uninstall .rec's keys are as they were; and, where a 32-bit build is given,
its installer replaces the 64-bit install.
"""

import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'window', 'win32'))
import wine_desktop  # noqa: E402
from wine_desktop import (close_window, probe, registry_entries, until, wait_for,  # noqa: E402
                          wait_gone, windows, windows_path, wine)

ARGS = None

MAIN_CAPTION = "RECORDED DATA CONVERT (V2.0)"
PRODUCT_NAME = 'Recorded Data Convert'
VENDOR = 'The recconvert developers'
PROGRAMS = ('recconvert.exe', 'rec2txt.exe')
TEXTS = ('README.txt', 'README.md', 'LICENSE.txt', 'THIRD-PARTY-NOTICES.txt')
EXAMPLE = 'examples/sample.rec'
FILES = PROGRAMS + TEXTS + (EXAMPLE,)
PROGRAM_ID = 'recconvert.RecorderFile'
CAPABILITIES_KEY = 'HKLM\\Software\\recconvert\\Capabilities'
INSTALL_FOLDER = 'C:\\Program Files\\recconvert'
INSTALL_FOLDER_32 = 'C:\\Program Files (x86)\\recconvert'
START_MENU_ENTRY = 'Recorded Data Convert.lnk'
# The uninstall entries of 64-bit and of 32-bit programs.
UNINSTALL_KEYS = [f'HKLM\\Software\\{node}Microsoft\\Windows\\CurrentVersion\\Uninstall'
                  for node in ('', 'Wow6432Node\\')]
# What Windows keeps of its own, which every Windows has and a fresh Wine
# prefix gets with its first install: Windows Installer's folder of copies of
# packages and the keys it lists products in, and the list of 32-bit
# programs' uninstall entries. What is kept of a product goes beneath them,
# and would be left.
SYSTEMS_OWN_FILES = {'windows/Installer'}
SYSTEMS_OWN_KEYS = {
    f'[HKEY_LOCAL_MACHINE\\Software\\{key}]' for key in (
        'Classes\\Installer', 'Classes\\Installer\\Features', 'Classes\\Installer\\Products',
        'Classes\\Installer\\UpgradeCodes',
        'Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes',
        'Microsoft\\Windows\\CurrentVersion\\Installer\\UserData',
        'Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18',
        'Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components',
        'Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products',
        'Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall')}
# Wine's own settings (its desktop's, for one).
WINES_OWN_KEYS = re.compile(r'^\[HKEY_(LOCAL_MACHINE|CURRENT_USER)\\Software\\Wine[\\\]]')


def package_name(system='win64'):
    return f'recconvert-{ARGS.version}-{system}'


def make_packages(generators, folder, config=None):
    """cpack's packages of the build (or of the build of config), made into folder."""
    shutil.rmtree(folder, ignore_errors=True)
    made = subprocess.run([ARGS.cpack, '--config', config or ARGS.config, '-G', generators,
                           '-B', folder], capture_output=True, text=True)
    if made.returncode != 0:
        raise AssertionError(f'cpack -G {generators} failed:\n{made.stdout}{made.stderr}')
    return folder


def windows_text(path):
    """The file's text with CR LF line ends, as the packages must hold it."""
    with open(path, 'rb') as source:
        return source.read().replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')


def installed_files(top):
    """The files below top, as names relative to it with / between folders."""
    return {os.path.relpath(os.path.join(folder, name), top).replace(os.sep, '/')
            for folder, _, names in os.walk(top) for name in names}


def version_strings(program):
    """The strings of a program's version record (StringFileInfo, U.S.
    English, Unicode), by name: each a String structure of the resource,
    its length, its value's length in characters and its type before its
    name, the value after it on a 4-byte boundary."""
    data = read(program)
    table = data.find('040904B0'.encode('utf-16-le') + b'\0\0')
    if table < 0:
        raise AssertionError(f'{program}: no version strings for 040904B0')
    table_start = table - 6
    table_end = table_start + struct.unpack_from('<H', data, table_start)[0]
    strings, at = {}, (table + 18 + 3) & ~3
    while at < table_end:
        length, value_length, _ = struct.unpack_from('<HHH', data, at)
        name_end = at + 6
        while data[name_end:name_end + 2] != b'\0\0':
            name_end += 2
        name = data[at + 6:name_end].decode('utf-16-le')
        value_start = (name_end + 2 + 3) & ~3
        value = data[value_start:value_start + 2 * value_length].decode('utf-16-le')
        strings[name] = value.rstrip('\0')
        at = (at + length + 3) & ~3
    return strings


def link_time(program):
    """The time stamp of a program's PE header."""
    data = read(program)
    header = struct.unpack_from('<I', data, 0x3C)[0]
    return struct.unpack_from('<I', data, header + 8)[0]


def msi_table(package, table):
    """A table of a Windows Installer package, as rows of its columns by name."""
    exported = subprocess.run([ARGS.msiinfo, 'export', package, table], capture_output=True,
                              text=True, check=True).stdout.splitlines()
    columns = exported[0].split('\t')
    return [dict(zip(columns, line.split('\t'))) for line in exported[3:]]


def read(path):
    with open(path, 'rb') as source:
        return source.read()


def unzipped(folder):
    """The zip unpacked into folder; returns its top folder."""
    with zipfile.ZipFile(os.path.join(folder, package_name() + '.zip')) as archive:
        archive.extractall(os.path.join(folder, 'unzipped'))
    return os.path.join(folder, 'unzipped', package_name())


class ZipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = make_packages('ZIP', os.path.join(ARGS.scratch, 'zip'))

    def test_holds_the_programs_the_texts_and_the_sample_in_one_folder(self):
        with zipfile.ZipFile(os.path.join(self.folder, package_name() + '.zip')) as archive:
            files = {info.filename for info in archive.infolist() if not info.is_dir()}
            self.assertEqual(files, {f'{package_name()}/{name}' for name in FILES})
            texts = {name: archive.read(f'{package_name()}/{name}') for name in TEXTS}
            self.assertEqual(archive.read(f'{package_name()}/{EXAMPLE}'), read(ARGS.sample))
        windows_readme = windows_text(ARGS.windows_readme).replace(b'@VERSION@',
                                                                   ARGS.version.encode())
        for name, text in (('README.txt', windows_readme), ('README.md', windows_text(ARGS.readme)),
                           ('LICENSE.txt', windows_text(ARGS.licence))):
            self.assertEqual(texts[name], text, f'{name}: not the text with CR LF')
        # The Windows readme reads the same in any code page, and names the
        # installer and the zip of this version.
        self.assertTrue(texts['README.txt'].isascii(), 'README.txt: not plain ASCII')
        for download in ('msi', 'zip'):
            self.assertIn(f'{package_name()}.{download}'.encode(), texts['README.txt'])
        for name, text in texts.items():
            self.assertNotIn(b'\n', text.replace(b'\r\n', b''), f'{name}: a line ends in LF alone')
        # The notices of the code rec2txt.exe compiles in, and the terms of each.
        for notice in (b'Files: mingw-w64-crt/misc/getopt.c',
                       b'License: BSD-2-clause-NetBSD\r\nRedistribution and use',
                       b'Comment: JSON for Modern C++', b'License: Expat\r\nPermission is hereby'):
            self.assertIn(notice, texts['THIRD-PARTY-NOTICES.txt'])
        self.assertNotIn(b'CLI11', texts['THIRD-PARTY-NOTICES.txt'], 'no program compiles it in')

    def test_the_unzipped_converter_runs_with_nothing_beside_it(self):
        top = unzipped(self.folder)
        rec2txt = os.path.join(top, 'rec2txt.exe')
        version = wine(rec2txt, '--version')
        self.assertEqual(version.returncode, 0)
        self.assertIn(ARGS.version, version.stdout)
        # The sample converted as the readme shows, and with what it says
        # rec2txt prints.
        converted = os.path.join(self.folder, 'sample.txt')
        # Its summary goes to standard error, kept in a file (wine() keeps
        # standard output alone).
        with tempfile.TemporaryFile() as messages:
            status = subprocess.run([ARGS.wine_run, rec2txt, '-o', 'sample.txt',
                                     windows_path(os.path.join(top, EXAMPLE))],
                                    cwd=self.folder, stdin=subprocess.DEVNULL, stdout=messages,
                                    stderr=messages, timeout=60).returncode
            messages.seek(0)
            printed = messages.read().decode('utf-8', 'replace')
        self.assertEqual(status, 0, printed)
        self.assertEqual(read(converted), read(ARGS.expected))
        summary = re.search(r' -> sample\.txt: .*', printed)
        self.assertIsNotNone(summary, printed)
        readme = read(os.path.join(top, 'README.txt')).decode('ascii')
        self.assertIn(summary.group(0).strip(), readme, 'the readme shows another summary')

    def test_the_programs_name_the_product_and_its_maker(self):
        top = unzipped(self.folder)
        with open(ARGS.licence, encoding='utf-8') as licence:
            copyright_line = next(line.strip() for line in licence if line.startswith('Copyright'))
        for program in PROGRAMS:
            strings = version_strings(os.path.join(top, program))
            self.assertEqual({name: strings.get(name) for name in
                              ('ProductName', 'CompanyName', 'LegalCopyright', 'ProductVersion',
                               'OriginalFilename')},
                             {'ProductName': PRODUCT_NAME, 'CompanyName': VENDOR,
                              'LegalCopyright': copyright_line, 'ProductVersion': ARGS.version,
                              'OriginalFilename': program}, program)
            self.assertTrue(strings.get('FileDescription'), f'{program}: no FileDescription')
            self.assertEqual(link_time(os.path.join(top, program)), 0,
                             f'{program}: its header holds the time it was linked')

    def test_the_installer_names_the_product_and_the_programs_versions(self):
        package = os.path.join(self.folder, package_name() + '.msi')
        self.assertEqual(sorted(name for name in os.listdir(self.folder)
                                if os.path.isfile(os.path.join(self.folder, name))),
                         [package_name() + '.msi', package_name() + '.zip'],
                         'cpack leaves something beside the packages')
        properties = {row['Property']: row['Value'] for row in msi_table(package, 'Property')}
        self.assertEqual((properties['ProductName'], properties['Manufacturer']),
                         (PRODUCT_NAME, VENDOR))
        versions = {row['FileName']: row['Version'] for row in msi_table(package, 'File')}
        self.assertEqual({program: versions[program] for program in PROGRAMS},
                         {program: ARGS.version for program in PROGRAMS})
        summary = subprocess.run([ARGS.msiinfo, 'suminfo', package], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn(f'Subject: {PRODUCT_NAME} {ARGS.version}:', summary)
        self.assertIn(f'Author: {VENDOR}', summary)
        self.assertIn('Template: x64;1033', summary)

    def test_packaging_again_later_gives_the_same_bytes(self):
        """As another clone's build would: the build's files dated later,
        packaged again a second later."""
        build = os.path.dirname(os.path.abspath(ARGS.config))
        later = time.time()
        for folder, _, names in os.walk(build):
            for name in names:
                if name.endswith(('.exe', '.txt', '.md')):
                    os.utime(os.path.join(folder, name), (later, later))
        time.sleep(1.1)
        again = make_packages('ZIP', os.path.join(ARGS.scratch, 'zip-again'))
        for suffix in ('.zip', '.msi'):
            name = package_name() + suffix
            self.assertEqual(read(os.path.join(again, name)), read(os.path.join(self.folder, name)),
                             f'{name}: not the same bytes')


def reg_query(key):
    """The values of a registry key, by name ('' for the default one), as
    `reg query` shows them; None when there is no such key."""
    shown = wine('reg', 'query', key)
    if shown.returncode != 0:
        return None
    values = {}
    for line in shown.stdout.splitlines():
        match = re.match(r'^    (.*?)    (REG_[A-Z_]+)(?:    (.*))?$', line)
        if match:
            name = '' if match.group(1) == '(Default)' else match.group(1)
            values[name] = match.group(3) or ''
    return values


def reg_subkeys(key):
    shown = wine('reg', 'query', key)
    prefix = re.sub(r'^HKLM\\', 'HKEY_LOCAL_MACHINE\\\\', key) + '\\'
    return [line.strip() for line in shown.stdout.splitlines() if line.strip().startswith(prefix)]


class InstallerTest(unittest.TestCase):
    """The installer's life on a machine, in a Wine prefix made for it."""

    maxDiff = None  # what is left is shown whole

    @classmethod
    def setUpClass(cls):
        cls.packages = make_packages('ZIP', os.path.join(ARGS.scratch, 'packages'))
        cls.work = os.path.join(ARGS.scratch, 'work')
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        # Whatever Wine puts in HOME stays in the test's folder.
        os.environ['HOME'] = os.path.join(ARGS.scratch, 'home')
        os.makedirs(os.environ['HOME'], exist_ok=True)
        cls.prefix = os.environ['RECCONVERT_WINE_PREFIX']
        subprocess.run([ARGS.wineserver, '-k'], env=dict(os.environ, WINEPREFIX=cls.prefix),
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(cls.prefix, ignore_errors=True)
        # The prefix, its desktop and its services, made by the first program.
        if wine(ARGS.probe, 'list', timeout=300).returncode != 0:
            raise AssertionError('window_probe.exe cannot run under Wine')

    def drive_c(self, *names):
        return os.path.join(self.prefix, 'drive_c', *names)

    def host_path(self, windows_name):
        """Where a name on drive C: is in the prefix."""
        self.assertTrue(windows_name.startswith('C:\\'), windows_name)
        return self.drive_c(*windows_name[3:].split('\\'))

    def files(self):
        """Every file and folder on drive C:, as names relative to it."""
        top = self.drive_c()
        found = set()
        for folder, subfolders, names in os.walk(top):
            for name in subfolders + names:
                found.add(os.path.relpath(os.path.join(folder, name), top))
        return found

    def registry(self):
        return {entry for root in ('HKEY_LOCAL_MACHINE\\Software', 'HKEY_CURRENT_USER\\Software')
                for entry in registry_entries(root, self.work)}

    def snapshot(self):
        return self.files(), self.registry()

    def left_since(self, snapshot):
        """What is on drive C: and in the registry that was not at snapshot,
        but what Windows and Wine keep of their own."""
        files_before, registry_before = snapshot
        return {'files': sorted(self.files() - files_before - SYSTEMS_OWN_FILES),
                'registry': sorted(entry for entry in self.registry() - registry_before
                                   if entry not in SYSTEMS_OWN_KEYS
                                   and not WINES_OWN_KEYS.match(entry))}

    def uninstall_entries(self):
        """The keys of the uninstall entries of the product."""
        return [key for uninstall_key in UNINSTALL_KEYS for key in reg_subkeys(uninstall_key)
                if (reg_query(key) or {}).get('DisplayName') == PRODUCT_NAME]

    def rec_keys(self):
        """.rec's keys and values, as `reg export` writes them."""
        exported = os.path.join(self.work, 'rec.reg')
        status = wine('reg', 'export', 'HKLM\\Software\\Classes\\.rec', windows_path(exported),
                      '/y').returncode
        if status != 0:
            return None
        text = read(exported).decode('utf-16')
        os.remove(exported)
        return text

    def assert_offered_for_rec_files(self):
        """The file type offered for .rec, and the window registered with
        it for Default Apps."""
        self.assertIn(PROGRAM_ID, reg_query('HKCR\\.rec\\OpenWithProgids') or {})
        capabilities = reg_query(CAPABILITIES_KEY) or {}
        self.assertEqual(capabilities.get('ApplicationName'), PRODUCT_NAME)
        self.assertTrue(capabilities.get('ApplicationDescription'))
        self.assertEqual(reg_query(CAPABILITIES_KEY + '\\FileAssociations'), {'.rec': PROGRAM_ID})
        registered = reg_query('HKLM\\Software\\RegisteredApplications') or {}
        self.assertEqual(registered.get(PRODUCT_NAME), CAPABILITIES_KEY.removeprefix('HKLM\\'))

    def uninstall(self, entry_key):
        """Uninstalls silently as the list of installed programs does, by
        the entry's command."""
        command = reg_query(entry_key)['UninstallString']
        uninstall = re.fullmatch(r'MsiExec\.exe (/X\{[0-9A-F-]{36}\})', command)
        self.assertIsNotNone(uninstall, command)
        self.msiexec(uninstall.group(1))

    def start_menu_entries(self):
        """The entry, in the Start menu of the machine or of a user (where
        Wine puts the entries of an install for all users)."""
        folders = [self.drive_c('ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs'),
                   *glob.glob(self.drive_c('users', '*', 'AppData', 'Roaming', 'Microsoft',
                                           'Windows', 'Start Menu', 'Programs'))]
        return [os.path.join(folder, START_MENU_ENTRY) for folder in folders
                if os.path.exists(os.path.join(folder, START_MENU_ENTRY))]

    def msiexec(self, *arguments):
        log = os.path.join(self.work, 'msiexec.log')
        ran = wine('msiexec', *arguments, '/qn', '/l*v', windows_path(log), timeout=300)
        if ran.returncode != 0 and os.path.exists(log):
            with open(log, 'rb') as text:
                sys.stderr.write(text.read().decode('utf-16', 'replace')[-6000:])
        self.assertEqual(ran.returncode, 0, f'msiexec {" ".join(arguments)}')

    def opened(self, *start_arguments):
        """Opens a file as Explorer does (start, through its registered
        program); returns the window once it is up, and the running start."""
        started = wine('start', '/wait', '/unix', *start_arguments, background=True)
        self.addCleanup(lambda: started.poll() is None and started.kill())
        return wait_for(MAIN_CAPTION, seconds=60), started

    def idle(self):
        window = [w for w in windows() if w.text == MAIN_CAPTION]
        return (bool(window) and window[0].control('OPEN / CONVERT').visible
                and not window[0].control(kind='msctls_progress32').visible)

    def close(self, window, started):
        close_window(window)
        wait_gone(MAIN_CAPTION)
        self.assertEqual(started.wait(timeout=30), 0, 'recconvert.exe ended with a failure')

    def test_installs_opens_rec_files_in_the_window_and_uninstalls_leaving_nothing(self):
        before = self.snapshot()

        self.msiexec('/i', windows_path(os.path.join(self.packages, package_name() + '.msi')))

        # The files: those of the zip, byte for byte.
        top = unzipped(self.packages)
        folder = self.host_path(INSTALL_FOLDER)
        self.assertEqual(installed_files(folder), set(FILES))
        for name in FILES:
            self.assertEqual(read(os.path.join(folder, name)), read(os.path.join(top, name)), name)

        # The file type, and the program it opens with: .rec had none, so
        # it is ours.
        rec = reg_query('HKCR\\.rec')
        self.assertIsNotNone(rec, 'no file type .rec')
        program_id = rec['']
        self.assertEqual(program_id, PROGRAM_ID)
        self.assertEqual(reg_query(f'HKCR\\{program_id}\\shell\\open\\command'),
                         {'': f'"{INSTALL_FOLDER}\\recconvert.exe" "%1"'})
        self.assert_offered_for_rec_files()

        # The uninstall entry, among those of 64-bit programs: the folder,
        # and the readmes as its help and its page.
        entries = self.uninstall_entries()
        self.assertEqual(len(entries), 1, f'not one uninstall entry named {PRODUCT_NAME}')
        self.assertNotIn('wow6432node', entries[0].lower(), 'the entry of a 32-bit program')
        entry = reg_query(entries[0])
        self.assertEqual({name: entry.get(name) for name in
                          ('DisplayVersion', 'Publisher', 'InstallLocation', 'HelpLink', 'ReadMe',
                           'URLInfoAbout')},
                         {'DisplayVersion': ARGS.version, 'Publisher': VENDOR,
                          'InstallLocation': INSTALL_FOLDER + '\\',
                          'HelpLink': INSTALL_FOLDER + '\\README.txt',
                          'ReadMe': INSTALL_FOLDER + '\\README.txt',
                          'URLInfoAbout': INSTALL_FOLDER + '\\README.md'})

        # The Start-menu entry starts the window, with no file.
        shortcuts = self.start_menu_entries()
        self.assertEqual(len(shortcuts), 1, f'{START_MENU_ENTRY}: {shortcuts}')
        window, started = self.opened(shortcuts[0])
        self.assertEqual(probe('program', MAIN_CAPTION).stdout.strip(),
                         f'{INSTALL_FOLDER}\\recconvert.exe')
        self.assertTrue(self.idle())
        self.close(window, started)

        # A recorder file opened is converted by the installed window at
        # once: CONVFILE.TXT beside it. Its name has a space, which the
        # registered command must quote, and a letter no ANSI code page holds.
        recorder_file = os.path.join(self.work, 'day 1 Ω.rec')
        shutil.copyfile(ARGS.sample, recorder_file)
        converted = os.path.join(self.work, 'CONVFILE.TXT')
        window, started = self.opened(recorder_file)
        self.assertEqual(probe('program', MAIN_CAPTION).stdout.strip(),
                         f'{INSTALL_FOLDER}\\recconvert.exe')
        until(lambda: os.path.exists(converted) and self.idle(), seconds=30,
              what='the conversion of the file opened')
        self.assertEqual(read(converted), read(ARGS.expected))
        self.close(window, started)

        self.uninstall(entries[0])
        self.assertFalse(os.path.exists(folder), f'{INSTALL_FOLDER} is left')
        self.assertEqual(self.start_menu_entries(), [])
        self.assertIsNone(reg_query('HKCR\\.rec'), 'the file type .rec is left')
        self.assertIsNone(reg_query(f'HKCR\\{program_id}'), f'{program_id} is left')
        self.assertIsNone(reg_query(entries[0]), 'the uninstall entry is left')
        self.assertEqual(self.left_since(before), {'files': [], 'registry': []},
                         'left after the uninstall')

    def test_leaves_rec_files_to_the_program_they_had_and_gives_them_back_as_they_were(self):
        """Where .rec files opened in another program, that program keeps
        them: the installer offers the window beside it (Open with, Default
        Apps), and its uninstall leaves .rec's keys as they were."""
        other = 'OtherVendor.Recording'
        self.assertEqual(wine('reg', 'add', 'HKLM\\Software\\Classes\\.rec', '/ve', '/d', other,
                              '/f').returncode, 0)
        self.addCleanup(wine, 'reg', 'delete', 'HKLM\\Software\\Classes\\.rec', '/f')
        rec_before = self.rec_keys()
        before = self.snapshot()

        self.msiexec('/i', windows_path(os.path.join(self.packages, package_name() + '.msi')))
        self.assertEqual((reg_query('HKCR\\.rec') or {}).get(''), other,
                         'the earlier program lost .rec')
        self.assert_offered_for_rec_files()

        entries = self.uninstall_entries()
        self.assertEqual(len(entries), 1, f'not one uninstall entry named {PRODUCT_NAME}')
        self.uninstall(entries[0])
        self.assertEqual(self.rec_keys(), rec_before, ".rec's keys are not as they were")
        self.assertEqual(self.left_since(before), {'files': [], 'registry': []},
                         'left after the uninstall')

    def test_the_32_bit_installer_replaces_the_64_bit_install(self):
        """One recconvert on a machine owns the .rec files and the Start-menu
        entry: installing one architecture's package removes the other's
        install first. (Wine's 64-bit Windows installs the 32-bit programs,
        which cannot run here.)"""
        if not os.path.exists(ARGS.x86_config):
            self.skipTest(f'no 32-bit build: {ARGS.x86_config} is missing')
        x86 = make_packages('ZIP', os.path.join(ARGS.scratch, 'packages-x86'), ARGS.x86_config)
        x86_package = os.path.join(x86, package_name('win32') + '.msi')
        summary = subprocess.run([ARGS.msiinfo, 'suminfo', x86_package], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn('Template: Intel;1033', summary)
        before = self.snapshot()
        self.msiexec('/i', windows_path(os.path.join(self.packages, package_name() + '.msi')))
        self.msiexec('/i', windows_path(os.path.join(x86, package_name('win32') + '.msi')))
        self.assertFalse(os.path.exists(self.host_path(INSTALL_FOLDER)), 'the 64-bit install is left')
        self.assertEqual(installed_files(self.host_path(INSTALL_FOLDER_32)), set(FILES))
        self.assertEqual(len(self.start_menu_entries()), 1)
        entries = self.uninstall_entries()
        self.assertEqual(len(entries), 1,
                         f'not one uninstall entry named {PRODUCT_NAME}: {entries}')
        # Uninstalled as an administrator does, by the package.
        self.msiexec('/x', windows_path(os.path.join(x86, package_name('win32') + '.msi')))
        self.assertEqual(self.left_since(before), {'files': [], 'registry': []},
                         'left after the uninstall')


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ('cpack', 'config', 'version', 'wine-run', 'wineserver', 'probe', 'sample',
                   'expected', 'readme', 'windows-readme', 'licence', 'msiinfo', 'scratch'):
        parser.add_argument('--' + option, required=True)
    parser.add_argument('--x86-config', default='',
                        help="a 32-bit build's CPackConfig.cmake, whose installer is tried too")
    ARGS, argv = wine_desktop.test_arguments(parser)
    unittest.main(argv=argv, verbosity=2)


if __name__ == '__main__':
    main()
