"""Version fixtures: the tables read as the installer reads them, the patches applied with bspatch, the
packs cut apart, the expected install folder, and the storage served through the file server."""

import copy
import hashlib
import http.client
import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree
import zlib

from standin import versionfixture
from standin.fileserver import FileServer
from standin.server import Platform, StandinServer

from hanglimit import HANG_SECONDS

HERE = os.path.dirname(os.path.abspath(__file__))
STORAGE = "http://127.0.0.1:1/files/versions/"
GAME = "HollowmereWardenfell"
TOWN = "Data\\Maps\\Town.SKM"

# Three versions chained by patches: plain, compressed and patched files, a file split over two packs
# and one in two pieces of one pack, a zero-size file, files in subfolders, a primary executable.
DESCRIPTION = {"versions": [
    {"version": "1.0", "files": [
        {"name": GAME, "size": 30000, "initial": True, "primary": True},
        {"name": TOWN, "size": 40000, "compressible": True, "delivery": "compressed"},
        {"name": "Data/Sky.TFC", "size": 5000, "seed": 7},
        {"name": "Empty.ini", "text": ""},
        {"name": "Readme & notes.txt", "text": "first <edition>", "initial": True}],
     "packs": [[GAME, TOWN], [TOWN, "Empty.ini", "Data/Sky.TFC", "Data/Sky.TFC"]]},
    {"version": "1.1", "files": [
        {"name": GAME, "from": "1.0", "edits": 12, "grow": 300, "initial": True, "primary": True,
         "patchFrom": ["1.0"]},
        {"name": TOWN, "from": "1.0", "edits": 4, "delivery": "compressed", "patchFrom": ["1.0"]},
        {"name": "Data/Sky.TFC", "from": "1.0"},
        {"name": "Empty.ini", "text": ""},
        {"name": "Readme & notes.txt", "text": "second edition", "initial": True, "metaTag": "docs"}]},
    {"version": "1.2", "files": [
        {"name": GAME, "from": "1.1", "edits": 5, "grow": -200, "initial": True, "primary": True,
         "patchFrom": ["1.1", "1.0"]},
        {"name": TOWN, "from": "1.1", "edits": 2, "delivery": "compressed", "patchFrom": ["1.1"]},
        {"name": "Data/Sky.TFC", "size": 6000, "delivery": "compressed"},
        {"name": "Empty.ini", "text": ""},
        {"name": "Data/Sub/New.dat", "size": 100}],
     "packs": [[GAME, "Data/Sub/New.dat"]]}]}


def read(path):
    with open(path, "rb") as file:
        return file.read()


def disk(folder, name):
    return os.path.join(folder, *name.replace("\\", "/").split("/"))


def tree(folder):
    """Every file below the folder, as relative paths with "/"."""
    return {os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
            for root, _, names in os.walk(folder) for name in names}


def text_of(element, name):
    """An element's first text run as the installer takes it: unchanged, empty when missing."""
    child = element.find(name)
    return "" if child is None or child.text is None else child.text


def read_file_table(data):
    """FILETOC.XML by position: the "MajorVersion" child, the minor version right after it, the files next."""
    children = list(ElementTree.fromstring(data))
    at = [child.tag for child in children].index("MajorVersion")
    entries = []
    for entry in children[at + 2]:
        values = {name: text_of(entry, name) for name in ("FileName", "FileVersionPath", "MD5", "MetaTag",
                                                           "FileSize", "CompressedFileSize", "bIsInitial",
                                                           "bIsPrimaryExecutable")}
        values["patches"] = [{name: text_of(patch, name) for name in ("PatchFileSize", "PatchFileMD5", "PrePatchMD5")}
                             for infos in entry.findall("PatchInfos") for patch in infos.findall("FilePatchInfoXML")]
        entries.append(values)
    return int(children[at].text), int(children[at + 1].text), entries


def read_pack_list(data):
    """INITIALPACKS.XML by position: the packs in the root's first child, the pieces in its second."""
    root = ElementTree.fromstring(data)
    packs = [{name: text_of(pack, name) for name in ("FileSize", "Index", "MD5")} for pack in root[0]]
    pieces = [{name: text_of(piece, name) for name in ("FileName", "FileSize", "FileOffset", "PatchFileIndex",
                                                       "FileIndex")} for piece in root[1]]
    return root.tag, packs, pieces


def bspatch(old, patch):
    with tempfile.TemporaryDirectory(prefix="fixture-bspatch-") as work:
        paths = [os.path.join(work, name) for name in ("old", "new", "patch")]
        for path, data in ((paths[0], old), (paths[2], patch)):
            with open(path, "wb") as file:
                file.write(data)
        subprocess.run(["bspatch"] + paths, check=True)
        return read(paths[1])


