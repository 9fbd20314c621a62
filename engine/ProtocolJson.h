#pragma once

#include "engine/JSValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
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

// A JSON text as the parser reads it, whole or in parts as they arrive. The lexer takes tens of
// nanoseconds a byte, which would make a screencast frame or a page's long text cost a frame many
// times its share: each long string is taken aside as it comes, decoded here (its escapes and
// characters checked as the lexer would), and the lexer reads only the rest. So what a part costs is
// in its own length, and a text read across frames costs each frame what it read of it.
class JsonReading {
public:
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    // Once what the lexer would read passes mostParsedBytes, nothing more is kept of the text.
    explicit JsonReading(std::size_t mostParsedBytes = unbounded) : mostParsed_(mostParsedBytes) {}
    JsonReading(std::string_view text, std::size_t mostParsedBytes = unbounded);

    // The next part of the text.
    void Append(std::string_view part);
    // Each string taken aside from now on keeps at most its first `most` bytes, ending on a whole
    // character.
    void CutStrings(std::size_t most) { cut_ = most; }
    // What the lexer reads: what parsing the text costs; above the bound once it has been passed.
    std::size_t ParsedBytes() const { return lexed_.size(); }
    // Discarded (is_discarded()) when the text is not JSON, was not read within its bound, or nests
    // deeper than mostDepth arrays and objects, which is found as the parser gets there, before it
    // builds anything deeper.
    Json Parse(int mostDepth = kMostMessageDepth) const;
    // The same, moving the strings taken aside into the value.
    Json Take(int mostDepth = kMostMessageDepth);

    // A string taken aside: its number among the text's strings, names included, and its content.
    struct Taken {
        std::size_t index;
        std::string content;
    };

private:
    enum class Where {
        Outside,
        // In a string that is not long enough to take aside yet.
        Short,
        // In a string taken aside.
        Long,
    };
    // Where the decoding of a long string stands: between characters, or inside an escape or a
    // character.
    enum class Decoding { Plain, Backslash, Unit, LowBackslash, LowU, LowUnit, Utf8 };

    std::string_view AppendShort(std::string_view part);
    std::string_view AppendLong(std::string_view part);
    void BeginLong();
    void EndLong();
    class Output;
    void Step(unsigned char byte, Output& out);
    void StepUnit(unsigned char byte, Output& out);
    void AppendStructure(std::string_view bytes);
    bool Stopped() const { return malformed_ || lexed_.size() > mostParsed_; }

    std::size_t mostParsed_;
    std::size_t cut_ = unbounded;
    std::string lexed_;
    std::vector<Taken> taken_;
    // Where what is decoded past a string's cut goes.
    std::string scratch_;
    // The strings begun so far.
    std::size_t strings_ = 0;
    Where where_ = Where::Outside;
    std::string short_;
    bool shortEscape_ = false;
    Decoding decoding_ = Decoding::Plain;
    int digits_ = 0;
    char32_t unit_ = 0;
    char32_t high_ = 0;
    int utf8Left_ = 0;
    unsigned char utf8Low_ = 0x80;
    unsigned char utf8High_ = 0xBF;
    // A string that the lexer would refuse: so is the text.
    bool malformed_ = false;
};

// JsonReading(text, mostParsedBytes).Take(mostDepth).
Json ParseJson(std::string_view text, int mostDepth = kMostMessageDepth,
               std::size_t mostParsedBytes = JsonReading::unbounded);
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
