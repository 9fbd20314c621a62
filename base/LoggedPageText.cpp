#include "base/LoggedPageText.h"

#include "base/HideQueryValues.h"
#include "base/TextConversion.h"
#include "platform/HeldSecrets.h"

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

// Read beyond what is shown, so that an address or a secret that begins before the cut is masked
// whole: the user part of an address as long as this, and a held secret in its longest form.
constexpr std::size_t kReadBeyondShown = 1024;

std::size_t ReadLength() { return kLoggedPageTextBytes + kReadBeyondShown + Os::HeldSecretsReach(); }

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of the UTF-8 text, no longer than `length`, and no character cut in two.
std::string_view Utf8Start(std::string_view text, std::size_t length)
{
    if (text.size() <= length) {
        return text;
    }
    while (length > 0 && IsUtf8Continuation(text[length])) {
        --length;
    }
    return text.substr(0, length);
}

std::string Masked(std::string_view utf8)
{
    std::string shown = HideQueryValues(Os::HideHeldSecrets(utf8));
    shown.resize(Utf8Start(shown, kLoggedPageTextBytes).size());
    return shown;
}

} // namespace

std::string LoggedPageText(std::u16string_view text)
{
    // A unit takes one byte at least; a pair is not cut in two.
    std::size_t length = std::min(text.size(), ReadLength());
    if (length < text.size() && length > 0 && text[length] >= 0xDC00 && text[length] <= 0xDFFF) {
        --length;
    }
    const std::u16string read(text.substr(0, length));
    return Masked(WideToAnsi(read.c_str()).Get());
}

std::string LoggedPageText(std::string_view utf8)
{
    return Masked(LoggedPageTextRead(utf8));
}

std::string_view LoggedPageTextRead(std::string_view utf8)
{
    return Utf8Start(utf8, ReadLength());
}

} // namespace NexluminaBootStrapper
