// libFuzzer target: the browser's protocol messages as the launcher reads them. The input goes
// through a real pipe to the framing, which must hand over exactly the texts that its NULs end, but
// for those that their head gives a smaller bound and that pass it, which it skips; each
// text is parsed, with its long plain strings taken as they stand, into the library's own value
// (refused only where it nests too deep), made script values, and its long strings cut. The cut
// never cuts again, and leaves JSON JSON of the same shape, each string a start of its own, no longer
// than the bound.
#include "engine/DevToolsPipe.h"
#include "engine/ProtocolJson.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Engine;
using NexluminaBootStrapper::Testing::Check;

namespace {

// Takes what has come through the framing, in reads of ever other bounds, none of which it may
// pass; false once the pipe is closed.
bool Take(DevToolsPipe& framing, std::vector<std::string>& messages, std::vector<DevToolsPipe::SkippedMessage>& skipped,
          std::size_t& turn)
{
    constexpr std::size_t bounds[] = {1, 3, 4096, std::size_t(1) << 20};
    while (true) {
        const std::size_t most = bounds[turn++ % std::size(bounds)];
        const std::size_t before = framing.BytesRead();
        std::string message;
        DevToolsPipe::SkippedMessage skip;
        const DevToolsPipe::Arrival arrival = framing.Next(message, skip, most);
        Check(framing.BytesRead() - before <= most, "the framing read more than it was given");
        switch (arrival) {
        case DevToolsPipe::Arrival::Message:
            messages.push_back(std::move(message));
            break;
        case DevToolsPipe::Arrival::Skipped:
            skipped.push_back(std::move(skip));
            break;
        case DevToolsPipe::Arrival::Nothing:
            if (framing.BytesRead() == before) {
                return true;
            }
            break;
        case DevToolsPipe::Arrival::Closed:
            return false;
        }
    }
}

// A bound of its own for the messages that begin with this byte, so that the judging of a head
// is tried wherever the reads split it.
constexpr char kBoundedLead = 'b';
constexpr std::size_t kLeadBound = 2 * DevToolsPipe::skippedHeadBytes;

// What the framing hands over for the text, through a pipe in both directions at once: what the
// pipe takes is written, what has come is read.
struct Framing {
    std::vector<std::string> messages;
    std::vector<DevToolsPipe::SkippedMessage> skipped;
};
Framing Framed(std::string_view text)
{
    int ends[2];
    Check(pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0, "no pipe");
    DevToolsPipe framing(ends[0], -1, [](std::string_view head) {
        return head.starts_with(kBoundedLead) ? kLeadBound : DevToolsPipe::mostMessageBytes;
    });
    Framing framed;
    std::size_t turn = 0;
    while (!text.empty()) {
        const ssize_t written = write(ends[1], text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        Check(Take(framing, framed.messages, framed.skipped, turn), "the pipe closed early");
    }
    close(ends[1]);
    Check(!Take(framing, framed.messages, framed.skipped, turn), "the closed pipe reads as open");
    close(ends[0]);
    return framed;
}

// The library's ordered object, its names found in an index instead of by a look at every member
// before them: the reference parse of an object of many names would otherwise cost their square.
template <class Key, class T, class Less = std::less<Key>, class Allocator = std::allocator<std::pair<const Key, T>>>
struct IndexedObject : nlohmann::ordered_map<Key, T, Less, Allocator> {
    using Base = nlohmann::ordered_map<Key, T, Less, Allocator>;
    using Base::Base;

    // A name met again keeps its place; the parser then sets its value.
    std::pair<typename Base::iterator, bool> emplace(const Key& key, T&& value)
    {
        const auto [at, added] = index_.try_emplace(key, this->size());
        if (added) {
            this->Base::Container::emplace_back(key, std::move(value));
        }
        return {this->begin() + static_cast<std::ptrdiff_t>(at->second), added};
    }
    T& operator[](const Key& key) { return emplace(key, T{}).first->second; }

private:
    std::unordered_map<Key, std::size_t> index_;
};
using ReferenceJson = nlohmann::basic_json<IndexedObject>;

// How many arrays and objects the deepest value lies in.
template <class Value>
int Depth(const Value& json)
{
    int deepest = 0;
    std::vector<std::pair<const Value*, int>> pending{{&json, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->is_array() || value->is_object()) {
            deepest = std::max(deepest, depth + 1);
            for (const Value& inner : *value) {
                pending.emplace_back(&inner, depth + 1);
            }
        }
    }
    return deepest;
}

// A scalar of the reference as a value of ours, so that the two compare as the library compares.
std::optional<Json> Scalar(const ReferenceJson& value)
{
    switch (value.type()) {
    case ReferenceJson::value_t::null:
        return Json(nullptr);
    case ReferenceJson::value_t::boolean:
        return Json(value.get<bool>());
    case ReferenceJson::value_t::number_integer:
        return Json(value.get<Json::number_integer_t>());
    case ReferenceJson::value_t::number_unsigned:
        return Json(value.get<Json::number_unsigned_t>());
    case ReferenceJson::value_t::number_float:
        return Json(value.get<Json::number_float_t>());
    case ReferenceJson::value_t::string:
        return Json(value.get_ref<const std::string&>());
    default:
        return std::nullopt;
    }
}

// The same values, members in the same order, a node at a time.
bool SameValue(const Json& ours, const ReferenceJson& reference)
{
    std::vector<std::pair<const Json*, const ReferenceJson*>> pending{{&ours, &reference}};
    while (!pending.empty()) {
        const auto [mine, theirs] = pending.back();
        pending.pop_back();
        if (theirs->is_object() || theirs->is_array()) {
            if (mine->is_object() != theirs->is_object() || mine->is_array() != theirs->is_array() ||
                mine->size() != theirs->size()) {
                return false;
            }
            auto t = theirs->begin();
            for (auto m = mine->begin(); m != mine->end(); ++m, ++t) {
                if (theirs->is_object() && m.key() != t.key()) {
                    return false;
                }
                pending.emplace_back(&*m, &*t);
            }
        } else if (const std::optional<Json> scalar = Scalar(*theirs); !scalar || *mine != *scalar) {
            return false;
        }
    }
    return true;
}

// Parsed as the library's own parser does, but refused past the depth that script values keep.
void CheckParse(std::string_view text, const Json& parsed)
{
    const ReferenceJson library = ReferenceJson::parse(text.begin(), text.end(), nullptr, false);
    if (library.is_discarded()) {
        Check(parsed.is_discarded(), "text that is not JSON was parsed");
    } else if (Depth(library) > kMostMessageDepth) {
        Check(parsed.is_discarded(), "a value nested too deep was parsed");
    } else {
        Check(SameValue(parsed, library), "the value differs from the library's");
    }
}

// Both are JSON of one shape: the cut's strings are starts of the text's, `most` bytes at most. An
// object may have fewer members, where cut names come out the same.
void CheckCutShape(const Json& text, const Json& cut, std::size_t most)
{
    std::vector<std::pair<const Json*, const Json*>> pending{{&text, &cut}};
    while (!pending.empty()) {
        const auto [whole, part] = pending.back();
        pending.pop_back();
        Check(whole->type() == part->type(), "the cut changed a value's type");
        if (whole->is_string()) {
            const auto& full = whole->get_ref<const std::string&>();
            const auto& start = part->get_ref<const std::string&>();
            Check(start.size() <= most && full.starts_with(start), "a cut string is not a short start of its own");
        } else if (whole->is_array() || (whole->is_object() && whole->size() == part->size())) {
            Check(whole->size() == part->size(), "the cut changed a list's length");
            for (auto w = whole->begin(), p = part->begin(); w != whole->end(); ++w, ++p) {
                pending.emplace_back(&*w, &*p);
            }
        } else if (whole->is_object()) {
            Check(part->size() < whole->size(), "the cut made members");
        } else {
            Check(*whole == *part, "the cut changed a value");
        }
    }
}

// Each message is parsed on its own, so its checks find nothing more in the ten-thousandth message
// than in the first, while each costs a few tens of microseconds whatever its length (the parse
// error of an empty one too): an input of that many messages is framed whole, and only these many
// are checked further.
constexpr std::size_t kMostCheckedMessages = 10000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    // Each text is framed, parsed, cut and parsed again: a quarter of the usual length keeps the
    // slowest of them well within the time limit.
    const Testing::FuzzText input(data, size, std::size_t(256) << 10);
    const std::string_view text = input.View();
    std::vector<std::string_view> expected;
    std::vector<std::string_view> expectedSkipped;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string_view::npos; start = end + 1) {
        const std::string_view message = text.substr(start, end - start);
        const bool pastBound = message.starts_with(kBoundedLead) && message.size() > kLeadBound;
        (pastBound ? expectedSkipped : expected).push_back(message);
    }
    const Framing framed = Framed(text);
    const std::vector<std::string>& messages = framed.messages;
    Check(messages.size() == expected.size(), "the framing handed over another number of messages");
    Check(framed.skipped.size() == expectedSkipped.size(), "the framing skipped another number of messages");
    for (std::size_t i = 0; i < framed.skipped.size(); ++i) {
        const DevToolsPipe::SkippedMessage& skipped = framed.skipped[i];
        Check(skipped.bytes == expectedSkipped[i].size() && skipped.bound == kLeadBound &&
                  skipped.head == expectedSkipped[i].substr(0, DevToolsPipe::skippedHeadBytes),
              "a skipped message is told otherwise");
    }
    // A short bound, so that ordinary messages have strings to cut.
    const std::size_t most = size > 3 ? 1 + data[3] % 64 : 16;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        Check(messages[i] == expected[i], "the framing handed over another text");
        if (i >= kMostCheckedMessages) {
            continue;
        }
        const Json parsed = ParseJson(messages[i]);
        CheckParse(messages[i], parsed);
        if (!parsed.is_discarded()) {
            static_cast<void>(FromJson(parsed));
        }
        const std::string cut = CutJsonStrings(messages[i], most);
        if (cut == messages[i]) {
            continue;
        }
        Check(CutJsonStrings(cut, most) == cut, "a cut text is cut again");
        if (parsed.is_discarded()) {
            continue;
        }
        const Json parsedCut = ParseJson(cut);
        Check(!parsedCut.is_discarded(), "the cut of JSON is not JSON");
        CheckCutShape(parsed, parsedCut, most);
    }
    return 0;
}
