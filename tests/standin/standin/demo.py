"""The demo: the stand-in answering as a launcher's normal run needs, with a small game version.

It builds one game version around the demo game program, mounts it on the file server and sets a
standing answer for every web method that the launcher and the overlay page call: the server time,
the platform record, the allowed versions, the events listener's registration (pointing at the
stand-in's events server), the sign-in by name and password or by token, and the sign-off. Any
user name and password sign in as the demo user.
"""

import base64
import hashlib
import json
import os
import time

from . import versionfixture

# The launcher's own defaults, so that it finds the demo without settings of its own.
CLIENT_KEY = "0-2393d5b67a56b3a92634504518af907c"
GAME_ID = "0-feea21bd71bd722de8546a0884f9d424"
VERSION = "1.0"
PRIMARY_EXECUTABLE = "Binaries\\DemoGame"
STORAGE_FOLDER = "files/versions/"
# Slow enough that a person sees the install's progress, about three seconds.
DEFAULT_RATE = 256 * 1024


def _uuid_text(label):
    return "1-" + hashlib.md5(label.encode("utf-8")).hexdigest()


USER_ID = _uuid_text("demo user")
USER_SESSION_ID = _uuid_text("demo user session")
AUTH_TOKEN = _uuid_text("demo user token")
EMAIL = "warden@demo.invalid"
GAMER_NAME = "Demo Warden"


def description(game_program):
    """The demo version: the game program as its primary executable, and a few content files, plain and
    compressed, of which only the program and a text file are needed to play."""
    with open(game_program, "rb") as file:
        program = base64.b64encode(file.read()).decode("ascii")
    return {"gameId": GAME_ID, "versions": [{"version": VERSION, "files": [
        {"name": PRIMARY_EXECUTABLE, "base64": program, "delivery": "compressed", "initial": True, "primary": True},
        {"name": "Content\\Readme.txt", "text": "Hollowmere Wardenfell Evertide, the demo version.\n",
         "initial": True},
        {"name": "Content\\Maps\\Hollowmere.map", "size": 1500000, "compressible": True, "delivery": "compressed"},
        {"name": "Content\\Textures.pak", "size": 700000},
    ]}]}


def user_session_info():
    return {"UserIdentityId": USER_ID, "UserSessionId": USER_SESSION_ID, "AuthenticationToken": AUTH_TOKEN,
            "Email": EMAIL, "GamerName": GAMER_NAME, "GamePicture": "", "Credit": 0.0, "NumInventoryItems": 0,
            "Party": "", "GeoLocationId": 0, "HttpSessionId": "", "AccountLinked": False, "ListenerValid": False,
            "UnreadMessagesCount": 0, "Events": [], "IsGameAdmin": False, "IsNexluminaAdmin": False,
            "NotificationCount": 0, "IsSteamOnly": False}


def user_auth_info():
    return {"AuthenticationToken": AUTH_TOKEN, "UserId": USER_ID, "GamerName": GAMER_NAME,
            "UserSessionId": USER_SESSION_ID}


def standing_answers(manifest, now):
    """(webObject, method, result) of every web method the demo answers, but the listener registration."""
    versions = [version["gameVersionData"] for version in manifest["versions"]]
    return [
        ("MiscServices", "GetCurrentTimeUtc", "/Date(%d)/" % now),
        ("GamePlatforms", "GetPlatform", manifest["gamePlatform"]),
        ("GameVersions", "GetAllowedGameVersionsForBootStrapper", versions),
        ("GameVersions", "GetAllowedGameVersions", versions),
        ("UserIdentities", "Authenticate", user_session_info()),
        ("UserIdentities", "GetByAuthToken", user_auth_info()),
        ("UserIdentities", "LogOff", None),
    ]


def start(base_url, folder, game_program, rate, web_service, file_server, events_server):
    """Builds and serves the demo on a running stand-in; gives the start line's demo members.

    folder must be new or empty; the version is built below it.
    """
    output = os.path.join(os.path.abspath(folder), "fixture")
    if os.path.isdir(folder) and os.listdir(folder):
        raise versionfixture.FixtureError("the demo folder %s is not new or empty" % folder)
    versionfixture.build(description(game_program), output, base_url + STORAGE_FOLDER)
    with open(os.path.join(output, versionfixture.MANIFEST), encoding="utf-8") as file:
        manifest = json.load(file)
    for version in manifest["versions"]:
        mount = {"path": version["mountPath"], "folder": os.path.join(output, version["served"])}
        if rate > 0:
            mount["rate"] = rate
        file_server.control("mount", mount)
    for web_object, method, result in standing_answers(manifest, int(time.time())):
        web_service.control("answers", {"webObject": web_object, "method": method, "always": {"result": result}})
    events_server.control("registration", {"always": True})
    return {
        "baseUrl": base_url,
        "environment": {"NX_WEB_SERVICE_URL": base_url, "NX_ANALYTICS_URL": base_url + "Analytics/",
                        "NX_OVERLAY_URL": base_url + "Overlay/Overlay/", "NX_CLIENT_KEY": CLIENT_KEY,
                        "NX_GAME_ID": GAME_ID},
        "authToken": AUTH_TOKEN,
        "version": VERSION,
        "primaryExecutable": PRIMARY_EXECUTABLE,
        "installed": os.path.join(output, manifest["versions"][0]["installed"]),
    }
