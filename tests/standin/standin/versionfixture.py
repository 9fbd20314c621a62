"""Game version fixtures: from a description (JSON), the storage folder of each game version as the
installer fetches it, the install folder that each version must leave, and what the web service
answers about the versions.

    python3 -B -m standin.versionfixture DESCRIPTION OUTPUT --storage-url URL

DESCRIPTION is a JSON file ("-" for standard input); OUTPUT a new or empty folder; URL the storage
base, ending with "/": version V is stored at URL + V + "/". OUTPUT then holds served/V/ (to mount at
that URL's path), installed/V/ (the expected install folder) and fixture.json (what was made). The
module uses the standard library only and runs as a plain script too. See tests/standin/README.md.
"""

import argparse
import base64
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import uuid
import zlib
from xml.sax.saxutils import escape

MANIFEST = "fixture.json"
VERSION_TEXT = re.compile(r"(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})")
UUID_TEXT = re.compile(r"([0-9]{1,3})-([0-9a-f]{32})")
# Names of the installer's own files in the install folder, which no game file may take.
INSTALLER_NAMES = re.compile(r"(INITIALPACKS\.XML|FILETOC\.COM|FILETOC\.XML|PACKS\.DONE|INSTALLEDVERV2|PRIMARYBINARY"
                             r"|VERSIONS\.BLOB|PACK[0-9]+\.FILE|TEMPFILE[0-9]+)", re.IGNORECASE)
INT32_MAX = 2**31 - 1
LARGEST_FILE = 1 << 30
EDIT_RUN = 16

TOP_FIELDS = {"gameId", "platformName", "versions"}
VERSION_FIELDS = {"version", "updateGuid", "files", "packs"}
CONTENT_FIELDS = ("text", "base64", "size", "from")
FILE_FIELDS = set(CONTENT_FIELDS) | {"name", "seed", "compressible", "edits", "grow", "delivery", "initial",
                                     "primary", "patchFrom", "metaTag"}
DELIVERIES = ("plain", "compressed")


class FixtureError(Exception):
    """A description that cannot be made into a fixture; the text says what is wrong and where."""


def md5_text(data):
    return hashlib.md5(data).hexdigest()


def _uuid_json(text):
    shard, digits = UUID_TEXT.fullmatch(text).groups()
    return {"Shard": int(shard), "Id": digits}


def _take(given, name, kind, default, where):
    value = given.get(name, default)
    if kind is int:
        ok = type(value) is int
    elif kind is list:
        ok = isinstance(value, list)
    else:
        ok = isinstance(value, kind)
    if not ok:
        raise FixtureError("%s: %s must be %s" % (where, name, {int: "an integer", bool: "true or false",
                                                               str: "a text", list: "a list"}[kind]))
    return value


def _check_fields(given, known, where):
    if not isinstance(given, dict):
        raise FixtureError("%s must be a JSON object" % where)
    unknown = set(given) - known
    if unknown:
        raise FixtureError("%s: unknown fields %s" % (where, ", ".join(sorted(unknown))))


def disk_parts(name, where):
    """The folders and file name that a table name stands for; refuses names that leave the folder."""
    if not isinstance(name, str) or not name:
        raise FixtureError("%s: a file needs a name" % where)
    if any(ord(c) < 32 or ord(c) == 127 for c in name):
        raise FixtureError("%s: the name %r holds a control character" % (where, name))
    parts = name.replace("\\", "/").split("/")
    if name[0] in "/\\" or ":" in name or any(part in ("", ".", "..") for part in parts):
        raise FixtureError("%s: the name %r is not a plain relative path" % (where, name))
    if ".INFO" in name:
        raise FixtureError("%s: the name %r holds \".INFO\", which the installer's checksum files use" % (where, name))
    if len(parts) == 1 and INSTALLER_NAMES.fullmatch(name):
        raise FixtureError("%s: the name %r is one of the installer's own files" % (where, name))
    return parts


def _random_bytes(rng, size, compressible):
    if not compressible:
        return rng.randbytes(size)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(64)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + rng.choice((b" ", b" ", b"\n"))
    return bytes(out[:size])


