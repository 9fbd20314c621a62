#include "base/LoggedPageText.h"

#include "base/HideQueryValues.h"
#include "base/TextConversion.h"
#include "platform/HeldSecrets.h"

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

// Read beyond what is shown, so that the line is as long as it may be after masks that shorten the
// text: the user part of an address as long as this, and a held secret in its longest form.
constexpr std::size_t kReadBeyondShown = 1024;

std::size_t ReadLength()
{
    return std::min(kLoggedPageTextBytes + kReadBeyondShown + Os::HeldSecretsReach(), kLoggedPageTextMostRead);
}

// The masks of a text's start are those of the whole text only as far as they are settled: the
// addresses are looked at only there, and the line is cut there at the latest.
std::string Shown(std::string_view read, Os::TextExtent extent)
{
    const Os::MaskedText secretsHidden = Os::MaskHeldSecrets(read, extent);
    return MaskQueryValues(secretsHidden.Settled(), extent).Start(kLoggedPageTextBytes);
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
    return Shown(WideToAnsi(read.c_str()).Get(), length < text.size() ? Os::TextExtent::Start : Os::TextExtent::Whole);
}

std::string LoggedPageText(std::string_view utf8)
{
    const std::string_view read = LoggedPageTextRead(utf8);
    return Shown(read, read.size() < utf8.size() ? Os::TextExtent::Start : Os::TextExtent::Whole);
}

std::string LoggedPageTextOfStart(std::string_view utf8Start)
{
    return Shown(LoggedPageTextRead(utf8Start), Os::TextExtent::Start);
}

std::string_view LoggedPageTextRead(std::string_view utf8)
{
    return utf8.substr(0, Os::Utf8StartLength(utf8, ReadLength()));
}

} // namespace NexluminaBootStrapper
