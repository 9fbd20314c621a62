"""The game starter under wine64, in one fresh prefix for the whole run.

Each case lays out a game folder of its own: the 64-bit starter in <case>/Game/Binaries, copies of the
recording program as the game beside it and as the redistributables' installer in <case>/Game/Redist,
and, for a user without administrator rights, the recording shell beside the starter. The recording
programs write what they saw into <case>/records; RunAndReport starts the starter with an exact command
line and returns once every process it led to has ended."""

import os
import shutil
import subprocess
import tempfile
import unittest

WINE64 = os.environ["NX_WINE64"]
WINESERVER = os.environ["NX_WINESERVER"]
PROGRAMS = os.environ["NX_STARTER_PROGRAMS"]
STARTER = os.path.join(PROGRAMS, "starter", "HollowmereWardenfell.exe")
RECORDING_PROGRAM = os.path.join(PROGRAMS, "RecordingProgram.exe")
RECORDING_SHELL = os.path.join(PROGRAMS, "RecordingShell.dll")
RUN_AND_REPORT = os.path.join(PROGRAMS, "RunAndReport.exe")

# Every wine call ends within this, so nothing hangs; far beyond what a call takes on a loaded two-core
# machine (the prefix's first start is the slow one).
WINE_CALL_SECONDS = 600

KEY = r"HKLM\SOFTWARE\VantrelEntertainment\HollowmereWardenfell2"
GAME = "HolWarGame.exe"
INSTALLER = "UE3Redist.exe"
# The recording shell stands in for Shell32 in programs of this name only.
UNPRIVILEGED_STARTER = "StarterWithoutRights.exe"

ERROR_FILE_NOT_FOUND = 2
ERROR_INSUFFICIENT_BUFFER = 122
ERROR_CANCELLED = 1223
SEE_MASK_NOCLOSEPROCESS = 0x40

wine = None


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Wine:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="starter-wine-")
        prefix = os.path.join(self.root, "prefix")
        os.mkdir(prefix)
        self.environment = {name: value for name, value in os.environ.items()
                            if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # No display, no debug channels, and no offer to install Mono or Gecko.
        self.environment.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, *arguments, environment=None):
        """Gives the exit status and what the program printed."""
        # Output into files, not pipes: the services that wine starts keep what they inherit open.
        # From the run's own folder: wine runs a program of the current folder before the system's.
        with tempfile.TemporaryFile() as output:
            status = subprocess.run([WINE64, *arguments], cwd=self.root, env={**self.environment, **(environment or {})},
                                    stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                    timeout=WINE_CALL_SECONDS).returncode
            output.seek(0)
            return status, output.read().decode("utf-8", "replace")

    def server(self, option):
        return subprocess.run([WINESERVER, option], env=self.environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, timeout=WINE_CALL_SECONDS).returncode

    def registry(self, *arguments):
        return self.run("reg", *arguments)[0]

    def set_redist_value(self, view, value):
        """Sets the value in the 32- or 64-bit view of the registry, or with value None removes it from both."""
        for each in ("32", "64"):
            self.registry("delete", KEY, "/f", "/reg:" + each)
        if value is not None:
            status = self.registry("add", KEY, "/v", "InstalledUE3Redist", "/t", "REG_DWORD", "/d", str(value),
                                   "/reg:" + view, "/f")
            assert status == 0, "reg add failed"


def setUpModule():
    global wine
    wine = Wine()
    try:
        # Kept up for the whole run; should the run be killed, it stops by itself 30 s after its last client.
        assert wine.server("-p30") == 0, "wineserver did not start"
        status, output = wine.run("wineboot", "-i")
        assert status == 0, output
        status = wine.registry("add", r"HKCU\Software\Wine\AppDefaults\%s\DllOverrides" % UNPRIVILEGED_STARTER,
                               "/v", "shell32", "/d", "native", "/f")
        assert status == 0, "reg add failed"
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    try:
        wine.server("-k")
    finally:
        shutil.rmtree(wine.root, ignore_errors=True)


def read_record(path):
    record = {"argument": []}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("\t")
            if key == "argument":
                record[key].append(value)
            else:
                record[key] = value
    return record


