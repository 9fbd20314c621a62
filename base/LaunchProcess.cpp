#include "base/LaunchProcess.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "platform/ProcessStarter.h"

#include <string>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

// The longest command line that fits the 1024-unit buffer with its terminator.
constexpr uint32_t maxCommandLineUnits = 1023;
constexpr std::u16string_view tokenOption = u"-NEXLUMINAAUTHTOKEN=";
constexpr std::u16string_view hiddenValue = u"********";

struct Argument {
    std::u16string text;
    // Where the argument lies in the argument text.
    std::size_t begin = 0;
    std::size_t end = 0;
};

bool IsBlank(char16_t unit)
{
    return unit == u' ' || unit == u'\t';
}

// Reads one argument from position at; leaves at behind it. The rules of the Windows C runtime:
// blanks separate arguments outside quotes; quotes group and are dropped; "" inside quotes is one
// quote; backslashes are literal except before a quote, where each pair gives one backslash and an
// odd one makes the quote literal.
Argument ReadArgument(std::u16string_view text, std::size_t& at)
{
    Argument argument{u"", at, at};
    bool quoted = false;
    while (at < text.size() && (quoted || !IsBlank(text[at]))) {
        const char16_t unit = text[at];
        if (unit == u'\\') {
            const std::size_t run = text.find_first_not_of(u'\\', at);
            const std::size_t slashes = (run == std::u16string_view::npos ? text.size() : run) - at;
            const bool beforeQuote = at + slashes < text.size() && text[at + slashes] == u'"';
            argument.text.append(beforeQuote ? slashes / 2 : slashes, u'\\');
            at += slashes;
            if (beforeQuote && slashes % 2 == 1) {
                argument.text += u'"';
                ++at;
            }
        } else if (unit == u'"') {
            if (quoted && at + 1 < text.size() && text[at + 1] == u'"') {
                argument.text += u'"';
                ++at;
            } else {
                quoted = !quoted;
            }
            ++at;
        } else {
            argument.text += unit;
            ++at;
        }
    }
    argument.end = at;
    return argument;
}

std::vector<Argument> SplitArguments(std::u16string_view text)
{
    std::vector<Argument> arguments;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && IsBlank(text[at])) {
            ++at;
        }
        if (at == text.size()) {
            return arguments;
        }
        arguments.push_back(ReadArgument(text, at));
    }
}

bool IsTokenArgument(const Argument& argument)
{
    return argument.text.size() > tokenOption.size()
           && WideCompareNoCaseN(argument.text.c_str(), tokenOption.data(),
                                 static_cast<uint32_t>(tokenOption.size()))
                  == 0;
}

// The argument text as the debug output may show it.
std::u16string HideSecrets(std::u16string_view text, const std::vector<Argument>& arguments)
{
    std::u16string shown;
    std::size_t copied = 0;
    for (const Argument& argument : arguments) {
        if (IsTokenArgument(argument)) {
            shown.append(text.substr(copied, argument.begin - copied));
            shown.append(tokenOption).append(hiddenValue);
            copied = argument.end;
        }
    }
    shown.append(text.substr(copied));
    return shown;
}

std::string ToNarrow(const std::u16string& text)
{
    return WideToAnsi(text.c_str()).Get();
}

} // namespace

bool LaunchProcess(const String& path, const String& arguments)
{
    const WideToAnsi narrowPath(path.CStr());
    const uint32_t units = path.Length() + 1 + arguments.Length();
    if (units > maxCommandLineUnits) {
        DebugLog("LaunchProcess: the command line of %u units is too long", units);
        DebugLog("Failed to start process: %s", narrowPath.Get());
        return false;
    }
    const std::vector<Argument> split = SplitArguments(arguments.View());
    const WideToAnsi shownArguments(HideSecrets(arguments.View(), split).c_str());
    DebugLog("Launching %s %s", narrowPath.Get(), shownArguments.Get());

    std::vector<std::string> argv{WideToAnsi(path.Replace(u"\\", u"/", false).CStr()).Get()};
    for (const Argument& argument : split) {
        argv.push_back(ToNarrow(argument.text));
    }
    if (!Os::CurrentProcessStarter().Start(argv)) {
        DebugLog("Failed to start process: %s", narrowPath.Get());
        return false;
    }
    return true;
}

void LaunchProcessWithArgs(const String& path, const String& first, const String& second)
{
    LaunchProcess(path, first + u" " + second);
}

String QuoteArgument(const String& argument)
{
    const std::u16string_view text = argument.View();
    if (!text.empty() && text.find_first_of(u" \t\"") == std::u16string_view::npos) {
        return argument;
    }
    // Backslashes are literal unless a quote follows them: then, and before the closing quote,
    // each is doubled, and a quote of the text gets one more.
    std::u16string quoted = u"\"";
    std::size_t backslashes = 0;
    for (const char16_t unit : text) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(unit == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        quoted += unit;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, u'\\');
    quoted += u'"';
    return String(static_cast<uint32_t>(quoted.size()), quoted.data());
}

} // namespace NexluminaBootStrapper