def _edited(base, rng, edits, grow):
    """The base with short runs replaced, inserted and removed at random places, then grown or cut."""
    data = bytearray(base)
    for _ in range(edits):
        at = rng.randint(0, len(data))
        run = rng.randint(1, EDIT_RUN)
        kind = rng.choice(("replace", "insert", "remove")) if data else "insert"
        if kind == "replace":
            data[at:at + run] = rng.randbytes(len(data[at:at + run]) or 1)
        elif kind == "insert":
            data[at:at] = rng.randbytes(run)
        else:
            del data[at:at + run]
    if grow > 0:
        data += rng.randbytes(grow)
    elif grow < 0:
        del data[max(0, len(data) + grow):]
    return bytes(data)


class GameFile:
    def __init__(self, given, version, earlier, where):
        _check_fields(given, FILE_FIELDS, where)
        self.name = given.get("name")
        self.parts = disk_parts(self.name, where)
        where = "%s (%s)" % (where, self.name)
        self.key = "/".join(self.parts)
        self.delivery = _take(given, "delivery", str, "plain", where)
        if self.delivery not in DELIVERIES:
            raise FixtureError("%s: delivery must be one of %s" % (where, ", ".join(DELIVERIES)))
        self.initial = _take(given, "initial", bool, False, where)
        self.primary = _take(given, "primary", bool, False, where)
        self.meta_tag = _take(given, "metaTag", str, "", where)
        self.content = self._content(given, version, earlier, where)
        if len(self.content) > LARGEST_FILE:
            raise FixtureError("%s: %d bytes is more than a fixture file may hold" % (where, len(self.content)))
        self.md5 = md5_text(self.content)
        self.served = zlib.compress(self.content, 9) if self.delivery == "compressed" else self.content
        self.patch_from = self._patch_sources(given, earlier, where)
        self.patches = []

    def _content(self, given, version, earlier, where):
        sources = [name for name in CONTENT_FIELDS if name in given]
        if len(sources) != 1:
            raise FixtureError("%s: give exactly one of %s" % (where, ", ".join(CONTENT_FIELDS)))
        source = sources[0]
        default_seed = zlib.crc32(("%s/%s" % (version, self.key)).encode("utf-8"))
        rng = random.Random(_take(given, "seed", int, default_seed, where))
        if source not in ("size", "from") and {"seed", "compressible", "edits", "grow"} & set(given):
            raise FixtureError("%s: seed, compressible, edits and grow go with size or from" % where)
        if source == "text":
            return _take(given, "text", str, "", where).encode("utf-8")
        if source == "base64":
            try:
                return base64.b64decode(_take(given, "base64", str, "", where), validate=True)
            except ValueError:
                raise FixtureError("%s: base64 is not base64" % where) from None
        if source == "size":
            size = _take(given, "size", int, 0, where)
            if not 0 <= size <= LARGEST_FILE:
                raise FixtureError("%s: size must be a byte count up to %d" % (where, LARGEST_FILE))
            if {"edits", "grow"} & set(given):
                raise FixtureError("%s: edits and grow go with from" % where)
            return _random_bytes(rng, size, _take(given, "compressible", bool, False, where))
        base = self._earlier_content(_take(given, "from", str, "", where), earlier, where)
        edits = _take(given, "edits", int, 0, where)
        grow = _take(given, "grow", int, 0, where)
        if edits < 0 or "compressible" in given:
            raise FixtureError("%s: edits is a count of changes, and compressible goes with size" % where)
        return _edited(base, rng, edits, grow)

    def _earlier_content(self, version, earlier, where):
        if version not in earlier:
            raise FixtureError("%s: %r is not a version described before this one" % (where, version))
        old = earlier[version].files_by_key.get(self.key)
        if old is None:
            raise FixtureError("%s: version %s has no file %r" % (where, version, self.name))
        return old.content

    def _patch_sources(self, given, earlier, where):
        sources = _take(given, "patchFrom", list, [], where)
        bases = {}
        for version in sources:
            if not isinstance(version, str):
                raise FixtureError("%s: patchFrom lists version texts" % where)
            base = self._earlier_content(version, earlier, where)
            if not base or not self.content:
                raise FixtureError("%s: bsdiff cannot patch from or to an empty file (from version %s)"
                                   % (where, version))
            if md5_text(base) in bases:
                raise FixtureError("%s: versions %s and %s hold the same %r; one patch serves both"
                                   % (where, bases[md5_text(base)], version, self.name))
            bases[md5_text(base)] = version
        return [(version, earlier[version].files_by_key[self.key].content) for version in sources]

    def patch_name(self, base_md5):
        return "%s.%s.PATCH" % (self.name, base_md5)


class PackEntry:
    def __init__(self, game_file, size, offset, pack, index):
        self.file = game_file
        self.size = size
        self.offset = offset
        self.pack = pack
        self.index = index


