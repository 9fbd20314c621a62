"""The overlay site: what it serves, and the page's contract with the launcher read from its files."""

import html.parser
import os
import re
import shutil
import subprocess
import unittest
import urllib.error
import urllib.request

from standin.overlay import BRIDGE_SCRIPT, SITE_FOLDER, OverlaySite
from standin.server import Platform, StandinServer

from hanglimit import HANG_SECONDS

LAUNCHER_QUERY = "?gameId=0-feea21bd71bd722de8546a0884f9d424&clientKey=0-2393d5b67a56b3a92634504518af907c" \
                 "&platform=Windows&IsGameOverlay=false"

# The page functions that the launcher calls in its runs, with the number of arguments it passes.
PAGE_FUNCTIONS = {
    "ShowBootStrapperUI": 1, "ClientBrowserFinishedLoading": 0, "SetBootStrapperVersion": 1,
    "OnBootStrapperStatusChanged": 1, "BootStrapperProgressChanged": 2, "BootStrapperProgressByteChanged": 2,
    "BootStrapperGameVersion": 1, "ReadyLaunchButton": 0, "OnNexluminaEvent": 1, "OnNexluminaEventFailure": 1,
    "checkForWarning": 0, "RequestCloseOverlayFromNative": 0, "ShowOverlay": 0, "HideOverlay": 0,
    "ExternalAuthentication": 10, "LoginData": 5,
}
# Every name that the launcher's overlay binds for its page; a call of any other name is dropped.
NATIVE_FUNCTIONS = {
    "beginPayment", "displayProfile", "SetIsLinkingAccount", "OnBootstrapperResetUI", "Bootstrapper_SetLaunchIsGo",
    "TwitchTV_RequestLoginInfo", "TwitchTV_Login", "TwitchTV_SaveLoginInfo", "TwitchTV_Logout",
    "TwitchTV_SetRecording", "TwitchTV_SetBroadcastTitle", "OnOpenInAppUrl", "hide", "show", "onLoginChange",
    "onAutoLoginChange", "onLoginInfo", "requestLoginInfo", "Toggle", "ToggleOn", "ToggleOff",
    "BootstrapperVerifyCache", "openDefaultBrowser", "NotificationRedirection", "beginExternalAuthentication",
    "connectionLost",
}


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def top_level_functions(script):
    """{name: parameter count} of the functions a classic script declares on the global object."""
    return {name: len([p for p in parameters.split(",") if p.strip()])
            for name, parameters in re.findall(r"^function (\w+)\(([^)]*)\)", script, re.MULTILINE)}


class _References(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids = []
        self.references = []

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if "id" in attributes:
            self.ids.append(attributes["id"])
        reference = attributes.get("src") if tag == "script" else attributes.get("href") if tag == "link" else None
        if reference is not None and not reference.startswith("data:"):
            self.references.append(reference)


class OverlaySiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        platform = Platform(notes=None)
        cls.server = StandinServer([OverlaySite()], platform)
        cls.server.start()
        cls.site = "http://127.0.0.1:%d/Overlay/Overlay/" % cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def fetch(self, address, data=None):
        """(status, content type, body) of a GET, or of a POST of the data."""
        try:
            with urllib.request.urlopen(address, data=data, timeout=HANG_SECONDS) as reply:
                return reply.status, reply.headers["Content-Type"], reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers["Content-Type"], error.read()

    def test_the_site_address_with_the_launchers_query_gives_the_page_and_everything_it_references(self):
        status, content_type, page = self.fetch(self.site + LAUNCHER_QUERY)
        self.assertEqual((status, content_type), (200, "text/html; charset=utf-8"))
        self.assertEqual(page, read(os.path.join(SITE_FOLDER, "index.html")).encode("utf-8"))

        parser = _References()
        parser.feed(page.decode("utf-8"))
        self.assertEqual(sorted(parser.references), ["NativeBridge.js", "overlay.css", "overlay.js"])
        for reference in parser.references:
            with self.subTest(reference):
                status, content_type, body = self.fetch(self.site + reference)
                expected_type = "text/css" if reference.endswith(".css") else "text/javascript"
                self.assertEqual((status, content_type), (200, expected_type + "; charset=utf-8"))
                source = BRIDGE_SCRIPT if reference == "NativeBridge.js" else os.path.join(SITE_FOLDER, reference)
                self.assertEqual(body, read(source).encode("utf-8"))

    def test_names_outside_the_sites_files_and_other_methods_are_refused(self):
        for path in ("nothing.html", "../overlay/index.html", "%2e%2e/README.md", "index.html/x", "overlay.js/"):
            with self.subTest(path):
                self.assertEqual(self.fetch(self.site + path)[0], 404)
        self.assertEqual(self.fetch(self.site, data=b"{}")[0], 400)


class OverlayPageContractTest(unittest.TestCase):
    """The launcher and the page meet only by names: a misspelt or misshapen one fails silently at run time."""

    @classmethod
    def setUpClass(cls):
        cls.script = read(os.path.join(SITE_FOLDER, "overlay.js"))
        cls.functions = top_level_functions(cls.script)

    def test_the_page_defines_every_page_function_the_launcher_calls_taking_the_arguments_it_passes(self):
        for name, count in PAGE_FUNCTIONS.items():
            with self.subTest(name):
                self.assertIn(name, self.functions)
                self.assertEqual(self.functions[name], count)

    def test_the_page_calls_only_bound_native_functions_and_keeps_the_bridges_own_names(self):
        called = set(re.findall(r"SendFunctionCallToNative\(\"(\w+)\"", self.script))
        self.assertEqual(called, {"onLoginChange", "Bootstrapper_SetLaunchIsGo", "BootstrapperVerifyCache"})
        self.assertLessEqual(called, NATIVE_FUNCTIONS)
        self.assertEqual(set(self.functions) & set(top_level_functions(read(BRIDGE_SCRIPT))), set())

    def test_every_element_the_script_looks_up_is_in_the_page_once(self):
        parser = _References()
        parser.feed(read(os.path.join(SITE_FOLDER, "index.html")))
        self.assertEqual(len(parser.ids), len(set(parser.ids)), parser.ids)
        looked_up = set(re.findall(r"Field\(\"(\w+)\"\)", self.script))
        self.assertTrue(looked_up)
        self.assertLessEqual(looked_up, set(parser.ids))

    @unittest.skipUnless(shutil.which("node"), "needs node for the syntax check")
    def test_the_scripts_parse(self):
        for path in (os.path.join(SITE_FOLDER, "overlay.js"), BRIDGE_SCRIPT):
            with self.subTest(path):
                result = subprocess.run(["node", "--check", path], capture_output=True, text=True, check=False)
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
