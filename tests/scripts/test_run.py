"""The run command as a user meets it without a display, on the build that the test command made, used
as it stands: the demo game starts once it is installed whole, the run's files are where the README says
and nothing of the run is left running; a time limit, a stand-in platform that ends or stops, a second
launcher beside a first and a signal to the script end the run within its bound with a code that is not
0, again leaving nothing running; the launcher is ended before what it uses, so its output tells only of
the run itself."""

import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(ROOT, "scripts", "run")
BUILD = os.environ.get("NX_BUILD_DIR", os.path.join(ROOT, "build", "debug"))
# A whole run takes about a minute on a loaded two-core machine; the limits here only end a hang.
HANG = 600
# Slow enough that the install is still running long after it began: the game program alone (about
# 120 kB compressed) takes ten minutes, so that a second run beside the first, however slow the machine,
# ends while the first still installs.
SLOW_RATE = "200"
TOOL = os.path.join(BUILD, "tests", "launcher", "window", "launcher_window_tool")
# What a launcher's output never shows when the run ends it in order, before the display and the
# stand-in, and starts its browser so that it probes for nothing the machine lacks.
ENDING_NOISE = ["X connection to", "XIO:", "dbus", "vaapi", "devtools_pipe"]
# A file the installer writes on its way, which a finished install no longer holds.
STAGING_NAME = re.compile(r"(TEMPFILE\d*|\.DOWNLOAD)$")
# The launcher's name in every run of this test, one of its own: the launcher refuses to start beside a
# program of its name, so a launcher running elsewhere (a user's, another checkout's tests) would end a
# run here; two runs here, though, meet each other's launcher.
LAUNCHER_NAME = "Gatewick-%d" % os.getpid()


