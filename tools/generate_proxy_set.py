#!/usr/bin/env python3
"""Generates the platform connection's proxy set from the proxy schema (schema/proxies/).

    generate_proxy_set.py OUTPUT_DIR --records-schema FILE... -- SCHEMA...

Writes ProxySet.h and ProxySet.cpp into OUTPUT_DIR: one member per proxy class of the schema, in
the schema's member order, created and deleted in that order; one getter per member, Get<Name>,
where Name is the connection's name of the class; and the event dispatcher, which hands an event
to the Fire member of the class whose events include its name (names compared ignoring case). The
schema is read and checked by tools/generate_proxies.py, which writes the proxy classes and their
list in member order from the same reading, so the two cannot differ. A refused schema is
reported with file:line: message, and nothing is written.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_proxies  # noqa: E402  (the proxy schema's own reader and checks)
import generate_records  # noqa: E402

# The connection names a class after its web object with "Proxy" after it; a class whose name
# ends so already, or that has no web object (ProxyClassNN), keeps its name. These are named
# otherwise by the connection.
CONNECTION_NAMES = {"FriendConnections": "FriendEventsProxy"}


def connection_name(proxy):
    if proxy.name in CONNECTION_NAMES:
        return CONNECTION_NAMES[proxy.name]
    if proxy.name.endswith("Proxy") or proxy.constructor_only():
        return proxy.name
    return proxy.name + "Proxy"


def read(records_schemas, schemas):
    """The classes of the schema by member index: (class name, connection name, [event names])."""
    schema = generate_proxies.load(records_schemas, schemas)
    return {proxy.member: (proxy.name, connection_name(proxy), [event for event, _ in proxy.events])
            for proxy in schema.ordered()}


def lower_first(name):
    return name[0].lower() + name[1:]


def header(classes):
    out = ["// Generated from schema/proxies/ by tools/generate_proxy_set.py: edit the schema, not this file.\n",
           "#pragma once\n\n#include \"base/String.h\"\n\n#include <memory>\n\n",
           "namespace NexluminaBootStrapper {\n\nclass JsonObject;\nclass WebMethodConnection;\n"]
    for member in sorted(classes):
        out.append(f"class {classes[member][0]};\n")
    out.append("""
// The connection's proxies, one of each class in member order, owned by the set.
class ProxySet {
public:
    ProxySet();
    ProxySet(const ProxySet&) = delete;
    ProxySet& operator=(const ProxySet&) = delete;
    ~ProxySet();

    // Each proxy with the connection, member 0 first.
    void CreateProxies(WebMethodConnection* connection);
    // Member 0 first.
    void DeleteProxies();
    // Fires the event at the proxy whose event it is; false when no proxy has that event.
    bool DispatchEvent(const String& name, const JsonObject* parameters) const;

""")
    for member in sorted(classes):
        name, getter, _ = classes[member]
        out.append(f"    {name}* Get{getter}() const {{ return {lower_first(getter)}_.get(); }}\n")
    out.append("\nprivate:\n")
    for member in sorted(classes):
        name, getter, _ = classes[member]
        out.append(f"    std::unique_ptr<{name}> {lower_first(getter)}_;\n")
    out.append("};\n\n} // namespace NexluminaBootStrapper\n")
    return "".join(out)


def source(classes):
    out = ["// Generated from schema/proxies/ by tools/generate_proxy_set.py: edit the schema, not this file.\n",
           "#include \"ProxySet.h\"\n\n#include \"proxies/ProxySet.h\"\n\n"]
    out.append("#include <iterator>\n#include <tuple>\n#include <type_traits>\n\n"
               "namespace NexluminaBootStrapper {\nnamespace {\n\n")
    out.append("// Member i is element i of the proxies' own list of the set.\n")
    for member in sorted(classes):
        out.append(f"static_assert(std::is_same_v<std::tuple_element_t<{member}, ProxySetClasses>, "
                   f"{classes[member][0]}>);\n")
    out.append("\nstruct Dispatch {\n    const char16_t* name;\n"
               "    void (*fire)(const ProxySet& proxies, const JsonObject* parameters);\n};\n\n")
    out.append("// The events of every class, class by class in member order.\nconst Dispatch dispatches[] = {\n")
    for member in sorted(classes):
        _, getter, events = classes[member]
        for event in events:
            out.append(f"    {{u\"{event}\", [](const ProxySet& proxies, const JsonObject* parameters) "
                       f"{{ proxies.Get{getter}()->Fire{event}(parameters); }}}},\n")
    out.append("};\n\n} // namespace\n\nProxySet::ProxySet() = default;\n\n")
    out.append("ProxySet::~ProxySet()\n{\n    DeleteProxies();\n}\n\n")
    out.append("void ProxySet::CreateProxies(WebMethodConnection* connection)\n{\n")
    for member in sorted(classes):
        name, getter, _ = classes[member]
        out.append(f"    {lower_first(getter)}_ = std::make_unique<{name}>(connection);\n")
    out.append("}\n\nvoid ProxySet::DeleteProxies()\n{\n")
    for member in sorted(classes):
        out.append(f"    {lower_first(classes[member][1])}_.reset();\n")
    out.append("""}

bool ProxySet::DispatchEvent(const String& name, const JsonObject* parameters) const
{
    for (const Dispatch& dispatch : dispatches) {
        if (name == String(dispatch.name)) {
            dispatch.fire(*this, parameters);
            return true;
        }
    }
    return false;
}

} // namespace NexluminaBootStrapper
""")
    return "".join(out)


def write(path, text):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("output", help="folder of ProxySet.h and ProxySet.cpp")
    parser.add_argument("--records-schema", nargs="+", required=True, help="the record schema files")
    parser.add_argument("schemas", nargs="+")
    options = parser.parse_args()
    try:
        classes = read(options.records_schema, options.schemas)
    except (generate_proxies.SchemaError, generate_records.SchemaError, OSError) as error:
        print(f"generate_proxy_set.py: {error}", file=sys.stderr)
        return 1
    os.makedirs(options.output, exist_ok=True)
    write(os.path.join(options.output, "ProxySet.h"), header(classes))
    write(os.path.join(options.output, "ProxySet.cpp"), source(classes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