class Built(unittest.TestCase):
    """One fixture of the three versions, built once for the tests that read it."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="fixture-")
        cls.output = os.path.join(cls.work.name, "out")
        versionfixture.build(DESCRIPTION, cls.output, STORAGE)
        with open(os.path.join(cls.output, "fixture.json"), encoding="utf-8") as file:
            cls.manifest = json.load(file)
        cls.versions = {version["version"]: version for version in cls.manifest["versions"]}

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def folders(self, version):
        return (os.path.join(self.output, "served", version), os.path.join(self.output, "installed", version))

    def test_the_file_table_describes_the_served_and_installed_files(self):
        all_installed = {}
        for version in ("1.0", "1.1", "1.2"):
            served, installed = self.folders(version)
            for name in tree(installed):
                all_installed.setdefault(hashlib.md5(read(os.path.join(installed, name))).hexdigest(), read(
                    os.path.join(installed, name)))
        for version, described in zip(("1.0", "1.1", "1.2"), DESCRIPTION["versions"]):
            served, installed = self.folders(version)
            major, minor, entries = read_file_table(zlib.decompress(read(os.path.join(served, "FILETOC.COM"))))
            self.assertEqual("%d.%d" % (major, minor), version)
            self.assertEqual([entry["FileName"] for entry in entries], [given["name"] for given in described["files"]])
            expected_served = {"FILETOC.COM", "INITIALPACKS.XML"}
            expected_installed = {"INSTALLEDVERV2", "PRIMARYBINARY"}
            for entry, given in zip(entries, described["files"]):
                name = entry["FileName"]
                with self.subTest(version=version, name=name):
                    content = read(disk(installed, name))
                    md5 = hashlib.md5(content).hexdigest()
                    self.assertEqual(entry["FileVersionPath"], version)
                    self.assertEqual((int(entry["FileSize"]), entry["MD5"]), (len(content), md5))
                    self.assertEqual(read(disk(installed, name + ".INFO")), md5.encode("ascii"))
                    self.assertEqual(entry["MetaTag"], given.get("metaTag", ""))
                    if "text" in given:
                        self.assertEqual(content, given["text"].encode("utf-8"))
                    if "size" in given:
                        self.assertEqual(len(content), given["size"])
                    self.assertEqual((entry["bIsInitial"], entry["bIsPrimaryExecutable"]),
                                     ("true" if given.get("initial") else "false",
                                      "true" if given.get("primary") else "false"))
                    self.assertEqual(os.access(disk(installed, name), os.X_OK), bool(given.get("primary")))
                    on_server = read(disk(served, name))
                    if given.get("delivery") == "compressed":
                        self.assertEqual(int(entry["CompressedFileSize"]), len(on_server))
                        self.assertEqual(zlib.decompress(on_server), content)
                    else:
                        self.assertEqual((entry["CompressedFileSize"], on_server), ("0", content))
                    self.assertEqual(len(entry["patches"]), len(given.get("patchFrom", [])))
                    for patch in entry["patches"]:
                        patch_name = "%s.%s.PATCH" % (name, patch["PrePatchMD5"])
                        patch_bytes = read(disk(served, patch_name))
                        self.assertTrue(patch_bytes.startswith(b"BSDIFF40"))
                        self.assertEqual((int(patch["PatchFileSize"]), patch["PatchFileMD5"]),
                                         (len(patch_bytes), hashlib.md5(patch_bytes).hexdigest()))
                        base = all_installed[patch["PrePatchMD5"]]
                        self.assertNotEqual(base, content)
                        self.assertEqual(bspatch(base, patch_bytes), content)
                        expected_served.add(patch_name.replace("\\", "/"))
                expected_served.add(name.replace("\\", "/"))
                expected_installed |= {name.replace("\\", "/"), name.replace("\\", "/") + ".INFO"}
            expected_served |= {"PACK%d.FILE" % number for number in range(1, len(described.get("packs", [])) + 1)}
            self.assertEqual(tree(served), expected_served)
            self.assertEqual(tree(installed), expected_installed)

    def test_the_versions_chain_and_the_markers_name_them(self):
        for version in ("1.0", "1.1", "1.2"):
            _, installed = self.folders(version)
            data = self.versions[version]["gameVersionData"]
            self.assertEqual(list(data), ["Version", "StorageUrl", "UpdateGuid", "PlatformName"])
            self.assertEqual(list(data["Version"]), ["Id", "Major", "Minor", "GameId", "HostingConfigurationId",
                                                     "Status", "Obsolete", "Label"])
            self.assertEqual("%d.%d" % (data["Version"]["Major"], data["Version"]["Minor"]), version)
            self.assertEqual(data["StorageUrl"], STORAGE + version + "/")
            self.assertEqual(self.versions[version]["mountPath"], "/files/versions/%s/" % version)
            self.assertEqual(read(os.path.join(installed, "INSTALLEDVERV2")),
                             ("%s|%s" % (version, data["UpdateGuid"])).encode("ascii"))
            self.assertEqual(read(os.path.join(installed, "PRIMARYBINARY")), GAME.encode("ascii"))
        guids = [self.versions[version]["gameVersionData"]["UpdateGuid"] for version in ("1.0", "1.1", "1.2")]
        self.assertEqual(len(set(guids)), 3)
        platform = self.manifest["gamePlatform"]
        self.assertEqual((platform["GameId"], platform["PlatformName"]),
                         (self.versions["1.0"]["gameVersionData"]["Version"]["GameId"], "Windows"))

        # What a patch needs is what the earlier version installs; an unchanged file stays the same.
        def installed_file(version, name):
            return read(disk(self.folders(version)[1], name))
        self.assertEqual(installed_file("1.0", "Data/Sky.TFC"), installed_file("1.1", "Data/Sky.TFC"))
        self.assertNotEqual(installed_file("1.0", GAME), installed_file("1.1", GAME))
        self.assertLess(len(installed_file("1.2", GAME)), len(installed_file("1.1", GAME)), "grown by -200")

    def test_the_packs_cut_into_the_installed_files(self):
        for version in ("1.0", "1.2"):
            served, installed = self.folders(version)
            root, packs, pieces = read_pack_list(read(os.path.join(served, "INITIALPACKS.XML")))
            self.assertEqual(root, "FileList")
            contents = {}
            for pack in packs:
                data = read(os.path.join(served, "PACK%s.FILE" % pack["Index"]))
                self.assertEqual((int(pack["FileSize"]), pack["MD5"]), (len(data), hashlib.md5(data).hexdigest()))
                contents[int(pack["Index"])] = data
            files, places = [], {}
            for piece in pieces:
                size, offset = int(piece["FileSize"]), int(piece["FileOffset"])
                data = contents[int(piece["PatchFileIndex"])]
                self.assertLessEqual(offset + size, len(data))
                if piece["FileIndex"] == "0":
                    files.append([piece["FileName"], b""])
                else:
                    self.assertEqual(files[-1][0], piece["FileName"])
                files[-1][1] += data[offset:offset + size]
                places.setdefault(piece["FileName"], []).append(int(piece["PatchFileIndex"]))
            for name, stream in files:
                with self.subTest(version=version, name=name):
                    self.assertEqual(zlib.decompress(stream) if stream else b"", read(disk(installed, name)))
            packed = {"1.0": DESCRIPTION["versions"][0]["packs"], "1.2": DESCRIPTION["versions"][2]["packs"]}[version]
            described = [name for pack in packed for name in pack]
            self.assertEqual([name for name, _ in files], list(dict.fromkeys(described)))
        self.assertEqual(places, {GAME: [1], "Data/Sub/New.dat": [1]}, "the pieces of 1.2, in its one pack")
        _, _, pieces = read_pack_list(read(os.path.join(self.folders("1.0")[0], "INITIALPACKS.XML")))
        self.assertEqual([(piece["FileName"], piece["PatchFileIndex"], piece["FileIndex"]) for piece in pieces],
                         [(GAME, "1", "0"), (TOWN, "1", "0"), (TOWN, "2", "1"), ("Empty.ini", "2", "0"),
                          ("Data/Sky.TFC", "2", "0"), ("Data/Sky.TFC", "2", "1")])
        self.assertEqual(pieces[3]["FileSize"], "0")
        no_packs = read_pack_list(read(os.path.join(self.folders("1.1")[0], "INITIALPACKS.XML")))
        self.assertEqual(no_packs, ("FileList", [], []))

    def test_the_manifest_names_what_is_served(self):
        for version in self.manifest["versions"]:
            served = os.path.join(self.output, version["served"])
            listed = list(version["tables"].values()) + version["packs"] + version["files"]
            listed += [patch for entry in version["files"] for patch in entry["patches"]]
            for item in listed:
                with self.subTest(version=version["version"], path=item["path"]):
                    self.assertTrue(item["path"].startswith(version["mountPath"]))
                    data = read(disk(served, item["path"][len(version["mountPath"]):]))
                    if item.get("delivery") == "compressed":
                        data = zlib.decompress(data)
                    self.assertEqual((item["size"], item["md5"]), (len(data), hashlib.md5(data).hexdigest()))


class Served(unittest.TestCase):
    def test_the_storage_urls_give_what_the_installer_asks_for_faults_included(self):
        platform = Platform(notes=None)
        server = StandinServer([FileServer(platform)], platform)
        server.start()
        self.addCleanup(server.stop)
        work = tempfile.TemporaryDirectory(prefix="fixture-")
        self.addCleanup(work.cleanup)
        storage = "http://127.0.0.1:%d/files/game/" % server.port
        versionfixture.build(DESCRIPTION, work.name, storage)
        with open(os.path.join(work.name, "fixture.json"), encoding="utf-8") as file:
            versions = json.load(file)["versions"]

        def call(method, target, body=None):
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=HANG_SECONDS)
            try:
                connection.request(method, target, body=body)
                response = connection.getresponse()
                return response.status, response.read()
            finally:
                connection.close()

        for version in versions:
            status, _ = call("POST", "/_standin/files/mount", json.dumps(
                {"path": version["mountPath"], "folder": os.path.join(work.name, version["served"])}))
            self.assertEqual(status, 200)
        version = versions[2]
        self.assertEqual(version["storageUrl"], storage + "1.2/")
        wanted = ["FILETOC.COM", "INITIALPACKS.XML", "PACK1.FILE"] + [entry["name"] for entry in version["files"]]
        wanted += ["%s.%s.PATCH" % (GAME, patch["prePatchMD5"]) for patch in version["files"][0]["patches"]]
        for name in wanted:
            with self.subTest(name=name):
                # The download client escapes all but letters, digits and "/?&.=-_", a "\" included.
                target = urllib.parse.urlsplit(version["storageUrl"]).path + urllib.parse.quote(name, safe="/?&=-_.")
                if "\\" in name:
                    self.assertIn("%5C", target)
                self.assertEqual(call("GET", target), (200, read(disk(os.path.join(work.name, version["served"]),
                                                                      name))))

        patch = version["files"][1]["patches"][0]
        self.assertIn("\\", patch["path"])
        status, _ = call("POST", "/_standin/files/faults", json.dumps(
            {"path": patch["path"], "faults": [{"status": 404}, {"body": "Z2FyYmFnZQ=="}]}))
        self.assertEqual(status, 200)
        target = patch["path"].replace("\\", "%5c")
        self.assertEqual(call("GET", target)[0], 404)
        self.assertEqual(call("GET", target), (200, b"garbage"))
        self.assertEqual(hashlib.md5(call("GET", target)[1]).hexdigest(), patch["md5"])


class Refused(unittest.TestCase):
    def refusal(self, description, storage=STORAGE):
        with tempfile.TemporaryDirectory(prefix="fixture-") as work:
            with self.assertRaises(versionfixture.FixtureError) as caught:
                versionfixture.build(description, os.path.join(work, "out"), storage)
        return str(caught.exception)

    def test_descriptions_that_cannot_be_made(self):
        def one_version(*files, packs=None):
            version = {"version": "1.0", "files": list(files)}
            if packs is not None:
                version["packs"] = packs
            return {"versions": [version]}

        def two_versions(second):
            return {"versions": [{"version": "1.0", "files": [{"name": "a", "size": 10}, {"name": "e", "text": ""}]},
                                 {"version": "1.1", "files": [second]}]}

        cases = [(one_version({"name": name, "text": "x"}), "not a plain relative path")
                 for name in ("../x", "/abs", "\\abs", "C:\\x", "a\\..\\b", "a//b", "a/", "./a")]
        cases += [
            (one_version({"name": "", "text": "x"}), "needs a name"),
            (one_version({"name": "a\x01b", "text": "x"}), "control character"),
            (one_version({"name": "x.INFO.dat", "text": "x"}), ".INFO"),
            (one_version({"name": "filetoc.com", "text": "x"}), "installer's own files"),
            (one_version({"name": "PACK2.FILE", "text": "x"}), "installer's own files"),
            (one_version({"name": "Data\\a", "text": "x"}, {"name": "data/A", "text": "y"}), "name the same file"),
            (one_version({"name": "Data", "text": "x"}, {"name": "Data\\a", "text": "y"}), "is a file and a folder"),
            (one_version({"name": "a", "text": "x", "size": 3}), "exactly one of"),
            (one_version({"name": "a"}), "exactly one of"),
            (one_version({"name": "a", "text": "x", "seed": 3}), "go with size or from"),
            (one_version({"name": "a", "size": 3, "edits": 3}), "go with from"),
            (one_version({"name": "a", "size": -1}), "byte count"),
            (one_version({"name": "a", "size": "big"}), "size must be an integer"),
            (one_version({"name": "a", "base64": "%%"}), "not base64"),
            (one_version({"name": "a", "text": "x", "colour": "red"}), "unknown fields colour"),
            (one_version({"name": "a", "text": "x", "delivery": "zip"}), "delivery must be"),
            (one_version({"name": "a", "text": "x", "primary": True}, {"name": "b", "text": "y", "primary": True}),
             "more than one primary"),
            (one_version({"name": "a", "text": "x", "initial": "yes"}), "initial must be true or false"),
            (one_version({"name": "a", "text": "x"}, packs=[["a", "b"]]), "no file of this version"),
            (one_version({"name": "a", "size": 100}, {"name": "b", "size": 100}, packs=[["a", "b", "a"]]),
             "must follow each other"),
            (one_version({"name": "e", "text": ""}, packs=[["e", "e"]]), "cannot be cut into 2 pieces"),
            (one_version({"name": "a", "text": "x"}, packs=["a"]), "packs is a list of packs"),
            (one_version({"name": "a", "from": "0.9"}), "not a version described before"),
            (two_versions({"name": "b", "from": "1.0"}), "version 1.0 has no file 'b'"),
            (two_versions({"name": "a", "size": 5, "patchFrom": ["1.2"]}), "not a version described before"),
            (two_versions({"name": "e", "size": 5, "patchFrom": ["1.0"]}), "cannot patch from or to an empty"),
            (two_versions({"name": "a", "text": "", "patchFrom": ["1.0"]}), "cannot patch from or to an empty"),
            (two_versions({"name": "a", "size": 5, "patchFrom": ["1.0", "1.0"]}), "one patch serves both"),
            ({"versions": [{"version": "1.0"}, {"version": "1.0"}]}, "described twice"),
            ({"versions": [{"version": "01.0"}]}, "major.minor"),
            ({"versions": [{"version": "1"}]}, "major.minor"),
            ({"versions": []}, "no versions"),
            ({"versions": [{"version": "1.0"}], "gameId": "5"}, "gameId"),
            ({"versions": [{"version": "1.0", "file": []}]}, "unknown fields file"),
            ([], "must be a JSON object"),
        ]
        for description, message in cases:
            with self.subTest(description=description):
                self.assertIn(message, self.refusal(description))
        for storage in ("http://127.0.0.1:1/files", "ftp://host/", "/files/"):
            with self.subTest(storage=storage):
                self.assertIn("storage URL", self.refusal(one_version({"name": "a", "text": "x"}), storage))

    def test_the_command_makes_the_same_fixture_each_time_and_reports_what_it_refuses(self):
        with tempfile.TemporaryDirectory(prefix="fixture-") as work:
            description = os.path.join(work, "description.json")
            with open(description, "w", encoding="utf-8") as file:
                json.dump(DESCRIPTION, file)
            commands = ([sys.executable, "-B", "-m", "standin.versionfixture"],
                        [sys.executable, "-B", os.path.join(HERE, "standin", "versionfixture.py")])
            outputs = []
            for number, command in enumerate(commands):
                output = os.path.join(work, "out%d" % number)
                # Another hash seed in each run: nothing may depend on it.
                run = subprocess.run(command + [description, output, "--storage-url", STORAGE], cwd=HERE,
                                     env=dict(os.environ, PYTHONHASHSEED=str(number + 1)), capture_output=True)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                outputs.append({name: hashlib.md5(read(os.path.join(output, name))).hexdigest()
                                for name in tree(output)})
            self.assertEqual(outputs[0], outputs[1])

            bad = copy.deepcopy(DESCRIPTION)
            bad["versions"][0]["files"][0]["name"] = "../escape"
            for arguments, stdin, message in (
                    (["-", os.path.join(work, "bad")], json.dumps(bad), b"not a plain relative path"),
                    ([description, os.path.join(work, "out0")], "", b"is not a new or empty folder"),
                    (["-", os.path.join(work, "bad")], "{", b"versionfixture: ")):
                with self.subTest(message=message):
                    run = subprocess.run(commands[0] + arguments + ["--storage-url", STORAGE], cwd=HERE,
                                         input=stdin.encode("utf-8"), capture_output=True)
                    self.assertEqual(run.returncode, 2)
                    self.assertIn(message, run.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "bad", "fixture.json")))


if __name__ == "__main__":
    unittest.main()
