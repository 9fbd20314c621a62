#!/usr/bin/env python3
"""Generates the record classes from the schema (see schema/README.md).

Every record class is thin glue over the hand-written per-kind templates of records/: the
generated code lists the fields in key order (VisitFields) and spells out the signatures that
depend on them (the constructor from values, Set, Clone); everything a field kind does lives in
the templates.

    generate_records.py [--records DIR [--events NAME]] [--cases DIR --cases-index NAME]
                        [--include-prefix P] SCHEMA...

--records writes <Topic>.h and <Topic>.cpp per schema file into DIR; with --events also NAME.cpp,
the table of the event records in lookup order (EventNames() of records/EventPayload.h). --cases
writes the test table of every class, <Topic>Cases.cpp per schema file and NAME.cpp, which defines
the function NAME() that returns all of them. Without either it only checks the schema. An
inconsistent schema is refused with file:line: message, and nothing is written.
"""

import argparse
import os
import re
import sys

NS = "::NexluminaBootStrapper::"

# The kinds that name no other type: C++ type, parameter type, default binary length, default
# JSON text.
SCALARS = {
    "String": (NS + "String", "const " + NS + "String&", 2, '""'),
    "int32": ("int32_t", "int32_t", 4, "0"),
    "bool": ("bool", "bool", 1, "false"),
    "float": ("float", "float", 4, "0.000000"),
    "int64": ("int64_t", "int64_t", 8, "0"),
    "Uuid": (NS + "Uuid", "const " + NS + "Uuid&", 17,
             '{ "Shard" : 0 , "Id" : "00000000000000000000000000000000" }'),
    "DateTime": (NS + "DateTime", "const " + NS + "DateTime&", 8, '"\\/Date(0)\\/"'),
    "JsonObject": (NS + "JsonObject*", "const " + NS + "JsonObject*", 0, "{  }"),
}
# A JsonObject field reads as an object in the binary form: an empty one is its 2-byte count.
EMPTY_OBJECT_BYTES = 2
LIST_COUNT_BYTES = 2
ENUM_BYTES = 1

# The classes of the platform whose Clone returns the copy by value; every other record clones onto the
# heap. The schema states each record's form, and a form that differs from this table is refused.
BY_VALUE_CLONES = frozenset({
    "ChatMessage", "PartyChatMessage", "HasExternalAccountResult", "FriendGameSessionChange",
    "FriendPlayingGame", "FriendRequestInfo", "FriendRequestRemoved", "FriendRequestSent",
    "GameItemAddedToTradingBox", "ReachedMaximumItemsLimit", "UserRequestedSendingItemToGame",
    "PlayerMatchScore", "TeamMatchScore", "GameSettings", "SuspendedGameUserInfo", "UpdateGameSettings",
    "GameSessionFilterSettings", "AcceptGameSessionInvetationFailure", "GameSessionInvitation",
    "GameSessionInvitationAnswered", "GameSessionInvitationRemoved", "GameSessionPartyInvitation",
    "GameSessionPartyInvitationAnswered", "GameSessionPublicizeNotification", "GameSessionReady",
    "GameSessionReadyNotification", "GameSessionRequestNotification", "GameSessionRequsetToggleOverlay",
    "GameSessionStatusChanged", "GameSessionUpdateFiltersNotification", "GameSessionUserReady",
    "GameVersionIsObsoleteOrNotAvailable", "JoinAvailableGameSession", "LastJoinedGameSessionDeleted",
    "MatchMakingFailure", "NoSessionForJoinRequest", "PartyPulledResposeEvent", "PartyRequestEvent",
    "PartyRequestReadyEvent", "QuickMatchTrialNotification", "RejoinedLastGameSession",
    "ReJoinLastGameSessionAvailable", "ReJoinLastGameSessionFailure", "ReJoinLastGameSessionNotAvailable",
    "ServerQueuedNotification", "SessionRankRangeNotification", "GameSessionTypeFilterSettings",
    "GameSessionTypeFilterValueSettings", "GameSessionTypeRankRangeSettings", "GameSessionUserJoiningData",
    "GameSessionUserJoined", "GameSessionUserLeft", "GameVersion", "GameVersionData", "UploadResults",
    "ForceRelaunchClientNotification", "ImmediateMessageExpiredNotification", "ImmediateMessageNotification",
    "LeaderboardSettings", "MessageNotification", "RegisterListenerResult", "RequestEventsServerResult",
    "AddToPartyFailure", "PartyReachedMaximumLimit", "PartyRemovedNotification", "PartyRequestReceived",
    "PartyRequestRemoved", "PartyRequestSent", "PartyUserAddedNotification", "PartyUserRemovedNotification",
    "PlaylistParameterSettings", "PlaylistSettings", "RedeemCodeEvent", "RedeemCodeProccesedEvent",
    "ReportNotification", "TeamInfoSettings", "TestUserCommandNotification", "GameAchievementNotification",
    "GamerNameUpdated", "FailureNotification", "UserStatusNotification", "UserShowNotificationOptionSettings",
    "AddCurrency", "BuyCurrency", "BuyPackById", "ConfirmSpendCurrency", "CreditUpdate", "CurrencyIncrease",
    "CurrencySent", "CurrencyUpdate", "SpendCurrency", "SteamOnlyItemPurchased", "SwapCurrency",
    "ThirdPartyBillingRequested", "TransactionFailed", "TransactionSuccess",
})