def _cut(data, pieces):
    step, left = divmod(len(data), pieces)
    bounds = [0]
    for piece in range(pieces):
        bounds.append(bounds[-1] + step + (1 if piece < left else 0))
    return [data[begin:end] for begin, end in zip(bounds, bounds[1:])]


def build_packs(packs, files_by_key, where):
    """Pack contents and their entries: each file's zlib stream, cut into as many pieces as the file has
    consecutive places in the pack lists (so a file named last in one pack and first in the next is split)."""
    if not isinstance(packs, list) or not all(isinstance(pack, list) for pack in packs):
        raise FixtureError("%s: packs is a list of packs, each a list of file names" % where)
    places = [(number, name) for number, pack in enumerate(packs, start=1) for name in pack]
    runs = []
    for number, name in places:
        game_file = files_by_key.get("/".join(disk_parts(name, where))) if isinstance(name, str) else None
        if game_file is None:
            raise FixtureError("%s: the packs name %r, which is no file of this version" % (where, name))
        if runs and runs[-1][0] is game_file:
            runs[-1][1].append(number)
        elif any(run[0] is game_file for run in runs):
            raise FixtureError("%s: the pieces of %r must follow each other in the packs" % (where, name))
        else:
            runs.append((game_file, [number]))
    contents = [bytearray() for _ in packs]
    entries = []
    for game_file, numbers in runs:
        stream = zlib.compress(game_file.content, 9) if game_file.content else b""
        if len(numbers) > max(1, len(stream)):
            raise FixtureError("%s: %r cannot be cut into %d pieces" % (where, game_file.name, len(numbers)))
        for index, (number, piece) in enumerate(zip(numbers, _cut(stream, len(numbers)))):
            entries.append(PackEntry(game_file, len(piece), len(contents[number - 1]), number, index))
            contents[number - 1] += piece
    return [bytes(content) for content in contents], entries


class Version:
    def __init__(self, given, earlier, index):
        where = "version %d" % index
        _check_fields(given, VERSION_FIELDS, where)
        self.text = given.get("version")
        if not isinstance(self.text, str) or not VERSION_TEXT.fullmatch(self.text):
            raise FixtureError("%s: version must be a text major.minor such as 1.0" % where)
        where = "version %s" % self.text
        if self.text in earlier:
            raise FixtureError("%s is described twice" % where)
        self.major, self.minor = (int(number) for number in self.text.split("."))
        self.update_guid = _take(given, "updateGuid", str, str(uuid.uuid5(uuid.NAMESPACE_URL, "version/" + self.text)),
                                 where)
        files = _take(given, "files", list, [], where)
        self.files = [GameFile(entry, self.text, earlier, "%s, file %d" % (where, number))
                      for number, entry in enumerate(files, start=1)]
        self.files_by_key = {}
        self._check_names(where)
        primaries = [game_file for game_file in self.files if game_file.primary]
        if len(primaries) > 1:
            raise FixtureError("%s: more than one primary executable" % where)
        self.primary = primaries[0].name if primaries else ""
        self.pack_contents, self.pack_entries = build_packs(_take(given, "packs", list, [], where),
                                                            self.files_by_key, where)

    def _check_names(self, where):
        folded = {}
        for game_file in self.files:
            folded_key = game_file.key.lower()
            if folded_key in folded:
                raise FixtureError("%s: %r and %r name the same file" % (where, folded[folded_key], game_file.name))
            folded[folded_key] = game_file.name
            self.files_by_key[game_file.key] = game_file
        for game_file in self.files:
            for depth in range(1, len(game_file.parts)):
                folder = "/".join(game_file.parts[:depth]).lower()
                if folder in folded:
                    raise FixtureError("%s: %r is a file and a folder of %r" % (where, folded[folder], game_file.name))


