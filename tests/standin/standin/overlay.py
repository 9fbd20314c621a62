"""The platform's overlay site: the pages that the launcher shows, under "/Overlay/Overlay/".

The site's address is what the launcher loads with its query ("?gameId=...&clientKey=..."), which
the page reads; the address itself gives the sign-in page. Beside it the site serves the page's
script and style, and the system's own bridge script (webui/pages/NativeBridge.js of this
repository), which the page includes the way the platform's pages include theirs.
"""

import os

from .wire import Malformed, Reply

PREFIX = "/Overlay/Overlay/"
HERE = os.path.dirname(os.path.abspath(__file__))
SITE_FOLDER = os.path.join(HERE, "..", "overlay")
BRIDGE_SCRIPT = os.path.join(HERE, "..", "..", "..", "webui", "pages", "NativeBridge.js")
INDEX = "index.html"
CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8"}


def site_files():
    """The site's files by the name they are served under: the pages' folder and the bridge script."""
    files = {name: os.path.join(SITE_FOLDER, name) for name in sorted(os.listdir(SITE_FOLDER))
             if os.path.splitext(name)[1] in CONTENT_TYPES}
    files["NativeBridge.js"] = BRIDGE_SCRIPT
    return files


class OverlaySite:
    name = "overlay"
    paths = ()
    prefixes = (PREFIX,)

    def serve(self, request, entry):
        if request.method != "GET":
            raise Malformed("the overlay site's pages are fetched with GET; this is %s" % request.method)
        name = request.path[len(PREFIX):] or INDEX
        path = site_files().get(name)
        if path is None:
            return Reply.text(404, "the overlay site has no page %r" % request.path)
        with open(path, "rb") as file:
            body = file.read()
        return Reply(body=body, content_type=CONTENT_TYPES[os.path.splitext(path)[1]],
                     header_lines=["Cache-Control: no-store"])

    def control(self, action, payload):
        return None

    def reset(self):
        pass