def processes_of(folder):
    """The processes that run from the folder, name it in their command line or hold a file of it open."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as file:
                command = file.read()
            links = [os.readlink("/proc/%s/cwd" % pid)]
            links += [os.readlink("/proc/%s/fd/%s" % (pid, fd)) for fd in os.listdir("/proc/%s/fd" % pid)]
        except OSError:
            continue
        if folder.encode() in command or any(link.startswith(folder + "/") for link in links):
            found.append(int(pid))
    return found


def wait_until(condition, what, limit=HANG):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.1)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


class Run:
    """scripts/run without a display, in a session of its own, from the given folder and with the
    given further environment; its output is read as it comes."""

    def __init__(self, *options, folder=None, **variables):
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment.update(variables)
        self.process = subprocess.Popen([RUN, "--build-dir", BUILD, "--launcher-name", LAUNCHER_NAME, *options],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, env=environment, cwd=folder, start_new_session=True)
        self.lines = []
        self._arrived = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.folder = self.line_after("The run's folder: ")

    def _read(self):
        for line in self.process.stdout:
            self._arrived.put(line.rstrip("\n"))
        self._arrived.put(None)

    def line_after(self, prefix, limit=HANG):
        """The rest of the first line of output that begins with prefix."""
        deadline = time.monotonic() + limit
        while True:
            line = self._arrived.get(timeout=max(0.0, deadline - time.monotonic()))
            if line is None:
                raise AssertionError("the run ended without %r:\n%s" % (prefix, self.output()))
            self.lines.append(line)
            if line.startswith(prefix):
                return line[len(prefix):]

    def wait(self, limit=HANG):
        """The exit code, once the run and its output have ended."""
        code = self.process.wait(timeout=limit)
        for line in iter(lambda: self._arrived.get(timeout=limit), None):
            self.lines.append(line)
        return code

    def until_logged(self, text):
        """Waits until the launcher's run log holds the text; fails at once when the run ends first."""
        logged = lambda: text in read_text(self.path("launcher", "runlog.log"))
        wait_until(lambda: logged() or self.process.poll() is not None, "%r in the run log" % text)
        if not logged():
            self.wait()
            raise AssertionError("the run ended before %r was logged:\n%s" % (text, self.output()))

    def output(self):
        return "\n".join(self.lines)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def standin_pid(self):
        for pid in processes_of(self.folder):
            with open("/proc/%d/cmdline" % pid, "rb") as file:
                if b"\0standin\0--demo\0" in file.read():
                    return pid
        raise AssertionError("no stand-in runs for " + self.folder)

    def end(self):
        """Whatever is left of the run is killed (only after a failure is there anything), then its folder
        goes."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        for pid in processes_of(self.folder):
            for sig in (signal.SIGCONT, signal.SIGKILL):
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class RunCommandTest(unittest.TestCase):
    def start(self, *options, **arguments):
        run = Run(*options, **arguments)
        self.addCleanup(run.end)
        return run

    def assertLeavesNothingRunning(self, run, folder=None):
        """Nothing runs from the run's folder (or the given one), names it or holds a file of it open."""
        folder = folder or run.folder
        # The run's own end is bounded; what it ended may take a moment more to go.
        try:
            wait_until(lambda: not processes_of(folder), "the run's processes to end", 30)
        except AssertionError:
            self.fail("still running after the run: %s\n%s" % (processes_of(folder), run.output()))

    def assertLauncherOutputTellsOnlyOfTheRun(self, run, *more):
        """No line of the launcher's output comes from the run's ending, nor from its browser's probes."""
        log = read_text(run.path("launcher.log"))
        for text in ENDING_NOISE + list(more):
            self.assertNotIn(text, log)

    def test_without_a_display_the_demo_game_starts_once_installed_whole_and_nothing_is_left_running(self):
        # A temporary folder named relative to the caller's folder, as a user may set one.
        caller = tempfile.TemporaryDirectory(prefix="run-caller-")
        self.addCleanup(caller.cleanup)
        os.mkdir(os.path.join(caller.name, "scratch"))
        run = self.start(folder=caller.name, TMPDIR="scratch")
        self.assertTrue(run.folder.startswith(os.path.join(caller.name, "scratch", "gatewick-run-")), run.folder)
        # The virtual display takes only clients that hold the run's cookie.
        display = run.line_after("No display: the launcher runs on the virtual display ").split(";")[0]
        for cookie, code in ((run.path("xauthority"), 0), (os.devnull, 1)):
            shot = subprocess.run([TOOL, "screenshot", os.path.join(caller.name, "shot.png")],
                                  env=dict(os.environ, DISPLAY=display, XAUTHORITY=cookie),
                                  capture_output=True, timeout=HANG)
            self.assertEqual(shot.returncode, code, (cookie, shot.stderr))
        self.assertEqual(run.wait(), 0, run.output())
        self.assertIn("The demo game started: " + run.path("launcher", "HolWarEvertide", "Binaries", "DemoGame"),
                      run.output())
        with open(run.path("launcher", "HolWarEvertide", "Binaries", "DemoGameRun.json"), encoding="utf-8") as file:
            arguments = json.load(file)["arguments"]
        self.assertTrue(arguments[0].startswith("-NEXLUMINAAUTHTOKEN=1-"), arguments)
        self.assertEqual(arguments[1:], ["-NEXLUMINAMAJORVERSION=1", "-NEXLUMINAMINORVERSION=0", "-NXBSDEBUG=true"])
        self.assertIn("Launch is a go.", read_text(run.path("launcher", "runlog.log")))
        self.assertIn("Launching ", read_text(run.path("launcher.log")))
        for name in ("standin.log", "xvfb.log"):
            self.assertTrue(os.path.isfile(run.path(name)), name)
        shots = sorted(name for name in os.listdir(run.folder) if name.startswith("screenshot-"))
        self.assertTrue(shots, os.listdir(run.folder))
        for name in (shots[-1], "screenshot.png"):
            with open(run.path(name), "rb") as file:
                self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n", name)

        # Play was pressed once the install was complete: every file of the demo version is there as
        # served, and nothing the installer writes on its way is left.
        game = run.path("launcher", "HolWarEvertide")
        with open(run.path("demo", "fixture", "fixture.json"), encoding="utf-8") as file:
            [version] = json.load(file)["versions"]
        for entry in version["files"]:
            with open(os.path.join(game, *entry["name"].split("\\")), "rb") as file:
                self.assertEqual(hashlib.md5(file.read()).hexdigest(), entry["md5"], entry["name"])
        staging = [os.path.join(folder, name) for folder, _, names in os.walk(game) for name in names
                   if STAGING_NAME.search(name)]
        self.assertEqual(staging, [])
        self.assertLauncherOutputTellsOnlyOfTheRun(run, "failed (")
        self.assertLeavesNothingRunning(run)
        self.assertLeavesNothingRunning(run, caller.name)

    def test_a_time_limit_ends_the_launcher_in_the_middle_of_the_install_before_what_it_uses(self):
        # The script is held from the launcher's start (its output file is made as it starts) until the
        # launcher has begun to download and the limit has passed, so that the limit comes in the middle
        # of the install however long the launcher takes to come to its first download, and far before
        # the install's end at the rate.
        run = self.start("--rate", SLOW_RATE, "--time-limit", "60")
        wait_until(lambda: os.path.exists(run.path("launcher.log")) or run.process.poll() is not None,
                   "the launcher's start")
        if run.process.poll() is not None:
            run.wait()
            self.fail("the run ended before the launcher started:\n" + run.output())
        started = time.monotonic()
        os.kill(run.process.pid, signal.SIGSTOP)
        try:
            run.until_logged("Starting download...")
            time.sleep(max(0.0, started + 60 - time.monotonic()))
        finally:
            os.kill(run.process.pid, signal.SIGCONT)
        self.assertEqual(run.wait(), 1, run.output())
        self.assertIn("when the run's time limit of 60 s was up", run.output())
        self.assertIn("Starting download...", read_text(run.path("launcher", "runlog.log")))
        self.assertNotIn("Minimal download complete.", read_text(run.path("launcher", "runlog.log")))
        # No download failed because the stand-in went first.
        self.assertLauncherOutputTellsOnlyOfTheRun(run, "failed (")
        self.assertLeavesNothingRunning(run)

    def test_a_stand_in_that_ends_or_stops_ends_the_run_within_its_bound(self):
        cases = [
            # The stand-in ends in the middle of the install: the run ends at once.
            ("ended during the install", ["--rate", SLOW_RATE], signal.SIGTERM,
             lambda run: run.until_logged("Starting download..."),
             "The stand-in platform ended before the demo game started"),
            # A stand-in that answers nothing any more leaves the launcher waiting: the run's time limit
            # ends it, and the stopped stand-in is ended too. At the slow rate no install ends by then,
            # however late the stop comes.
            ("stopped as the launcher starts", ["--rate", SLOW_RATE, "--time-limit", "15"], signal.SIGSTOP,
             lambda run: run.line_after("The stand-in platform: "),
             "when the run's time limit of 15 s was up"),
        ]
        for what, options, sig, moment, told in cases:
            with self.subTest(what):
                run = self.start(*options)
                moment(run)
                os.kill(run.standin_pid(), sig)
                self.assertEqual(run.wait(), 1, run.output())
                self.assertIn(told, run.output())
                self.assertIn("The last lines of the launcher's output", run.output())
                self.assertLauncherOutputTellsOnlyOfTheRun(run)
                self.assertLeavesNothingRunning(run)

    def test_a_second_launcher_beside_the_first_ends_its_run_and_the_first_runs_on(self):
        first = self.start("--rate", SLOW_RATE)
        first.until_logged("Init nexlumina")
        second = self.start()
        self.assertEqual(second.wait(), 1, second.output())
        self.assertIn("The launcher shows a message box", second.output())
        self.assertIn("Another instance of this program is already running. Please close it first.",
                      second.output())
        self.assertTrue(os.path.isfile(second.path("screenshot.png")))
        self.assertLauncherOutputTellsOnlyOfTheRun(second)
        self.assertLeavesNothingRunning(second)

        # The first is still installing; stopped as a user stops it, it ends what it started.
        self.assertIsNone(first.process.poll(), first.output())
        first.process.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(), 143)
        self.assertLauncherOutputTellsOnlyOfTheRun(first, "failed (")
        self.assertLeavesNothingRunning(first)


if __name__ == "__main__":
    unittest.main()