class Fixture:
    def __init__(self, description, storage_url):
        _check_fields(description, TOP_FIELDS, "the description")
        if not re.fullmatch(r"https?://[^/?#]+/([^?#]*/)?", storage_url):
            raise FixtureError("the storage URL %r is not an http address ending with '/'" % storage_url)
        self.storage_url = storage_url
        game_id = _take(description, "gameId", str, "1-" + md5_text(b"HolWarEvertide"), "the description")
        if not UUID_TEXT.fullmatch(game_id):
            raise FixtureError("gameId %r is not the text form of a Uuid (shard, '-', 32 hex digits)" % game_id)
        self.game_id = _uuid_json(game_id)
        self.platform_name = _take(description, "platformName", str, "Windows", "the description")
        self.versions = {}
        for index, given in enumerate(_take(description, "versions", list, [], "the description"), start=1):
            version = Version(given, self.versions, index)
            self.versions[version.text] = version
        if not self.versions:
            raise FixtureError("the description has no versions")

    def write(self, output):
        if os.path.exists(output) and (not os.path.isdir(output) or os.listdir(output)):
            raise FixtureError("%s is not a new or empty folder" % output)
        os.makedirs(output, exist_ok=True)
        manifest = {"gamePlatform": self._game_platform(), "versions": []}
        for version in self.versions.values():
            served = os.path.join(output, "served", version.text)
            installed = os.path.join(output, "installed", version.text)
            manifest["versions"].append(self._write_version(version, served, installed))
        with open(os.path.join(output, MANIFEST), "w", encoding="utf-8") as file:
            json.dump(manifest, file, indent=1, ensure_ascii=False)

    def _game_platform(self):
        return {"GameId": self.game_id, "PlatformName": self.platform_name, "BootstrapperBackgroundURL": "",
                "BootstrapperURL": "", "BootstrapperCurrentVersion": 5, "BootstrapperBGDownloadURL": "",
                "BootstrapperDownloadMessage": "", "PublicKey": "", "ShowBootstrapper": False,
                "BootstrapperStyleFile": ""}

    def _game_version_data(self, version, storage_url):
        version_id = {"Shard": self.game_id["Shard"], "Id": md5_text(("version " + version.text).encode("utf-8"))}
        empty = {"Shard": 0, "Id": "0" * 32}
        return {"Version": {"Id": version_id, "Major": version.major, "Minor": version.minor,
                            "GameId": self.game_id, "HostingConfigurationId": empty, "Status": 0,
                            "Obsolete": False, "Label": 0},
                "StorageUrl": storage_url, "UpdateGuid": version.update_guid, "PlatformName": self.platform_name}

    def _write_version(self, version, served, installed):
        storage_url = self.storage_url + version.text + "/"
        mount_path = urllib.parse.urlsplit(storage_url).path

        def served_file(name, data):
            write_file(served, name.replace("\\", "/").split("/"), data)
            return {"name": name, "size": len(data), "md5": md5_text(data), "path": mount_path + name}

        files = []
        for game_file in version.files:
            write_file(installed, game_file.parts, game_file.content, executable=game_file.primary)
            write_file(installed, game_file.parts[:-1] + [game_file.parts[-1] + ".INFO"], game_file.md5.encode("ascii"))
            entry = served_file(game_file.name, game_file.served)
            entry.update(size=len(game_file.content), md5=game_file.md5, delivery=game_file.delivery,
                         compressedSize=len(game_file.served) if game_file.delivery == "compressed" else 0,
                         initial=game_file.initial, primary=game_file.primary, patches=[])
            for base_version, base in game_file.patch_from:
                patch = served_file(game_file.patch_name(md5_text(base)), bsdiff(base, game_file.content))
                game_file.patches.append((patch, md5_text(base)))
                entry["patches"].append({"from": base_version, "prePatchMD5": md5_text(base), "size": patch["size"],
                                         "md5": patch["md5"], "path": patch["path"]})
            files.append(entry)
        write_file(installed, ["INSTALLEDVERV2"], ("%s|%s" % (version.text, version.update_guid)).encode("utf-8"))
        write_file(installed, ["PRIMARYBINARY"], version.primary.encode("utf-8"))
        packs = [served_file("PACK%d.FILE" % number, content)
                 for number, content in enumerate(version.pack_contents, start=1)]
        tables = {"INITIALPACKS.XML": served_file("INITIALPACKS.XML", initial_packs_xml(packs, version.pack_entries)),
                  "FILETOC.COM": served_file("FILETOC.COM", zlib.compress(file_toc_xml(version), 9))}
        return {"version": version.text, "major": version.major, "minor": version.minor,
                "updateGuid": version.update_guid, "storageUrl": storage_url, "mountPath": mount_path,
                "served": "served/" + version.text, "installed": "installed/" + version.text,
                "gameVersionData": self._game_version_data(version, storage_url),
                "primaryExecutable": version.primary, "tables": tables, "packs": packs, "files": files}


def write_file(folder, parts, data, executable=False):
    path = os.path.join(folder, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)
    if executable:
        os.chmod(path, 0o755)


