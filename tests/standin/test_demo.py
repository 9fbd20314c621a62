"""The demo: the stand-in started with --demo answers a launcher's whole normal run, and the demo game
records how it was started. NX_DEMO_GAME names the built demo game program."""

import hashlib
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
import xml.etree.ElementTree
import zlib

from hanglimit import HANG_SECONDS

HERE = os.path.dirname(os.path.abspath(__file__))
UUID_TEXT = re.compile(r"[0-9]{1,3}-[0-9a-f]{32}")


def demo_game():
    program = os.environ.get("NX_DEMO_GAME")
    if not program or not os.path.isfile(program):
        raise AssertionError("NX_DEMO_GAME must name the built demo game program (CTest sets it)")
    return program


def uuid_json(text):
    shard, digits = text.split("-")
    return {"Shard": int(shard), "Id": digits}


def run_standin(*arguments):
    return subprocess.Popen([sys.executable, "-B", "-m", "standin", "--watch-stdin"] + list(arguments), cwd=HERE,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def get(address):
    with urllib.request.urlopen(address, timeout=HANG_SECONDS) as reply:
        return reply.read()


class DemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.game = demo_game()
        cls.folder = tempfile.mkdtemp(prefix="standin-demo-")
        cls.process = run_standin("--demo", os.path.join(cls.folder, "demo"), "--game", cls.game, "--rate", "0")
        line = cls.process.stdout.readline()
        if not line:
            cls.tearDownClass()
            raise AssertionError("the demo did not start: %s" % cls.process.stderr.read().decode())
        cls.start = json.loads(line)
        cls.base = cls.start["baseUrl"]

    @classmethod
    def tearDownClass(cls):
        cls.process.stdin.close()
        cls.process.wait(timeout=HANG_SECONDS)
        cls.process.stdout.close()
        cls.process.stderr.close()
        shutil.rmtree(cls.folder)

    def call(self, web_object, method, params=()):
        """The reply of one web-method call as the launcher posts it, flag bytes checked and removed."""
        environment = self.start["environment"]
        body = {"webObject": web_object, "clientKey": environment["NX_CLIENT_KEY"],
                "gameId": environment["NX_GAME_ID"], "bootStrapperVersion": "5", "gameMajorVersion": "-1",
                "method": method, "params": list(params), "id": 0}
        request = urllib.request.Request(environment["NX_WEB_SERVICE_URL"] + "WebObjects.ashx?CompEncInBody=1",
                                         data=json.dumps(body).encode("utf-8"),
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=HANG_SECONDS) as reply:
            data = reply.read()
        self.assertEqual(data[:2], b"\x00\x00")
        return json.loads(data[2:])

    def result(self, web_object, method, params=()):
        reply = self.call(web_object, method, params)
        self.assertIn("Result", reply, reply)
        return reply["Result"]

    def test_the_start_line_gives_the_launchers_environment_for_this_stand_in(self):
        port = self.start["port"]
        self.assertEqual(list(self.start)[0], "port")
        self.assertEqual(self.base, "http://127.0.0.1:%d/" % port)
        environment = self.start["environment"]
        self.assertEqual(environment["NX_WEB_SERVICE_URL"], self.base)
        self.assertEqual(environment["NX_ANALYTICS_URL"], self.base + "Analytics/")
        self.assertEqual(environment["NX_OVERLAY_URL"], self.base + "Overlay/Overlay/")
        for name in ("NX_CLIENT_KEY", "NX_GAME_ID"):
            self.assertRegex(environment[name], UUID_TEXT)
        self.assertRegex(self.start["authToken"], UUID_TEXT)
        self.assertEqual(self.start["version"], "1.0")

        overlay = environment["NX_OVERLAY_URL"] + "?gameId=%s&clientKey=%s&platform=Windows&IsGameOverlay=false" % (
            environment["NX_GAME_ID"], environment["NX_CLIENT_KEY"])
        self.assertIn(b"NativeBridge.js", get(overlay))

    def test_every_web_method_of_a_launcher_run_is_answered(self):
        now = time.time()
        date = re.fullmatch(r"/Date\(([0-9]+)\)/", self.result("MiscServices", "GetCurrentTimeUtc"))
        self.assertIsNotNone(date)
        self.assertLess(abs(int(date.group(1)) - now), 600)

        game_id = uuid_json(self.start["environment"]["NX_GAME_ID"])
        platform = self.result("GamePlatforms", "GetPlatform", [game_id, "Windows"])
        self.assertEqual((platform["GameId"], platform["PlatformName"], platform["BootstrapperCurrentVersion"]),
                         (game_id, "Windows", 5))

        for method, params in (("GetAllowedGameVersionsForBootStrapper", [game_id, "Windows", 5]),
                               ("GetAllowedGameVersions", [game_id, "Windows"])):
            with self.subTest(method):
                [version] = self.result("GameVersions", method, params)
                self.assertEqual((version["Version"]["Major"], version["Version"]["Minor"]), (1, 0))
                self.assertEqual(version["Version"]["GameId"], game_id)
                self.assertTrue(version["StorageUrl"].startswith(self.base + "files/"))

        token = self.start["authToken"]
        session = self.result("UserIdentities", "Authenticate", ["any name", "any password"])
        by_token = self.result("UserIdentities", "GetByAuthToken", [uuid_json(token)])
        self.assertEqual(session["AuthenticationToken"], token)
        self.assertEqual((by_token["AuthenticationToken"], by_token["UserId"], by_token["UserSessionId"],
                          by_token["GamerName"]),
                         (token, session["UserIdentityId"], session["UserSessionId"], session["GamerName"]))
        for name in ("UserIdentityId", "UserSessionId"):
            self.assertRegex(session[name], UUID_TEXT)
        self.assertTrue(session["GamerName"])
        self.assertIsNone(self.result("UserIdentities", "LogOff"))

    def test_the_listener_registration_leads_to_the_events_server_which_confirms_it(self):
        registration = self.result("Notifications", "RegisterListener",
                                   [["Chatting"], "Windows", -1, True, True, None, None])
        self.assertEqual(registration["EventsServerIP"], "127.0.0.1")
        self.assertRegex(registration["AESKey"], r"[0-9a-f]{96}")
        listener = "%d-%s" % (registration["ListenerId"]["Shard"], registration["ListenerId"]["Id"])
        with socket.create_connection(("127.0.0.1", registration["EventsServerPort"] + 2), timeout=HANG_SECONDS) as client:
            client.sendall((len(listener) + 1).to_bytes(2, "little") + b"\x00" + listener.encode("ascii"))
            self.assertEqual(client.recv(3), b"\x01\x00\x02")
        # A second registration, as after a sign-out and a sign-in, is answered too.
        self.assertEqual(self.result("Notifications", "RegisterListener",
                                     [[], "Windows", -1, True, True, None, None])["ListenerId"],
                         registration["ListenerId"])

    def test_the_served_version_holds_the_demo_game_as_its_primary_executable(self):
        [version] = self.result("GameVersions", "GetAllowedGameVersionsForBootStrapper", [None, "Windows", 5])
        storage = version["StorageUrl"]
        table = xml.etree.ElementTree.fromstring(zlib.decompress(get(storage + "FILETOC.COM")))
        self.assertEqual((table.findtext("MajorVersion"), table.findtext("MinorVersion")), ("1", "0"))
        entries = table.find("Files").findall("FileEntryXML")
        kinds = set()
        for entry in entries:
            name = entry.findtext("FileName")
            with self.subTest(name):
                served = get(storage + urllib.parse.quote(name))
                compressed = int(entry.findtext("CompressedFileSize"))
                content = zlib.decompress(served) if compressed else served
                if compressed:
                    self.assertEqual(len(served), compressed)
                self.assertEqual(len(content), int(entry.findtext("FileSize")))
                self.assertEqual(hashlib.md5(content).hexdigest(), entry.findtext("MD5"))
                kinds.add((compressed > 0, entry.findtext("bIsInitial")))
                if entry.findtext("bIsPrimaryExecutable") == "true":
                    self.assertEqual(name, self.start["primaryExecutable"])
                    with open(self.game, "rb") as file:
                        self.assertEqual(content, file.read())
        self.assertEqual(sum(entry.findtext("bIsPrimaryExecutable") == "true" for entry in entries), 1)
        # Plain and compressed files, and files that the game can start without.
        self.assertEqual({compressed for compressed, _ in kinds}, {True, False})
        self.assertEqual({initial for _, initial in kinds}, {"true", "false"})
        self.assertIn(b"<FileList>", get(storage + "INITIALPACKS.XML"))

        installed = os.path.join(self.start["installed"], *self.start["primaryExecutable"].split("\\"))
        self.assertTrue(os.stat(installed).st_mode & stat.S_IXUSR)


class DemoRefusalTest(unittest.TestCase):
    def test_a_demo_that_cannot_start_says_why_and_prints_no_start_line(self):
        with tempfile.TemporaryDirectory(prefix="standin-demo-") as folder:
            with open(os.path.join(folder, "left over"), "w"):
                pass
            cases = (("a used folder", ["--demo", folder, "--game", demo_game()], "not new or empty"),
                     ("no game", ["--demo", os.path.join(folder, "new")], "--demo and --game go together"),
                     ("a missing game", ["--demo", os.path.join(folder, "new"), "--game", folder + "/none"],
                      "is not a file"))
            for name, arguments, reason in cases:
                with self.subTest(name):
                    process = run_standin(*arguments)
                    output, errors = process.communicate(timeout=HANG_SECONDS)
                    self.assertEqual(process.returncode, 2)
                    self.assertEqual(output, b"")
                    self.assertIn(reason, errors.decode())


class DemoGameTest(unittest.TestCase):
    def test_records_its_program_and_exact_arguments_beside_itself_for_its_owner_only(self):
        token = "1-" + "ab" * 16
        arguments = ["-NEXLUMINAAUTHTOKEN=" + token, "-NEXLUMINAMAJORVERSION=1", "-NEXLUMINAMINORVERSION=0",
                     "two words", 'quote " and \\ back', "tab\tline\nend", "Wardenfell \u00e9\u6f22"]
        with tempfile.TemporaryDirectory(prefix="demo-game-") as folder:
            program = os.path.join(folder, "Binaries", "DemoGame")
            os.makedirs(os.path.dirname(program))
            shutil.copy(demo_game(), program)
            for run in range(2):
                with self.subTest(run=run):
                    result = subprocess.run([program] + arguments[run:], capture_output=True, cwd=folder,
                                            timeout=HANG_SECONDS, check=False)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn(b"started", result.stdout)
                    self.assertNotIn(token.encode(), result.stdout)
                    record_path = os.path.join(folder, "Binaries", "DemoGameRun.json")
                    with open(record_path, encoding="utf-8") as file:
                        record = json.load(file)
                    self.assertEqual(record, {"program": program, "arguments": arguments[run:]})
                    self.assertEqual(stat.S_IMODE(os.stat(record_path).st_mode), 0o600)
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "Binaries"))), ["DemoGame", "DemoGameRun.json"])


if __name__ == "__main__":
    unittest.main()
