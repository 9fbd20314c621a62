#!/usr/bin/env python3
"""Generates the web-object proxy classes from the proxy schema (see schema/proxies/README.md).

Every proxy member is thin glue over the hand-written templates of proxies/: the generated code
spells out the signatures and hands the wire names, the parameters and the result kind to
CallProxyMethod, CallProxyMethodAsync and FireEvent, where the behaviour lives.

    generate_proxies.py --records-schema FILE... [--proxies DIR] [--cases DIR [--cases-prefix P]]
                        [--proxy-set DIR] [--list-outputs] -- SCHEMA...

--proxies writes <Class>.h and <Class>.cpp per proxy class into DIR; --cases writes
<P>ProxyCases.cpp, the test tables of every class, member and event (the functions
<P>ProxyClassCases, <P>ProxyMemberCases and <P>ProxyEventCases); --proxy-set writes
ProxySet.h, the list of every class in member order. --list-outputs prints the
files those options would write, one a line. Without any of them it only checks the schema. The
record schema names the records that parameters, results and events may use. An inconsistent
schema is refused with file:line: message, and nothing is written.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_records  # noqa: E402  (the record schema's own reader and checks)

# Types that the generated declarations name: a member of the same name would hide them.
DECLARATION_TYPES = {"String", "Array", "DateTime", "Uuid", "JsonObject", "JsonObjectSerializable", "Expression",
                     "WebMethodResult", "WebMethodErrorCallback", "EventCallback", "ListenerList",
                     "WebMethodConnection", "WebObjectName"}
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
CPP_KEYWORDS = generate_records.CPP_KEYWORDS
METHOD_LINE = re.compile(r"^(?:(\S+)\s*=\s*)?(\S+)\s*\((.*)\)\s*->\s*(.+?)(?:\s+mode\s+(\S+))?$")
CLASS_LINE = re.compile(r"^proxy\s+(\S+)\s+(\S+)(?:\s+of\s+(\S+))?\s+(.*)$")
COUNTS = re.compile(r"^methods\s+(\d+)\s+overloads\s+(\d+)\s+events\s+(\d+)$")
CONSTRUCTOR_ONLY = re.compile(r"^ProxyClass(\d\d)$")
# The transport's modes: plain, and encrypted with the events listener's symmetric key.
MODES = {"0": None, "2": "EncryptedCallMode"}
# Names a member's own parameters take after the caller's.
ASYNC_PARAMETERS = ("onSuccess", "onError", "userData")


class SchemaError(Exception):
    def __init__(self, where, message):
        super().__init__(f"{where}: {message}")


class ParamKind:
    """One parameter kind: its C++ parameter type, the sample argument of the member sweep at
    position i (a call on the test's Samples object) and that sample's JSON text. A kind that a
    secret parameter may take also gives the texts of its sample that no log may show (secret);
    None for the others."""

    def __init__(self, spelling, cpp, sample, text, headers=(), records=(), secret=None):
        self.spelling = spelling
        self.cpp = cpp
        self.sample = sample
        self.text = text
        self.headers = headers
        self.records = records
        self.secret = secret


def uuid_text(i):
    return '{ "Shard" : %d , "Id" : "%032x" }' % (i, i)


def object_text(i):
    return '{ "n" : %d }' % i


SCALAR_PARAMS = {
    "int": ParamKind("int", "int32_t", lambda i: f"s.Int({i})",
                     lambda i: str(100 * i + 7 if i % 2 else -(100 * i + 7))),
    "float": ParamKind("float", "float", lambda i: f"s.Float({i})", lambda i: "%f" % (i + 0.25)),
    "bool": ParamKind("bool", "bool", lambda i: f"s.Bool({i})", lambda i: "true" if i % 2 else "false"),
    "byte": ParamKind("byte", "uint8_t", lambda i: f"s.Byte({i})", lambda i: str(200 + i)),
    "String": ParamKind("String", f"const String&", lambda i: f"s.Text({i})",
                        lambda i: '"s%d\\"\\\\"' % i, secret=lambda i: ['s%d"\\' % i, 's%d\\"\\\\' % i]),
    "DateTime": ParamKind("DateTime", f"DateTime", lambda i: f"s.Date({i})",
                          lambda i: '"\\/Date(%d)\\/"' % (1000 + i), ("json/DateTime.h",)),
    "Uuid": ParamKind("Uuid", f"const Uuid*", lambda i: f"s.Id({i})", uuid_text, ("json/Uuid.h",),
                      secret=lambda i: ["%032x" % i]),
    "record": ParamKind("record", f"const JsonObjectSerializable*", lambda i: f"s.Record({i})",
                        object_text, ("json/JsonObjectSerializable.h",), secret=lambda i: []),
    "JsonObject": ParamKind("JsonObject", f"const JsonObject*", lambda i: f"s.Object({i})", object_text,
                            ("json/JsonObject.h",)),
    "list of String": ParamKind("list of String", f"const Array<String>&", lambda i: f"s.Texts({i})",
                                lambda i: '["a%d","b"]' % i),
    "list of byte": ParamKind("list of byte", f"const Array<uint8_t>&", lambda i: f"s.Bytes({i})",
                              lambda i: "[%d,255]" % i),
    "list of Expression": ParamKind("list of Expression", f"const Array<Expression>&",
                                    lambda i: f"s.Expressions({i})",
                                    lambda i: '[{ "Name" : "c%d" , "Type" : %d , "Value" : %d }]' % (i, i, i),
                                    ("json/Expression.h",)),
    "list of JsonObject*": ParamKind("list of JsonObject*", f"const Array<JsonObject*>&",
                                     lambda i: f"s.Objects({i})", lambda i: f"[{object_text(i)},null]",
                                     ("json/JsonObject.h",)),
    "list of record*": ParamKind("list of record*", f"const Array<JsonObjectSerializable*>&",
                                 lambda i: f"s.RecordPointers({i})", lambda i: f"[{object_text(i)},null]",
                                 ("json/JsonObjectSerializable.h",)),
}


class ResultKind:
    """One result kind: the C++ type that the result templates take (None for none)."""

    def __init__(self, spelling, cpp, headers=(), records=()):
        self.spelling = spelling
        self.cpp = cpp
        self.headers = headers
        self.records = records


SCALAR_RESULTS = {
    "none": ResultKind("none", None),
    "bool": ResultKind("bool", "bool"),
    "int": ResultKind("int", "int32_t"),
    "int64": ResultKind("int64", "int64_t"),
    "float": ResultKind("float", "float"),
    "String": ResultKind("String", f"String"),
    "DateTime": ResultKind("DateTime", f"DateTime", ("json/DateTime.h",)),
    "Uuid": ResultKind("Uuid", f"Uuid", ("json/Uuid.h",)),
    "JsonObject*": ResultKind("JsonObject*", f"JsonObject*", ("json/JsonObject.h",)),
    "list of JsonObject*": ResultKind("list of JsonObject*", f"Array<JsonObject*>", ("json/JsonObject.h",)),
    "list of String": ResultKind("list of String", f"Array<String>"),
    "list of int": ResultKind("list of int", f"Array<int32_t>"),
}


class Method:
    def __init__(self, member, name, param_texts, result_text, mode, where):
        # The C++ member's name, and the wire name that the call sends.
        self.member = member
        self.name = name
        self.param_texts = param_texts
        self.result_text = result_text
        self.mode = mode
        self.where = where
        # Resolved against the record schema: (ParamKind, name or None, secret), and a ResultKind.
        self.params = []
        self.result = None

    def signature(self):
        return tuple(kind.cpp for kind, _, _ in self.params)

    def parameter_names(self):
        return [name or f"arg{i}" for i, (_, name, _) in enumerate(self.params, 1)]

    def secret_names(self):
        return [name for name, (_, _, secret) in zip(self.parameter_names(), self.params) if secret]


class Notice:
    def __init__(self, name, params_class, header, where):
        self.name = name
        self.params_class = params_class
        self.header = header
        self.where = where


class State:
    """Hand-written state that a class keeps for code beyond it, a struct that the header declares."""

    def __init__(self, type_name, header, where):
        self.type_name = type_name
        self.header = header
        self.where = where

    def field(self):
        return lower_first(self.type_name) + "_"


class Proxy:
    def __init__(self, member, name, web_object, counts, where, topic):
        self.member = member
        self.name = name
        self.web_object = web_object
        self.counts = counts  # None for a class with constructors only
        self.where = where
        self.topic = topic
        self.methods = []
        self.events = []  # (name, where)
        self.notices = []
        self.states = []

    def constructor_only(self):
        return self.counts is None


class ProxySet:
    """What the schema states of the connection's whole proxy set: the number of classes, split by
    what they carry, and of all overloads and events."""

    FIELDS = ("classes", "with-methods", "events-only", "constructors-only", "overloads", "events")

    def __init__(self, counts, where):
        self.counts = counts
        self.where = where


class Topic:
    def __init__(self, path):
        self.path = path
        self.proxies = []
        self.sets = []


class Schema:
    def __init__(self, records, topics):
        self.records = records
        self.topics = topics
        self.proxies = [proxy for topic in topics for proxy in topic.proxies]
        for proxy in self.proxies:
            for method in proxy.methods:
                method.params = [self.parameter(text, method.where) for text in method.param_texts]
                method.result = self.result_kind(method.result_text, method.where)
        for topic in topics:
            for proxy in topic.proxies:
                self.check_proxy(proxy)
        self.check_table()

    # --- kinds ---

    def record(self, name, where):
        if name == "Expression":
            return None
        if name not in self.records.records:
            raise SchemaError(where, f"unknown record {name}")
        return self.records.records[name]

    def param_kind(self, spelling, where):
        if spelling in SCALAR_PARAMS:
            return SCALAR_PARAMS[spelling]
        if spelling in self.records.records:
            record = self.records.records[spelling]
            return ParamKind(spelling, f"const {record.name}*", lambda i, n=record.name: f"s.RecordOf<{n}>()",
                             lambda i, r=record: self.records.default_json(r), records=(record,),
                             secret=lambda i: [])
        words = spelling.split()
        if len(words) == 3 and words[:2] == ["list", "of"] and IDENTIFIER.match(words[2]):
            record = self.record(words[2], where)
            if record is not None:
                return ParamKind(spelling, f"const Array<{record.name}>&", lambda i, n=record.name:
                                 f"s.Records<{n}>()", lambda i, r=record: f"[{self.records.default_json(r)}]",
                                 records=(record,))
        raise SchemaError(where, f"unknown parameter kind {spelling!r}")

    def parameter(self, text, where):
        """A parameter: optionally "secret", its kind, and optionally its name after it."""
        words = text.split()
        secret = bool(words) and words[0] == "secret"
        if secret:
            words = words[1:]
        try:
            kind, name = self.param_kind(" ".join(words), where), None
        except SchemaError:
            if len(words) < 2:
                raise
            kind, name = self.param_kind(" ".join(words[:-1]), where), words[-1]
        if secret and kind.secret is None:
            raise SchemaError(where, f"a {kind.spelling} parameter cannot be secret: only texts, Uuids and "
                                     "records can")
        return kind, name, secret

    def result_kind(self, spelling, where):
        if spelling in SCALAR_RESULTS:
            return SCALAR_RESULTS[spelling]
        words = spelling.split()
        element = words[2] if len(words) == 3 and words[:2] == ["list", "of"] else None
        name = element if element is not None else spelling
        pointer = name.endswith("*")
        name = name.rstrip("*")
        if not IDENTIFIER.match(name) or (len(words) not in (1, 3)) or (len(words) == 3 and element is None):
            raise SchemaError(where, f"unknown result kind {spelling!r}")
        if name not in self.records.records:
            if name in ("Uuid", "String", "int", "bool", "float", "int64", "DateTime", "JsonObject", "Expression",
                        "byte"):
                raise SchemaError(where, f"no result handler for the result kind {spelling!r}")
            raise SchemaError(where, f"unknown record {name} in the result kind {spelling!r}")
        record = self.records.records[name]
        cpp = f"{name}*" if pointer else f"{name}"
        if element is not None:
            cpp = f"Array<{cpp}>"
        return ResultKind(spelling, cpp, records=(record,))

    # --- one class ---

    def check_name(self, name, where, what):
        if not IDENTIFIER.match(name) or name in CPP_KEYWORDS:
            raise SchemaError(where, f"{what} {name!r} is no C++ name")

    def check_member_name(self, name, where, what):
        self.check_name(name, where, what)
        if name in DECLARATION_TYPES or name in self.records.records:
            raise SchemaError(where, f"{what} {name} would hide the type {name} in its class")

    def check_proxy(self, proxy):
        match = CONSTRUCTOR_ONLY.match(proxy.name)
        if proxy.constructor_only():
            if not match or int(match.group(1)) != proxy.member:
                raise SchemaError(proxy.where, f"a class with constructors only is ProxyClass{proxy.member:02d}, "
                                               f"not {proxy.name}")
            if proxy.methods or proxy.events or proxy.notices or proxy.states:
                raise SchemaError(proxy.where, f"{proxy.name} has constructors only")
            return
        if match:
            raise SchemaError(proxy.where, f"{proxy.name} names a class with constructors only: "
                                           "it takes 'constructors only'")
        if not proxy.methods and not proxy.events:
            raise SchemaError(proxy.where, f"{proxy.name} has neither web methods nor events: a class with "
                                           f"constructors only is ProxyClass{proxy.member:02d}")
        members = {proxy.name: proxy.where, "WebObjectName": proxy.where}

        def claim(name, where):
            if name in members:
                raise SchemaError(where, f"member {name} of {proxy.name} is declared twice "
                                         f"(first at {members[name]})")
            members[name] = where

        self.check_name(proxy.web_object, proxy.where, "web object")
        signatures = {}
        for method in proxy.methods:
            self.check_name(method.name, method.where, "web method")
            self.check_member_name(method.member, method.where, "member")
            if method.member not in signatures:
                signatures[method.member] = {}
                claim(method.member, method.where)
                claim(method.member + "Async", method.where)
            names = method.parameter_names()
            for name in names:
                self.check_name(name, method.where, "parameter")
                if name in ASYNC_PARAMETERS or names.count(name) > 1:
                    raise SchemaError(method.where, f"parameter name {name} of {method.member} is taken")
            earlier = signatures[method.member].get(method.signature())
            if earlier is not None:
                raise SchemaError(method.where, f"two overloads of {proxy.name}::{method.member} take the same "
                                                f"parameters (the other at {earlier}): the compiler cannot tell "
                                                "them apart")
            signatures[method.member][method.signature()] = method.where
        previous = None
        for name, where in proxy.events:
            self.check_name(name, where, "event")
            owner = self.record(name, where).web_object
            if owner != proxy.web_object:
                raise SchemaError(where, f"{name} is no event of {proxy.web_object}: the record schema gives it "
                                         + (f"to {owner}" if owner else "to no web object"))
            if previous is not None and name.upper() <= previous.upper():
                raise SchemaError(where, f"event {name} of {proxy.name} stands after {previous}: the events of a "
                                         "class are in alphabetical order, ignoring case")
            previous = name
            for member in (f"Add{name}Listener", f"Remove{name}Listener", f"Fire{name}"):
                claim(member, where)
        listed = {name for name, _ in proxy.events}
        missing = [event.name for event in self.records.events()
                   if event.web_object == proxy.web_object and event.name not in listed]
        if missing:
            raise SchemaError(proxy.where, f"{proxy.name} leaves out events of {proxy.web_object} that the record "
                                           f"schema has: {', '.join(missing)}")
        for notice in proxy.notices:
            self.check_name(notice.name, notice.where, "notice")
            self.check_name(notice.params_class, notice.where, "params class")
            for member in (f"Add{notice.name}Listener", f"Remove{notice.name}Listener", f"Fire{notice.name}",
                           notice.params_class):
                claim(member, notice.where)
        for state in proxy.states:
            self.check_name(state.type_name, state.where, "state")
            claim(f"Get{state.type_name}", state.where)
        methods, overloads, events = proxy.counts
        found = (len({method.name for method in proxy.methods}), len(proxy.methods), len(proxy.events))
        if found != (methods, overloads, events):
            raise SchemaError(proxy.where, f"{proxy.name} states {methods} web methods in {overloads} overloads "
                                           f"and {events} events; its lines give {found[0]} in {found[1]} and "
                                           f"{found[2]}")

    # --- the table of all classes ---

    def check_table(self):
        by_member = {}
        names = {}
        for proxy in self.proxies:
            if proxy.member in by_member:
                raise SchemaError(proxy.where, f"member {proxy.member} is declared twice "
                                               f"(first at {by_member[proxy.member].where})")
            if proxy.name in names:
                raise SchemaError(proxy.where, f"class {proxy.name} is declared twice (first at {names[proxy.name]})")
            by_member[proxy.member] = proxy
            names[proxy.name] = proxy.where
        previous = None
        for member in sorted(by_member):
            proxy = by_member[member]
            if proxy.constructor_only():
                continue
            if previous is not None and proxy.web_object.upper() <= previous.web_object.upper():
                raise SchemaError(proxy.where, f"{proxy.web_object} (member {proxy.member}) stands after "
                                               f"{previous.web_object} "
                                               f"(member {previous.member}): the members follow the web objects' "
                                               "names in order, ignoring case")
            previous = proxy
        self.check_set(by_member)

    def check_set(self, by_member):
        """The totals of the whole set, when the schema states them, and its members 0 to n - 1."""
        sets = [entry for topic in self.topics for entry in topic.sets]
        if not sets:
            return
        if len(sets) > 1:
            raise SchemaError(sets[1].where, f"the proxy set is stated twice (first at {sets[0].where})")
        stated = sets[0]
        gaps = [member for member in range(len(by_member)) if member not in by_member]
        if gaps:
            raise SchemaError(stated.where, f"the proxy set has no member {gaps[0]}: its {len(by_member)} classes "
                                            f"are members 0 to {len(by_member) - 1}")
        proxies = list(by_member.values())
        found = dict(zip(ProxySet.FIELDS, (
            len(proxies),
            sum(1 for proxy in proxies if proxy.methods),
            sum(1 for proxy in proxies if proxy.events and not proxy.methods),
            sum(1 for proxy in proxies if proxy.constructor_only()),
            sum(len(proxy.methods) for proxy in proxies),
            sum(len(proxy.events) for proxy in proxies))))
        for field in ProxySet.FIELDS:
            if found[field] != stated.counts[field]:
                raise SchemaError(stated.where, f"the proxy set states {stated.counts[field]} {field}; its classes "
                                                f"give {found[field]}")

    def ordered(self):
        return sorted(self.proxies, key=lambda proxy: proxy.member)

    def topic_headers(self, records):
        return sorted({f"records/{record.topic.name}.h" for record in records})


def parse_method(text, where):
    match = METHOD_LINE.match(text)
    if not match:
        raise SchemaError(where, "expected '<Method> (<parameters>) -> <result>', 'event <Name>' or "
                                 "'notice <Name> <ParamsClass> from <header>'")
    member, name, params, result, mode = match.groups()
    if mode is not None and mode not in MODES:
        raise SchemaError(where, f"unknown call mode {mode} (0 plain, 2 encrypted)")
    texts = [part.strip() for part in params.split(",")] if params.strip() else []
    return Method(member or name, name, texts, result.strip(), mode or "0", where)


def parse_set(text, where):
    words = text.split()[1:]
    fields = ProxySet.FIELDS
    if len(words) != 2 * len(fields) or tuple(words[0::2]) != fields or not all(n.isdigit() for n in words[1::2]):
        raise SchemaError(where, "expected 'set " + " ".join(f"{field} <n>" for field in fields) + "'")
    return ProxySet(dict(zip(fields, (int(n) for n in words[1::2]))), where)


def parse_topic(path):
    topic = Topic(path)
    proxy = None
    for where, text in generate_records.schema_lines(path):
        if not text[0].isspace() and text.split()[0] == "set":
            topic.sets.append(parse_set(text, where))
            proxy = None
            continue
        if not text[0].isspace():
            match = CLASS_LINE.match(text)
            if not match or not match.group(1).isdigit():
                raise SchemaError(where, "expected 'proxy <member> <Class> methods <n> overloads <n> events <n>' "
                                         "or 'proxy <member> ProxyClass<NN> constructors only'")
            member, name, web_object = int(match.group(1)), match.group(2), match.group(3) or match.group(2)
            rest = match.group(4).strip()
            if rest == "constructors only":
                counts = None
            else:
                numbers = COUNTS.match(rest)
                if not numbers:
                    raise SchemaError(where, f"expected the counts of {name}: methods <n> overloads <n> events <n>")
                counts = tuple(int(n) for n in numbers.groups())
            if not IDENTIFIER.match(name) or name in CPP_KEYWORDS:
                raise SchemaError(where, f"class {name!r} is no C++ name")
            if counts is None and match.group(3):
                raise SchemaError(where, f"{name} has constructors only and no web object")
            proxy = Proxy(member, name, web_object, counts, where, topic)
            topic.proxies.append(proxy)
            continue
        if proxy is None:
            raise SchemaError(where, "a member line outside a proxy class")
        words = text.split()
        if words[0] == "event":
            if len(words) != 2:
                raise SchemaError(where, "expected 'event <Name>'")
            proxy.events.append((words[1], where))
        elif words[0] == "notice":
            if len(words) != 5 or words[3] != "from":
                raise SchemaError(where, "expected 'notice <Name> <ParamsClass> from <header>'")
            proxy.notices.append(Notice(words[1], words[2], words[4], where))
        elif words[0] == "state":
            if len(words) != 4 or words[2] != "from":
                raise SchemaError(where, "expected 'state <Type> from <header>'")
            proxy.states.append(State(words[1], words[3], where))
        else:
            proxy.methods.append(parse_method(text.strip(), where))
    return topic


def load(record_paths, proxy_paths):
    records = generate_records.Schema([generate_records.parse_topic(path) for path in record_paths])
    return Schema(records, [parse_topic(path) for path in proxy_paths])


# --- code ---

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def banner(topic):
    source = os.path.relpath(os.path.abspath(topic.path), ROOT).replace(os.sep, "/")
    return f"// Generated from {source} by tools/generate_proxies.py: edit the schema, not this file.\n"


def cpp_literal(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def lower_first(name):
    return name[0].lower() + name[1:]


def listeners_field(name):
    return f"{lower_first(name)}Listeners_"


def success_type(method):
    kind = method.result.cpp or "void"
    return f"WebMethodResult<{kind}>::Success"


def declared_params(method):
    return [f"{kind.cpp} {name}" for (kind, _, _), name in zip(method.params, method.parameter_names())]


def join(parts, indent):
    text = ", ".join(parts)
    return text if len(text) + indent < 100 else (",\n" + " " * indent).join(parts)


def async_params(method):
    return declared_params(method) + [f"{success_type(method)} onSuccess", f"WebMethodErrorCallback onError",
                                         "void* userData"]


def header(schema, proxy):
    includes = {"base/Array.h", "base/String.h", "net/WebMethodCallbacks.h", "proxies/WebMethodResult.h"}
    records = []
    for method in proxy.methods:
        for kind, _, _ in method.params:
            includes.update(kind.headers)
            records += kind.records
        includes.update(method.result.headers)
        records += method.result.records
    for name, _ in proxy.events:
        records.append(schema.records.records[name])
    if proxy.events or proxy.notices:
        includes.add("base/ListenerList.h")
    includes.update(notice.header for notice in proxy.notices)
    includes.update(state.header for state in proxy.states)
    includes.update(schema.topic_headers(records))
    out = [banner(proxy.topic), "#pragma once\n\n"]
    out += [f'#include "{name}"\n' for name in sorted(includes)]
    out.append("\n#include <cstdint>\n\nnamespace NexluminaBootStrapper {\n\nclass WebMethodConnection;\n\n")
    name = proxy.name
    if proxy.constructor_only():
        out.append(f"// Member {proxy.member} of the connection's proxies: constructors only.\n")
    else:
        out.append(f'// Member {proxy.member} of the connection\'s proxies: the client of the web object '
                   f'"{proxy.web_object}".\n')
    out.append(f"class {name} {{\npublic:\n")
    if not proxy.constructor_only():
        out.append("    static const String WebObjectName;\n")
    for notice in proxy.notices:
        out.append(f"    using {notice.params_class} = ::NexluminaBootStrapper::{notice.params_class};\n")
    out.append(f"""
    // Throws InvalidArgumentException: a proxy needs its connection.
    {name}();
    explicit {name}(WebMethodConnection& connection);
    // Throws InvalidArgumentException for no connection.
    explicit {name}(WebMethodConnection* connection);
    {name}(const {name}&) = delete;
    {name}& operator=(const {name}&) = delete;
""")
    for method in proxy.methods:
        result = method.result.cpp or "void"
        indent = 5 + len(result) + len(method.member)
        out.append(f"\n    {result} {method.member}({join(declared_params(method), indent)});\n")
        out.append(f"    void {method.member}Async({join(async_params(method), 15 + len(method.member))});\n")
    for event, _ in proxy.events:
        out.append(f"""
    void Add{event}Listener(EventCallback<{event}> callback, void* userData);
    void Remove{event}Listener(EventCallback<{event}> callback);
    void Fire{event}(const JsonObject* parameters);
""")
    for notice in proxy.notices:
        params = notice.params_class
        out.append(f"""
    void Add{notice.name}Listener(EventCallback<{params}> callback, void* userData);
    void Remove{notice.name}Listener(EventCallback<{params}> callback);
    void Fire{notice.name}({params}* params);
    // Fires a params object in its default state.
    void Fire{notice.name}();
""")
    for state in proxy.states:
        out.append(f"""
    {state.type_name}& Get{state.type_name}() {{ return {state.field()}; }}
    const {state.type_name}& Get{state.type_name}() const {{ return {state.field()}; }}
""")
    out.append("\nprivate:\n    WebMethodConnection* connection_;\n")
    for event, _ in proxy.events:
        out.append(f"    ListenerList<{event}> {listeners_field(event)};\n")
    for notice in proxy.notices:
        out.append(f"    ListenerList<{notice.params_class}> {listeners_field(notice.name)};\n")
    for state in proxy.states:
        out.append(f"    {state.type_name} {state.field()};\n")
    out.append("};\n\n} // namespace NexluminaBootStrapper\n")
    return "".join(out)


def source(proxy):
    name = proxy.name
    includes = [f"proxies/{name}.h", "proxies/ProxyConnection.h"]
    if proxy.methods:
        includes.append("proxies/WebMethodMembers.h")
    if proxy.events:
        includes.append("proxies/EventMembers.h")
    out = [banner(proxy.topic)]
    out += [f'#include "{include}"\n' for include in includes]
    out.append("\nnamespace NexluminaBootStrapper {\n\n")
    if not proxy.constructor_only():
        out.append(f"const String {name}::WebObjectName({cpp_literal(proxy.web_object)});\n\n")
    out.append(f"""{name}::{name}() : connection_(nullptr)
{{
    RefuseMissingConnection();
}}

{name}::{name}(WebMethodConnection& connection) : connection_(&connection) {{}}

{name}::{name}(WebMethodConnection* connection) : connection_(RequireConnection(connection)) {{}}
""")
    for method in proxy.methods:
        result = method.result.cpp or "void"
        kind = method.result.cpp or "void"
        arguments = ", ".join(method.parameter_names())
        call_params = f"WebMethodParams({arguments})"
        mode = MODES[method.mode]
        secrets = method.secret_names()
        secrets_argument = f", SecretTextsOf({', '.join(secrets)})" if secrets else ""
        mode_argument = f", {mode or 'PlainCallMode'}{secrets_argument}" if mode or secrets else ""
        returns = "return " if method.result.cpp else ""
        qualified = f"{name}::{method.member}"
        out.append(f"""
{result} {qualified}({join(declared_params(method), len(result) + len(qualified) + 2)})
{{
    {returns}CallProxyMethod<{kind}>(*connection_, WebObjectName, u"{method.name}",
        {call_params}{secrets_argument});
}}

void {qualified}Async({join(async_params(method), len(qualified) + 11)})
{{
    CallProxyMethodAsync<{kind}>(*connection_, WebObjectName, u"{method.name}",
        {call_params}, onSuccess, onError, userData{mode_argument});
}}
""")
    for event, _ in proxy.events:
        field = listeners_field(event)
        out.append(f"""
void {name}::Add{event}Listener(EventCallback<{event}> callback, void* userData)
{{
    {field}.Add(callback, userData);
}}

void {name}::Remove{event}Listener(EventCallback<{event}> callback)
{{
    {field}.Remove(callback);
}}

void {name}::Fire{event}(const JsonObject* parameters)
{{
    FireEvent({field}, parameters);
}}
""")
    for notice in proxy.notices:
        field = listeners_field(notice.name)
        params = notice.params_class
        out.append(f"""
void {name}::Add{notice.name}Listener(EventCallback<{params}> callback, void* userData)
{{
    {field}.Add(callback, userData);
}}

void {name}::Remove{notice.name}Listener(EventCallback<{params}> callback)
{{
    {field}.Remove(callback);
}}

void {name}::Fire{notice.name}({params}* params)
{{
    {field}.Fire(params);
}}

void {name}::Fire{notice.name}()
{{
    {params} params;
    {field}.Fire(&params);
}}
""")
    out.append("\n} // namespace NexluminaBootStrapper\n")
    return "".join(out)


def raw_literal(text):
    if ')"' in text:
        return cpp_literal(text)
    return f'uR"({text})"'


def cases(schema, prefix):
    proxies = schema.ordered()
    out = ["// Generated by tools/generate_proxies.py: every proxy class, member and event of the schema, "
           "for the tests.\n"]
    out += [f'#include "proxies/{proxy.name}.h"\n' for proxy in proxies]
    out.append('#include "tests/proxies/ProxyCases.h"\n\nnamespace NexluminaBootStrapper::Testing {\n')
    out.append(f"\nstd::vector<ProxyClassCase> {prefix}ProxyClassCases()\n{{\n    return {{\n")
    for proxy in proxies:
        web_object = "nullptr" if proxy.constructor_only() else f"&{proxy.name}::WebObjectName"
        web_object_text = "nullptr" if proxy.constructor_only() else f'"{proxy.web_object}"'
        out.append(f'        {{{proxy.member}, "{proxy.name}", {web_object_text}, {web_object}, '
                   f'[] {{ {proxy.name} proxy; }},\n'
                   f'         [](WebMethodConnection* connection) {{ {proxy.name} proxy(connection); }}}},\n')
    out.append("    };\n}\n")
    out.append(f"\nstd::vector<ProxyMemberCase> {prefix}ProxyMemberCases()\n{{\n    return {{\n")
    for proxy in proxies:
        for method in proxy.methods:
            samples = [kind.sample(i) for i, (kind, _, _) in enumerate(method.params, 1)]
            text = ",".join(kind.text(i) for i, (kind, _, _) in enumerate(method.params, 1))
            blocking = ", ".join(samples)
            asynchronous = ", ".join(samples + ["nullptr", "nullptr", "nullptr"])
            mode = "2" if method.mode == "2" else "0"
            samples_parameter = "Samples& s" if method.params else "Samples&"
            call = f"{proxy.name}(c).{method.member}({blocking})"
            if method.result.cpp:
                call = f"Discard({call})"
            call_async = f"{proxy.name}(c).{method.member}Async({asynchronous})"
            secrets = [needle for i, (kind, _, secret) in enumerate(method.params, 1) if secret
                       for needle in kind.secret(i)]
            secrets_list = ", ".join(raw_literal(needle) for needle in secrets)
            out.append(f'        {{"{proxy.web_object}", u"{method.name}", {raw_literal(text)}, {mode}, '
                       f'{{{secrets_list}}},\n'
                       f'         [](WebMethodConnection& c, {samples_parameter}) {{ {call}; }},\n'
                       f'         [](WebMethodConnection& c, {samples_parameter}) {{ {call_async}; }}}},\n')
    out.append("    };\n}\n")
    out.append(f"\nstd::vector<ProxyEventCase> {prefix}ProxyEventCases()\n{{\n    return {{\n")
    for proxy in proxies:
        members = [(event, event) for event, _ in proxy.events]
        members += [(notice.name, f"{proxy.name}::{notice.params_class}") for notice in proxy.notices]
        for member, record in members:
            out.append(f'        MakeProxyEventCase<{proxy.name}, {record}>("{proxy.name}", "{member}", '
                       f'&{proxy.name}::Add{member}Listener,\n'
                       f'                                 &{proxy.name}::Remove{member}Listener, '
                       f'&{proxy.name}::Fire{member}),\n')
    out.append("    };\n}\n\n} // namespace NexluminaBootStrapper::Testing\n")
    return "".join(out)


def proxy_set(schema):
    proxies = schema.ordered()
    out = ["// Generated by tools/generate_proxies.py from schema/proxies/: edit the schema, not this file.\n"
           "#pragma once\n\n"]
    out += [f'#include "proxies/{proxy.name}.h"\n' for proxy in proxies]
    names = (",\n" + " " * 31).join(proxy.name for proxy in proxies)
    out.append(f"""
#include <tuple>

namespace NexluminaBootStrapper {{

// Every proxy class of the connection's set, in member order: element i is member i.
using ProxySetClasses = std::tuple<{names}>;

}} // namespace NexluminaBootStrapper
""")
    return "".join(out)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def outputs(schema, options):
    files = []
    if options.proxies:
        for proxy in schema.ordered():
            files += [os.path.join(options.proxies, proxy.name + extension) for extension in (".h", ".cpp")]
    if options.cases:
        files.append(os.path.join(options.cases, options.cases_prefix + "ProxyCases.cpp"))
    if options.proxy_set:
        files.append(os.path.join(options.proxy_set, "ProxySet.h"))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--records-schema", nargs="+", required=True, help="the record schema files")
    parser.add_argument("--proxies", help="folder of the generated headers and sources")
    parser.add_argument("--cases", help="folder of the generated test table")
    parser.add_argument("--cases-prefix", default="", help="what the test table's file and functions begin with")
    parser.add_argument("--proxy-set", help="folder of the header that lists every class in member order")
    parser.add_argument("--list-outputs", action="store_true", help="print the files that would be written")
    parser.add_argument("schemas", nargs="+")
    options = parser.parse_args()
    try:
        schema = load(options.records_schema, options.schemas)
    except (SchemaError, generate_records.SchemaError, OSError) as error:
        print(f"generate_proxies.py: {error}", file=sys.stderr)
        return 1
    if options.list_outputs:
        for path in outputs(schema, options):
            print(path.replace(os.sep, "/"))
        return 0
    if options.proxies:
        for proxy in schema.ordered():
            write(os.path.join(options.proxies, proxy.name + ".h"), header(schema, proxy))
            write(os.path.join(options.proxies, proxy.name + ".cpp"), source(proxy))
    if options.cases:
        write(os.path.join(options.cases, options.cases_prefix + "ProxyCases.cpp"), cases(schema, options.cases_prefix))
    if options.proxy_set:
        write(os.path.join(options.proxy_set, "ProxySet.h"), proxy_set(schema))
    return 0


if __name__ == "__main__":
    sys.exit(main())