def bsdiff(old, new):
    """A bsdiff 4 patch from old to new, made by the bsdiff program."""
    with tempfile.TemporaryDirectory(prefix="versionfixture-") as work:
        paths = [os.path.join(work, name) for name in ("old", "new", "patch")]
        for path, data in zip(paths, (old, new)):
            with open(path, "wb") as file:
                file.write(data)
        if shutil.which("bsdiff") is None:
            raise FixtureError("bsdiff is not installed (Debian package bsdiff)")
        result = subprocess.run(["bsdiff"] + paths, stderr=subprocess.PIPE, check=False)
        if result.returncode != 0:
            raise FixtureError("bsdiff failed: %s" % result.stderr.decode("utf-8", "replace").strip())
        with open(paths[2], "rb") as file:
            return file.read()


def _element(indent, name, value):
    return "%s<%s>%s</%s>" % ("\t" * indent, name, escape(str(value)), name)


def _flag(value):
    return "true" if value else "false"


def _document(lines):
    return ("\n".join(['<?xml version="1.0" encoding="utf-8"?>'] + lines) + "\n").encode("utf-8")


def initial_packs_xml(packs, entries):
    """INITIALPACKS.XML: the packs (size, number, MD5), then the pieces of the files they hold."""
    lines = ["<FileList>", "\t<Packs>"]
    for number, pack in enumerate(packs, start=1):
        lines += ["\t\t<Pack>", _element(3, "FileSize", pack["size"]), _element(3, "Index", number),
                  _element(3, "MD5", pack["md5"]), "\t\t</Pack>"]
    lines += ["\t</Packs>", "\t<Files>"]
    for entry in entries:
        lines += ["\t\t<PackFileEntry>", _element(3, "FileName", entry.file.name), _element(3, "FileSize", entry.size),
                  _element(3, "FileOffset", entry.offset), _element(3, "PatchFileIndex", entry.pack),
                  _element(3, "FileIndex", entry.index), "\t\t</PackFileEntry>"]
    return _document(lines + ["\t</Files>", "</FileList>"])


def file_toc_xml(version):
    """FILETOC.XML: the version's numbers, then one entry per file with its sizes, MD5, flags and patches."""
    lines = ["<FileList>", _element(1, "MajorVersion", version.major), _element(1, "MinorVersion", version.minor),
             "\t<Files>"]
    for game_file in version.files:
        compressed = len(game_file.served) if game_file.delivery == "compressed" else 0
        lines += ["\t\t<FileEntryXML>", _element(3, "FileName", game_file.name),
                  _element(3, "FileVersionPath", version.text), _element(3, "FileSize", len(game_file.content)),
                  _element(3, "CompressedFileSize", compressed), _element(3, "MD5", game_file.md5),
                  _element(3, "MetaTag", game_file.meta_tag), _element(3, "bIsInitial", _flag(game_file.initial)),
                  _element(3, "bIsPrimaryExecutable", _flag(game_file.primary))]
        if game_file.patches:
            lines.append("\t\t\t<PatchInfos>")
            for patch, base_md5 in game_file.patches:
                lines += ["\t\t\t\t<FilePatchInfoXML>", _element(5, "PatchFileSize", patch["size"]),
                          _element(5, "PatchFileMD5", patch["md5"]), _element(5, "PrePatchMD5", base_md5),
                          "\t\t\t\t</FilePatchInfoXML>"]
            lines.append("\t\t\t</PatchInfos>")
        else:
            lines.append("\t\t\t<PatchInfos></PatchInfos>")
        lines += ["\t\t\t<MetaFileEntries></MetaFileEntries>", "\t\t</FileEntryXML>"]
    return _document(lines + ["\t</Files>", "</FileList>"])


def build(description, output, storage_url):
    Fixture(description, storage_url).write(output)


def main(arguments=None):
    parser = argparse.ArgumentParser(prog="python3 -m standin.versionfixture", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("description", help="the description, a JSON file; - for standard input")
    parser.add_argument("output", help="a new or empty folder")
    parser.add_argument("--storage-url", required=True, help="the storage base URL, ending with /")
    arguments = parser.parse_args(arguments)
    try:
        if arguments.description == "-":
            description = json.load(sys.stdin)
        else:
            with open(arguments.description, encoding="utf-8") as file:
                description = json.load(file)
        build(description, arguments.output, arguments.storage_url)
    except (OSError, ValueError, FixtureError) as error:
        print("versionfixture: %s" % error, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