class GameFolder:
    def __init__(self, test, binaries="Game/Binaries", games=(GAME,), installer=True, starter="HollowmereWardenfell.exe",
                 shell=False, game_path_length=None):
        """game_path_length: deep folders in place of binaries, so that the game's path has that length."""
        self.root = tempfile.mkdtemp(dir=wine.root, prefix="case-")
        test.addCleanup(shutil.rmtree, self.root)
        if game_path_length:
            binaries = padding(game_path_length - len(windows_path(self.root)) - len("\\\\" + GAME))
        self.binaries = os.path.join(self.root, binaries)
        os.makedirs(self.binaries)
        self.starter = os.path.join(self.binaries, starter)
        shutil.copy(STARTER, self.starter)
        for name in games:
            self.add_program(os.path.join(self.binaries, name))
        if installer:
            self.add_program(os.path.join(os.path.dirname(self.binaries), "Redist", INSTALLER))
        if shell:
            shutil.copy(RECORDING_SHELL, os.path.join(self.binaries, "shell32.dll"))
        self.records_folder = os.path.join(self.root, "records")
        os.mkdir(self.records_folder)

    @staticmethod
    def add_program(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(RECORDING_PROGRAM, path)

    def game_path(self, name=GAME):
        return windows_path(os.path.join(self.binaries, name))

    def run(self, arguments, exit_code=0, elevation="refuse"):
        """Runs the starter with the arguments after its quoted path and gives its exit code."""
        _, report = wine.run(RUN_AND_REPORT, environment={
            "NX_RUN_COMMAND_LINE": '"%s" %s' % (windows_path(self.starter), arguments),
            "NX_STARTER_RECORDS": windows_path(self.records_folder),
            "NX_RECORDING_EXIT_CODE": str(exit_code),
            "NX_SHELL_ELEVATION": elevation,
        })
        words = report.split()
        assert words[:1] == ["exit"], "RunAndReport: %r" % report
        return int(words[1])

    def records(self):
        return {name[:-len(".txt")]: read_record(os.path.join(self.records_folder, name))
                for name in os.listdir(self.records_folder) if name.endswith(".txt")}


def padding(length):
    """Folders of at most 200 characters each that make up a relative path of the given length."""
    parts = []
    while length > 0:
        part = min(length, 200)
        # Never a last folder with an empty name.
        if length - part == 1:
            part -= 1
        parts.append("d" * part)
        length -= part + 1
    return "/".join(parts)


class RedistInstalled(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine.set_redist_value("32", 1)

    def test_the_game_gets_the_command_line_and_its_exit_code_is_the_starters(self):
        for arguments, exit_code in (
                ("-NEXLUMINAAUTHTOKEN=1-00000000000000000000000000000001 -NEXLUMINAMAJORVERSION=3", 0),
                ('-name "two words" -folder C:\\Games\\ -x', 7),
                # What a running process reports too: the starter must wait for the end, not for the code.
                ("", 259),
                ("-crash", 0xC0000005)):
            with self.subTest(arguments=arguments, exit_code=exit_code):
                folder = GameFolder(self)
                self.assertEqual(folder.run(arguments, exit_code), exit_code)
                records = folder.records()
                self.assertEqual(list(records), [GAME])
                self.assertEqual(records[GAME]["commandline"], '"%s" %s' % (folder.game_path(), arguments))

    def test_the_first_program_the_pattern_finds_is_the_game(self):
        for present, possible in (
                ((GAME, "HolWarGameX.exe"), {GAME, "HolWarGameX.exe"}),
                (("HolWarGameBeta.exe", "HolWarGam.exe", "OtherHolWarGame.exe", "HolWarGame.exe.bak"),
                 {"HolWarGameBeta.exe"})):
            with self.subTest(present=present):
                folder = GameFolder(self, games=present)
                self.assertEqual(folder.run("-a"), 0)
                records = folder.records()
                self.assertEqual(len(records), 1, records)
                name = next(iter(records))
                self.assertIn(name, possible)
                self.assertEqual(records[name]["commandline"], '"%s" -a' % folder.game_path(name))

    def test_a_folder_with_a_space_names_no_other_program(self):
        folder = GameFolder(self, binaries="My Games/Binaries")
        folder.add_program(os.path.join(folder.root, "My.exe"))
        self.assertEqual(folder.run("-a"), 0)
        self.assertEqual(list(folder.records()), [GAME])

    def test_a_missing_game_ends_with_the_error(self):
        folder = GameFolder(self, games=())
        self.assertEqual(folder.run("-a"), ERROR_FILE_NOT_FOUND)
        self.assertEqual(folder.records(), {})

    def test_a_game_path_or_command_line_that_does_not_fit_is_refused(self):
        # Paths hold 259 characters and a command line 1023, each with its terminator besides.
        for name, path_length, command_line_length, fits in (
                ("game path at its limit", 259, None, True),
                ("game path one over", 260, None, False),
                ("command line at its limit", 150, 1023, True),
                ("command line one over", 150, 1024, False)):
            with self.subTest(name):
                # A short name, so that the starter's own path stays short enough to be started.
                folder = GameFolder(self, game_path_length=path_length, starter="S.exe")
                self.assertEqual(len(folder.game_path()), path_length)
                arguments = "-a"
                if command_line_length:
                    arguments = "a" * (command_line_length - len('"%s" ' % folder.game_path()))
                exit_code = folder.run(arguments)
                if fits:
                    self.assertEqual(exit_code, 0)
                    self.assertEqual(list(folder.records()), [GAME])
                else:
                    self.assertEqual(exit_code, ERROR_INSUFFICIENT_BUFFER)
                    self.assertEqual(folder.records(), {})


class RedistValue(unittest.TestCase):
    def test_only_a_value_other_than_0_in_the_32_bit_view_counts_as_installed(self):
        for name, view, value, started in (
                ("no key", "32", None, INSTALLER),
                ("0", "32", 0, INSTALLER),
                ("1 in the 64-bit view only", "64", 1, INSTALLER),
                ("2", "32", 2, GAME)):
            with self.subTest(name):
                wine.set_redist_value(view, value)
                folder = GameFolder(self)
                self.assertEqual(folder.run("-a"), 0)
                self.assertEqual(list(folder.records()), [started])


# Each argument text as the starter's command line, which the installer must read back as one argument.
PASSED_THROUGH = (
    "-NEXLUMINAAUTHTOKEN=1-00000000000000000000000000000001",
    'x" -passthroughargs "injected',
    '-folder "C:\\Program Files\\" -last',
    "ends with a backslash\\",
    'a\\\\"b\\"',
    "",
)


class RedistMissing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine.set_redist_value("32", None)

    def assert_installer_started(self, folder, arguments):
        records = folder.records()
        self.assertEqual(list(records), [INSTALLER])
        self.assertEqual(records[INSTALLER]["argument"],
                         ["-gamebinary", folder.game_path(), "-passthroughargs", arguments])

    def test_the_installer_gets_the_game_and_the_exact_command_line(self):
        for arguments in PASSED_THROUGH:
            with self.subTest(arguments=arguments):
                folder = GameFolder(self)
                # The starter does not wait for the installer: its own exit code is 0.
                self.assertEqual(folder.run(arguments, exit_code=9), 0)
                self.assert_installer_started(folder, arguments)

    def test_the_installer_arguments_hold_259_characters(self):
        for name, length, fits in (("at the limit", 259, True), ("one over", 260, False)):
            with self.subTest(name):
                folder = GameFolder(self)
                fixed = len('-gamebinary "%s" -passthroughargs ""' % folder.game_path())
                arguments = "a" * (length - fixed)
                if fits:
                    self.assertEqual(folder.run(arguments), 0)
                    self.assert_installer_started(folder, arguments)
                else:
                    self.assertEqual(folder.run(arguments), ERROR_INSUFFICIENT_BUFFER)
                    self.assertEqual(folder.records(), {})

    def test_a_missing_installer_ends_with_the_error(self):
        folder = GameFolder(self, installer=False)
        self.assertEqual(folder.run("-a"), ERROR_FILE_NOT_FOUND)
        self.assertEqual(folder.records(), {})


class WithoutAdministratorRights(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine.set_redist_value("32", None)

    def folder(self, **layout):
        return GameFolder(self, starter=UNPRIVILEGED_STARTER, shell=True, **layout)

    def assert_runas(self, folder, arguments):
        shell = folder.records()["shell"]
        self.assertEqual(shell["verb"], "runas")
        self.assertEqual(shell["file"], windows_path(folder.starter))
        self.assertEqual(shell["parameters"], arguments)
        self.assertEqual(shell["show"], "1")
        self.assertTrue(int(shell["mask"]) & SEE_MASK_NOCLOSEPROCESS)

    def test_the_starter_runs_again_elevated_and_that_copy_starts_the_installer(self):
        for arguments in PASSED_THROUGH:
            with self.subTest(arguments=arguments):
                folder = self.folder()
                self.assertEqual(folder.run(arguments, elevation="accept"), 0)
                self.assert_runas(folder, arguments)
                records = folder.records()
                self.assertEqual(set(records), {"shell", INSTALLER})
                self.assertEqual(records[INSTALLER]["argument"],
                                 ["-gamebinary", folder.game_path(), "-passthroughargs", arguments])

    def test_the_elevated_copys_failure_is_the_starters(self):
        # Its exit code can only be the copy's own once the starter has waited for it to end.
        folder = self.folder(installer=False)
        self.assertEqual(folder.run("-a", elevation="accept"), ERROR_FILE_NOT_FOUND)
        self.assert_runas(folder, "-a")

    def test_a_refused_elevation_ends_with_the_error(self):
        folder = self.folder()
        self.assertEqual(folder.run("-a", elevation="refuse"), ERROR_CANCELLED)
        self.assert_runas(folder, "-a")
        self.assertNotIn(INSTALLER, folder.records())

    def test_the_elevation_arguments_hold_259_characters(self):
        at_limit = self.folder()
        # The copy then refuses the installer arguments, which also hold the game path.
        self.assertEqual(at_limit.run("a" * 259, elevation="accept"), ERROR_INSUFFICIENT_BUFFER)
        self.assert_runas(at_limit, "a" * 259)
        one_over = self.folder()
        self.assertEqual(one_over.run("a" * 260, elevation="accept"), ERROR_INSUFFICIENT_BUFFER)
        self.assertEqual(one_over.records(), {})


if __name__ == "__main__":
    unittest.main()
