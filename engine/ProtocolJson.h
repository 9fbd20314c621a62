#pragma once

#include "engine/JSValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// The browser protocol's JSON, which keeps 64-bit integers, doubles and the order of members.
using Json = nlohmann::ordered_json;

// Readers that never throw: a missing member or one of another kind reads as the fallback.
const Json& Field(const Json& object, const char* name);
std::string StringField(const Json& object, const char* name);
int64_t IntField(const Json& object, const char* name, int64_t fallback = 0);
double NumberField(const Json& object, const char* name, double fallback = 0);
bool BoolField(const Json& object, const char* name, bool fallback = false);

// How deep script values nest: FromJson keeps values inside at most this many arrays and objects.
inline constexpr int kMostScriptValueDepth = 64;
// A protocol message holds a script value a few levels down.
inline constexpr int kMostMessageDepth = kMostScriptValueDepth + 8;

// Text of a message; text that is not UTF-8 is replaced, never thrown on.
std::string DumpJson(const Json& json);

// A JSON text as the parser reads it. The lexer takes tens of nanoseconds a byte, which would make a
// screencast frame or a page's long text cost a frame many times its share: each long string that
// needs no decoding (no escape, no control character, well-formed UTF-8) is taken as it stands,
// and the lexer reads only the rest. It takes one look at each byte, and holds views into the text.
class JsonReading {
public:
    // A string taken as it stands: its number among the text's strings, names included, and its
    // content.
    struct Taken {
        std::size_t index;
        std::string_view content;
    };

    explicit JsonReading(std::string_view text);

    // What the lexer reads: what parsing the text costs.
    std::size_t ParsedBytes() const { return lexed_.size(); }
    // Discarded (is_discarded()) when the text is not JSON or nests deeper than mostDepth arrays and
    // objects, which is found as the parser gets there, before it builds anything deeper.
    Json Parse(int mostDepth = kMostMessageDepth) const;

private:
    std::string ownLexed_;
    std::string_view lexed_;
    std::vector<Taken> taken_;
};

// JsonReading(text).Parse(mostDepth).
Json ParseJson(std::string_view text, int mostDepth = kMostMessageDepth);
// The JSON text with each string longer than `most` bytes cut to its first `most` bytes at most,
// never inside an escape or a character, so that what a page wrote is bounded before it is parsed.
// It takes one look at each byte; text that is not JSON stays so.
std::string CutJsonStrings(std::string_view text, std::size_t most);

// JSON of a script value: undefined and non-finite numbers become null, remote objects whatever
// remoteObject gives (null without it).
using RemoteObjectJson = std::function<Json(uint32_t remoteId)>;
Json ToJson(const JSValue& value, const RemoteObjectJson& remoteObject = {});

// Script value of JSON: integers that fit 32 bits are integers, other numbers doubles. Values
// inside more than kMostScriptValueDepth arrays and objects become undefined.
JSValue FromJson(const Json& json);

} // namespace NexluminaBootStrapper::Engine