# Members of every record, and the template parameters of VisitFields: a key may not take their
# names.
PATTERN_MEMBERS = {
    "Reset", "Set", "Deserialize", "FromJsonObject", "FromJsonMember", "Clone", "ToJsonObject",
    "ToJsonString", "GetTypeName", "ToTypedString", "VisitFields", "Self", "Visitor", "MinimumBinaryLength",
}
CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend
goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private
protected public register reinterpret_cast requires return short signed sizeof static static_assert
static_cast struct switch template this thread_local throw true try typedef typeid typename union
unsigned using virtual void volatile wchar_t while xor xor_eq
""".split())
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class SchemaError(Exception):
    def __init__(self, where, message):
        super().__init__(f"{where}: {message}")


class Kind:
    """One field kind: shape is scalar, enum, record, pointer or list; name the scalar kind, enum,
    record or list element."""

    def __init__(self, shape, name):
        self.shape = shape
        self.name = name

    def __str__(self):
        return {"scalar": self.name, "enum": "enum " + self.name, "record": self.name,
                "pointer": self.name + "*", "list": "list of " + self.name}[self.shape]

    def names_record(self):
        return self.shape in ("record", "pointer") or (self.shape == "list" and self.name not in SCALARS)


class Field:
    def __init__(self, key, kind, where):
        self.key = key
        self.kind = kind
        self.where = where


class Record:
    def __init__(self, name, clone, assign, binary, web_object, where, topic):
        self.name = name
        self.clone = clone
        self.assign = assign
        self.binary = binary
        # The web object whose event this record is; None for a record that is no event.
        self.web_object = web_object
        self.where = where
        self.topic = topic
        self.fields = []


class Topic:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.enums = []
        self.records = []
        # Enum names and records in the order of the file.
        self.declarations = []


def parse_kind(words, where):
    if len(words) == 1 and words[0] in SCALARS:
        return Kind("scalar", words[0])
    if len(words) == 2 and words[0] == "enum":
        return Kind("enum", words[1])
    if len(words) == 3 and words[:2] == ["list", "of"]:
        return Kind("list", words[2])
    if len(words) == 1 and words[0].endswith("*"):
        return Kind("pointer", words[0][:-1])
    if len(words) == 1:
        return Kind("record", words[0])
    raise SchemaError(where, "unknown kind " + repr(" ".join(words)))


def parse_record_header(words, where, topic):
    if len(words) < 2:
        raise SchemaError(where, "a record needs a name")
    name, options = words[1], words[2:]
    clone = None
    assign = False
    binary = None
    web_object = None
    i = 0
    while i < len(options):
        option = options[i]
        if option == "clone" and i + 1 < len(options) and options[i + 1] in ("heap", "value"):
            clone = options[i + 1]
            i += 2
        elif option == "assign":
            assign = True
            i += 1
        elif option == "binary" and i + 1 < len(options) and options[i + 1].isdigit():
            binary = int(options[i + 1])
            i += 2
        elif option == "event" and i + 1 < len(options) and IDENTIFIER.match(options[i + 1]):
            web_object = options[i + 1]
            i += 2
        else:
            raise SchemaError(where, "unknown record option " + repr(option))
    if clone is None:
        raise SchemaError(where, f"record {name} needs its Clone form: clone heap or clone value")
    return Record(name, clone, assign, binary, web_object, where, topic)


def schema_lines(path):
    """Each line of a schema file that holds more than a comment: its file:line and its text
    without the comment."""
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            text = line.split("#", 1)[0].rstrip()
            if text.strip():
                yield f"{path}:{number}", text


def parse_topic(path):
    topic = Topic(path)
    record = None
    for where, text in schema_lines(path):
        words = text.split()
        if not text[0].isspace():
            record = None
            if words[0] == "enum" and len(words) == 2:
                topic.enums.append((words[1], where))
                topic.declarations.append((words[1], where))
            elif words[0] == "record":
                record = parse_record_header(words, where, topic)
                topic.records.append(record)
                topic.declarations.append(record)
            else:
                raise SchemaError(where, "expected 'enum <Name>' or 'record <Name> ...'")
        elif record is None:
            raise SchemaError(where, "a field outside a record")
        elif len(words) < 2:
            raise SchemaError(where, f"field {words[0]} needs a kind")
        else:
            record.fields.append(Field(words[0], parse_kind(words[1:], where), where))
    return topic


class Schema:
    """All topics, checked as a whole."""

    def __init__(self, topics):
        self.topics = topics
        self.records = {}
        self.enums = {}
        for topic in topics:
            for declaration in topic.declarations:
                if isinstance(declaration, Record):
                    self.declare(declaration.name, declaration.where)
                    self.records[declaration.name] = declaration
                else:
                    self.declare(*declaration)
                    self.enums[declaration[0]] = topic
        for topic in topics:
            for record in topic.records:
                self.check_record(record)
        for topic in topics:
            for record in topic.records:
                self.check_no_cycle(record, [])
        self.check_topic_order()
        self.check_event_names()
        for topic in topics:
            for record in topic.records:
                if record.binary is not None and record.binary != self.binary_length(record, False):
                    raise SchemaError(record.where,
                                      f"record {record.name} states {record.binary} bytes of binary form, "
                                      f"its fields give {self.binary_length(record, False)}")

    def declare(self, name, where):
        if not IDENTIFIER.match(name) or name in CPP_KEYWORDS:
            raise SchemaError(where, f"{name!r} is no C++ name")
        if name in SCALARS or name in self.records or name in self.enums:
            raise SchemaError(where, f"{name} is declared twice")

    def check_record(self, record):
        if not record.fields:
            raise SchemaError(record.where, f"record {record.name} has no fields")
        platform_form = "value" if record.name in BY_VALUE_CLONES else "heap"
        if record.clone != platform_form:
            raise SchemaError(record.where, f"record {record.name} states clone {record.clone}, but the "
                                            f"platform's {record.name} clones "
                                            + ("by value" if platform_form == "value" else "onto the heap"))
        seen = {}
        for field in record.fields:
            key = field.key
            if not IDENTIFIER.match(key) or key in CPP_KEYWORDS:
                raise SchemaError(field.where, f"key {key!r} is no C++ member name")
            if key == record.name or key in PATTERN_MEMBERS:
                raise SchemaError(field.where, f"key {key} would hide a member of {record.name}")
            if key.lower() in seen:
                raise SchemaError(field.where, f"duplicate key {key} in {record.name} "
                                               f"(keys are matched ignoring case; first at {seen[key.lower()]})")
            seen[key.lower()] = field.where
            self.check_kind(record, field)
        if len(record.fields) == 1 and str(record.fields[0].kind) == "JsonObject":
            raise SchemaError(record.fields[0].where,
                              f"record {record.name} of one JsonObject field: its constructor from values "
                              "would be its constructor from a JsonObject")

    def check_kind(self, record, field):
        kind = field.kind
        if kind.shape == "scalar":
            return
        if kind.shape == "enum":
            if kind.name not in self.enums:
                raise SchemaError(field.where, f"unknown enum type {kind.name}")
            return
        if kind.shape == "list" and kind.name in ("String", "JsonObject"):
            return
        nested = self.records.get(kind.name)
        if nested is None:
            raise SchemaError(field.where, f"unknown kind or type {kind}")
        if kind.shape in ("pointer", "list") and nested.clone != "heap":
            raise SchemaError(field.where,
                              f"{kind}: {nested.name} clones by value, but a pointer field or record list "
                              "holds records whose Clone is a new heap record")
        if kind.shape == "record" and not nested.assign:
            raise SchemaError(field.where,
                              f"{nested.name} is held by value in {record.name} but has no copy assignment "
                              "(add 'assign' to its record line)")

    def nested(self, record):
        return [self.records[field.kind.name] for field in record.fields if field.kind.names_record()]

    def check_no_cycle(self, record, path):
        if record.name in path:
            cycle = " -> ".join(path[path.index(record.name):] + [record.name])
            raise SchemaError(record.where, f"record {record.name} contains itself ({cycle}): "
                                            "outside input would choose the nesting depth")
        for nested in self.nested(record):
            self.check_no_cycle(nested, path + [record.name])

    def topic_needs(self, topic):
        """The other topics whose records or enums this topic's fields name."""
        needs = []
        for record in topic.records:
            for field in record.fields:
                kind = field.kind
                owner = None
                if kind.shape == "enum":
                    owner = self.enums[kind.name]
                elif kind.names_record():
                    owner = self.records[kind.name].topic
                if owner is not None and owner is not topic and owner not in needs:
                    needs.append(owner)
        return needs

    def check_topic_order(self):
        def visit(topic, path):
            if topic in path:
                names = " -> ".join(t.name for t in path[path.index(topic):] + [topic])
                raise SchemaError(topic.path, f"topics name each other's records ({names}): "
                                              "their headers would include each other")
            for needed in self.topic_needs(topic):
                visit(needed, path + [topic])

        for topic in self.topics:
            visit(topic, [])

    def check_event_names(self):
        seen = {}
        for record in self.events():
            if record.name.lower() in seen:
                raise SchemaError(record.where, f"event {record.name} differs from the event "
                                                f"{seen[record.name.lower()]} only in case: event names are "
                                                "looked up ignoring case")
            seen[record.name.lower()] = record.name

    def events(self):
        """The event records in lookup order: by web object, then by name, ignoring case."""
        events = [record for topic in self.topics for record in topic.records if record.web_object]
        return sorted(events, key=lambda record: (record.web_object.lower(), record.name.lower()))

    def binary_length(self, record, with_objects):
        """The default record's binary length; with_objects counts its empty JsonObjects."""
        total = 0
        for field in record.fields:
            kind = field.kind
            if kind.shape == "scalar":
                total += EMPTY_OBJECT_BYTES if kind.name == "JsonObject" and with_objects else SCALARS[kind.name][2]
            elif kind.shape == "enum":
                total += ENUM_BYTES
            elif kind.shape == "list":
                total += LIST_COUNT_BYTES
            else:
                total += self.binary_length(self.records[kind.name], with_objects)
        return total

    def default_json(self, record):
        """The JSON text of the default record, as ToJsonString writes it."""
        members = []
        for field in record.fields:
            kind = field.kind
            if kind.shape == "scalar":
                value = SCALARS[kind.name][3]
            elif kind.shape == "enum":
                value = "0"
            elif kind.shape == "list":
                value = "[]"
            elif kind.shape == "pointer":
                value = "{  }"
            else:
                value = self.default_json(self.records[kind.name])
            members.append(f'"{field.key}" : {value}')
        return "{ " + " , ".join(members) + " }"

    def ordered_records(self, topic):
        """The topic's records, each after the records it holds by value."""
        ordered = []

        def place(record):
            if record in ordered:
                return
            for field in record.fields:
                nested = self.records.get(field.kind.name)
                if field.kind.shape == "record" and nested.topic is topic:
                    place(nested)
            ordered.append(record)

        for record in topic.records:
            place(record)
        return ordered


def cpp_type(kind):
    if kind.shape == "scalar":
        return SCALARS[kind.name][0]
    if kind.shape in ("enum", "record"):
        return NS + kind.name
    if kind.shape == "pointer":
        return NS + kind.name + "*"
    element = SCALARS[kind.name][0] if kind.name in SCALARS else NS + kind.name + "*"
    return f"{NS}Array<{element}>"


def parameter_type(kind):
    if kind.shape == "scalar":
        return SCALARS[kind.name][1]
    if kind.shape == "enum":
        return NS + kind.name
    if kind.shape == "record":
        return f"const {NS}{kind.name}&"
    if kind.shape == "pointer":
        return f"const {NS}{kind.name}*"
    return f"const {cpp_type(kind)}&"


def initializer(kind):
    if kind.shape == "scalar":
        return {"int32": " = 0", "bool": " = false", "float": " = 0.0f", "int64": " = 0",
                "JsonObject": " = nullptr"}.get(kind.name, "")
    if kind.shape == "enum":
        return "{}"
    if kind.shape == "pointer":
        return " = nullptr"
    return ""


def cpp_literal(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def banner(topic):
    source = os.path.relpath(os.path.abspath(topic.path), ROOT).replace(os.sep, "/")
    return f"// Generated from {source} by tools/generate_records.py: edit the schema, not this file.\n"


def parameters(record, indent):
    lines = [f"{parameter_type(field.kind)} {field.key}" for field in record.fields]
    return (",\n" + indent).join(lines)


def arguments(record, prefix="", indent=""):
    """The fields as arguments; one a line, after indent, when they make a long line."""
    names = [prefix + field.key for field in record.fields]
    text = ", ".join(names)
    return text if len(text) + len(indent) < 100 else (",\n" + indent).join(names)


def header(schema, topic, prefix):
    out = [banner(topic), "#pragma once\n\n"]
    includes = ["base/Array.h", "base/Relocatable.h", "base/String.h", "json/DateTime.h",
                "json/JsonObjectSerializable.h", "json/Uuid.h"]
    includes += [f"{prefix}/{needed.name}.h" for needed in schema.topic_needs(topic)]
    out += [f'#include "{name}"\n' for name in sorted(includes)]
    out.append("\n#include <cstdint>\n\nnamespace NexluminaBootStrapper {\n\nclass JsonMember;\nclass JsonObject;\n")
    out += [f"class {record.name};\n" for record in topic.records]
    if topic.enums:
        out.append("\n// Enumerations of the web service: the records carry its numbers unchanged and name none.\n")
        out += [f"enum class {name} : int32_t {{}};\n" for name, _ in topic.enums]
    for record in schema.ordered_records(topic):
        out.append(class_declaration(schema, record))
    out.append("\n} // namespace NexluminaBootStrapper\n")
    return "".join(out)


def clone_type(record):
    return f"{record.name}*" if record.clone == "heap" else record.name


def class_declaration(schema, record):
    name = record.name
    minimum = schema.binary_length(record, True)
    if record.assign:
        assignment = f"    // A deep copy, like Set from the other record's fields.\n    {name}& operator=(const {name}& other);\n"
    else:
        assignment = f"    {name}& operator=(const {name}&) = delete;\n"
    fields = "".join(f"    {cpp_type(field.kind)} {field.key}{initializer(field.kind)};\n" for field in record.fields)
    visits = "\n        && ".join(f"visit(u\"{field.key}\", self.{field.key})" for field in record.fields)
    return f"""
class {name} : public {NS}JsonObjectSerializable {{
public:
    {name}() = default;
    explicit {name}({parameters(record, " " * (len(name) + 14))});
    explicit {name}(const {NS}JsonObject* object);
    explicit {name}(const {NS}JsonMember* member);
    {name}(const {name}& other);
{assignment}    ~{name}() override;

    void Reset();
    void Set({parameters(record, " " * 13)});
    bool Deserialize(const uint8_t* payload, uint32_t size, uint32_t& offset) override;
    void FromJsonObject(const {NS}JsonObject* object);
    void FromJsonMember(const {NS}JsonMember* member);
    {clone_type(record)} Clone() const;
    {NS}JsonObject* ToJsonObject() const override;
    {NS}String ToJsonString() const override;
    {NS}String GetTypeName() const override;

    // The length of the shortest binary form: the default record's.
    static constexpr uint32_t MinimumBinaryLength = {minimum};

    // The fields with their keys, in key order: every operation above is a visit of this list.
    template <class Self, class Visitor>
    static bool VisitFields(Self& self, const Visitor& visit);

{fields}}};

template <class Self, class Visitor>
bool {name}::VisitFields(Self& self, const Visitor& visit)
{{
    return {visits};
}}

// Records hold no pointer into themselves.
template <>
inline constexpr bool IsRelocatable<{name}> = true;
"""


def source(schema, topic, prefix):
    out = [banner(topic), f'#include "{prefix}/{topic.name}.h"\n\n']
    out += [f'#include "records/{name}.h"\n' for name in
            ("RecordBinaryReader", "RecordFieldAssignment", "RecordFieldResetter", "RecordJsonReader",
             "RecordJsonWriter")]
    out.append("\nnamespace NexluminaBootStrapper {\n")
    for record in schema.ordered_records(topic):
        out.append(class_definition(record))
    out.append("\n} // namespace NexluminaBootStrapper\n")
    return "".join(out)


def class_definition(record):
    name = record.name
    assignments = "\n".join(f"    {NS}AssignField(this->{field.key}, {field.key});" for field in record.fields)
    call = f"new {name}(" if record.clone == "heap" else f"{name}("
    clone = (f"{clone_type(record)} {name}::Clone() const\n{{\n"
             f"    return {call}{arguments(record, indent=' ' * (11 + len(call)))});\n}}\n")
    assignment = ""
    if record.assign:
        assignment = f"""
{name}& {name}::operator=(const {name}& other)
{{
    {NS}JsonObjectSerializable::operator=(other);
    Set({arguments(record, "other.", " " * 8)});
    return *this;
}}
"""
    return f"""
{name}::{name}({parameters(record, " " * (len(name) * 2 + 3))})
{{
    Set({arguments(record, indent=" " * 8)});
}}

{name}::{name}(const {NS}JsonObject* object)
{{
    FromJsonObject(object);
}}

{name}::{name}(const {NS}JsonMember* member)
{{
    FromJsonMember(member);
}}

{name}::{name}(const {name}& other) : {NS}JsonObjectSerializable(other)
{{
    Set({arguments(record, "other.", " " * 8)});
}}
{assignment}
{name}::~{name}()
{{
    Reset();
}}

void {name}::Reset()
{{
    VisitFields(*this, {NS}RecordFieldResetter());
}}

void {name}::Set({parameters(record, " " * (len(name) + 11))})
{{
{assignments}
}}

bool {name}::Deserialize(const uint8_t* payload, uint32_t size, uint32_t& offset)
{{
    return VisitFields(*this, {NS}RecordBinaryReader(payload, size, offset));
}}

void {name}::FromJsonObject(const {NS}JsonObject* object)
{{
    {NS}ReadRecordFields(*this, object);
}}

void {name}::FromJsonMember(const {NS}JsonMember* member)
{{
    FromJsonObject({NS}ObjectOfMember(member));
}}

{clone}
{NS}JsonObject* {name}::ToJsonObject() const
{{
    return {NS}WriteRecordFields(*this);
}}

{NS}String {name}::ToJsonString() const
{{
    return {NS}TakeJsonText(ToJsonObject());
}}

{NS}String {name}::GetTypeName() const
{{
    return {NS}String(u"{name}");
}}
"""


def event_table(schema, prefix):
    events = schema.events()
    topics = []
    for record in events:
        if record.topic not in topics:
            topics.append(record.topic)
    out = ["// Generated from schema/ by tools/generate_records.py: edit the schema, not this file.\n",
           '#include "records/EventPayload.h"\n']
    out += [f'#include "{prefix}/{topic.name}.h"\n' for topic in sorted(topics, key=lambda t: t.name)]
    out.append("\nnamespace NexluminaBootStrapper {\nnamespace {\n\n"
               "// The platform's events in lookup order: by web object, then by name.\n"
               f"constexpr EventName eventNames[{len(events)}] = {{\n")
    out += [f'    {{u"{record.name}", &DecodeEvent<{record.name}>}}, // "{record.web_object}"\n' for record in events]
    out.append("};\n\n} // namespace\n\nstd::span<const EventName> EventNames()\n{\n    return eventNames;\n}\n\n"
               "} // namespace NexluminaBootStrapper\n")
    return "".join(out)


def cases(schema, topic, prefix):
    out = [banner(topic), f'#include "{prefix}/{topic.name}.h"\n#include "tests/records/RecordCase.h"\n\n',
           "namespace NexluminaBootStrapper::Testing {\n\n",
           f"std::vector<RecordCase> {topic.name}Cases()\n{{\n    return {{\n"]
    for record in topic.records:
        members = schema.default_json(record)
        literal = cpp_literal(members)
        out.append(f'        MakeRecordCase<{record.name}>("{record.name}", CloneForm::{record.clone.capitalize()}, '
                   f'{schema.binary_length(record, True)},\n                                  {literal}),\n')
    out.append("    };\n}\n\n} // namespace NexluminaBootStrapper::Testing\n")
    return "".join(out)


def cases_index(topics, name):
    out = ["// Generated by tools/generate_records.py: every record class of the schema, for the tests.\n",
           '#include "tests/records/RecordCase.h"\n\n#include <vector>\n\n',
           "namespace NexluminaBootStrapper::Testing {\n\n"]
    out += [f"std::vector<RecordCase> {topic.name}Cases();\n" for topic in topics]
    out.append(f"\nstd::vector<RecordCase> {name}()\n{{\n    std::vector<RecordCase> all;\n")
    for topic in topics:
        out.append(f"    for (RecordCase& c : {topic.name}Cases()) {{\n        all.push_back(std::move(c));\n    }}\n")
    out.append("    return all;\n}\n\n} // namespace NexluminaBootStrapper::Testing\n")
    return "".join(out)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--records", help="folder of the generated headers and sources")
    parser.add_argument("--events", help="file name (without .cpp) of the event table, written beside the records")
    parser.add_argument("--cases", help="folder of the generated test tables")
    parser.add_argument("--cases-index", default="RecordCases", help="function that returns every test case")
    parser.add_argument("--include-prefix", default="records", help="include folder of the generated headers")
    parser.add_argument("schemas", nargs="+")
    options = parser.parse_args()
    try:
        schema = Schema([parse_topic(path) for path in options.schemas])
    except (SchemaError, OSError) as error:
        print(f"generate_records.py: {error}", file=sys.stderr)
        return 1
    if options.events and not schema.events():
        print("generate_records.py: --events: the schema declares no event", file=sys.stderr)
        return 1
    for topic in schema.topics:
        if options.records:
            write(os.path.join(options.records, topic.name + ".h"), header(schema, topic, options.include_prefix))
            write(os.path.join(options.records, topic.name + ".cpp"), source(schema, topic, options.include_prefix))
        if options.cases:
            write(os.path.join(options.cases, topic.name + "Cases.cpp"), cases(schema, topic, options.include_prefix))
    if options.records and options.events:
        write(os.path.join(options.records, options.events + ".cpp"), event_table(schema, options.include_prefix))
    if options.cases:
        write(os.path.join(options.cases, options.cases_index + ".cpp"), cases_index(schema.topics, options.cases_index))
    return 0


if __name__ == "__main__":
    sys.exit(main())
