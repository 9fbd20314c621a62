/*
 * Checks the small conversions between the engine's values and Chromium's: key events into
 * protocol JSON, presses into click counts, data URLs and bytes into Base64, error names into
 * numbers, and PNG frames into BGRA pixels. The tests need no browser and share no state. Two
 * helpers make the input, one filling in a key event and the other encoding pixels with libpng.
 */
#include "engine/Base64.h"
#include "engine/ChromiumInput.h"
#include "engine/DataUrl.h"
#include "engine/NetErrors.h"
#include "engine/PngDecoder.h"

#include <gtest/gtest.h>

#include <png.h>

namespace NexluminaBootStrapper::Engine {
namespace {

// The one code serves as both virtual and native key code. Only the first UTF-16 unit of the text
// is set, which is enough for a character such as ü; without a text it stays 0.
WebKeyboardEvent Event(WebKeyboardEvent::Type type, int32_t code, int32_t modifiers, char16_t text = 0)
{
    WebKeyboardEvent event;
    event.type = type;
    event.virtualKeyCode = code;
    event.nativeKeyCode = code;
    event.modifiers = modifiers;
    event.text[0] = text;
    event.unmodifiedText[0] = text;
    return event;
}

TEST(ChromiumInput, KeyEventsBecomeTheProtocolsKeyEvents)
{
    using Type = WebKeyboardEvent::Type;
    // The protocol's modifier bits are Alt 1, Ctrl 2, Meta 4 and Shift 8, so Control with Alt must
    // give 3. The key name follows Shift: code 'A' is "A" with it and "a" without. A code that has
    // no name, here 7, becomes "Unidentified".
    const struct {
        WebKeyboardEvent event;
        const char* type;
        const char* key;
        int32_t modifiers;
    } cases[] = {
        {Event(Type::KeyDown, 'A', WebKeyboardEvent::ShiftKey), "rawKeyDown", "A", 8},
        {Event(Type::KeyDown, 'A', WebKeyboardEvent::ControlKey | WebKeyboardEvent::AltKey), "rawKeyDown", "a", 3},
        {Event(Type::KeyUp, 13, WebKeyboardEvent::MetaKey), "keyUp", "Enter", 4},
        {Event(Type::KeyDown, 121, 0), "rawKeyDown", "F10", 0},
        {Event(Type::KeyDown, 37, 0), "rawKeyDown", "ArrowLeft", 0},
        {Event(Type::KeyDown, 7, 0), "rawKeyDown", "Unidentified", 0},
        {Event(Type::Char, 0xFC, 0, u'ü'), "char", "ü", 0},
    };
    for (const auto& c : cases) {
        const Json parameters = KeyEventParameters(c.event);
        EXPECT_EQ(parameters["type"], c.type);
        EXPECT_EQ(parameters["key"], c.key);
        EXPECT_EQ(parameters["modifiers"], c.modifiers);
        EXPECT_EQ(parameters["windowsVirtualKeyCode"], c.event.virtualKeyCode);
    }
    const Json character = KeyEventParameters(Event(Type::Char, 0xFC, 0, u'ü'));
    EXPECT_EQ(character["text"], "ü");
    // Code 96 is the 0 of the number pad, so its key is the digit and not a name of its own.
    const Json repeated =
        KeyEventParameters(Event(Type::KeyDown, 96, WebKeyboardEvent::IsKeypad | WebKeyboardEvent::IsAutoRepeat));
    EXPECT_EQ(repeated["isKeypad"], true);
    EXPECT_EQ(repeated["autoRepeat"], true);
    EXPECT_EQ(repeated["key"], "0");
}

TEST(ChromiumInput, PressesCountAsOneClickSeriesOnlyWhenQuickNearAndOfOneButton)
{
    // One counter takes all the presses, so each is judged against those before it. The third
    // comes 0.8 after the first but 0.4 after the second and still counts, so time runs from the
    // last press. Then a gap of 0.6, another button, and a move of 8 across each begin again at 1.
    ClickCounter clicks;
    EXPECT_EQ(clicks.Press(MouseButton::Left, 10, 10, 100.0), 1);
    EXPECT_EQ(clicks.Press(MouseButton::Left, 12, 13, 100.4), 2);
    EXPECT_EQ(clicks.Press(MouseButton::Left, 12, 13, 100.8), 3);
    EXPECT_EQ(clicks.Count(), 3);
    EXPECT_EQ(clicks.Press(MouseButton::Left, 12, 13, 101.4), 1);
    EXPECT_EQ(clicks.Press(MouseButton::Right, 12, 13, 101.5), 1);
    EXPECT_EQ(clicks.Press(MouseButton::Right, 20, 13, 101.6), 1);
}

TEST(DataUrl, GivesTheMediaTypeAndTheContentInBase64)
{
    // A body already in Base64 is handed on as it stands, and the charset stays part of the media
    // type.
    const auto encoded = ParseDataUrl("data:text/html;charset=UTF-16;base64,PABwAD4A");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->mediaType, "text/html;charset=UTF-16");
    EXPECT_EQ(encoded->base64Body, "PABwAD4A");
    // The scheme is matched in any case, and a missing media type gets the default. %20 is decoded
    // to a space, while the cut-off %2 stays as text before the whole is encoded.
    const auto plain = ParseDataUrl("DATA:,a%20b%2");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->mediaType, "text/plain;charset=US-ASCII");
    EXPECT_EQ(plain->base64Body, Base64Encode("a b%2"));
    EXPECT_FALSE(ParseDataUrl("http://host/"));
    // Without a comma there is no content to give, so the URL is refused.
    EXPECT_FALSE(ParseDataUrl("data:text/html"));
}

TEST(Base64, RoundTripsAndRefusesOtherText)
{
    // Lengths 0 to 4 cover each remainder of three, and so each amount of padding.
    for (const std::string text : {"", "a", "ab", "abc", "abcd"}) {
        const auto decoded = Base64Decode(Base64Encode(text));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    EXPECT_EQ(Base64Encode("abc"), "YWJj");
    EXPECT_FALSE(Base64Decode("YW*j"));
    // A single character carries only six bits, less than a byte.
    EXPECT_FALSE(Base64Decode("Y"));
}

TEST(Base64, IntoABufferWritesTheTextAndItsNulOnlyWhenBothFit)
{
    // The size needed is four characters for each begun group of three bytes, plus the NUL: "abc"
    // needs 5 and "abcd" needs 9. Even no bytes need 1.
    const struct {
        std::string_view bytes;
        std::size_t outputSize;
        const char* text; // nullptr: refused
    } cases[] = {
        {"abc", 5, "YWJj"},
        {"abc", 4, nullptr},
        {"a", 5, "YQ=="},
        {"a", 4, nullptr},
        {"ab", 5, "YWI="},
        {"abcd", 9, "YWJjZA=="},
        {"abcd", 8, nullptr},
        {"", 1, ""},
        {"", 0, nullptr},
        {std::string_view("\xff\xfe\x00", 3), 5, "//4A"},
    };
    for (const auto& c : cases) {
        // Bytes past the size given must stay as they are, and so must all of them on a refusal.
        std::string buffer(16, '#');
        const bool written = Base64Encode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                          buffer.data(), c.outputSize);
        EXPECT_EQ(written, c.text != nullptr) << c.bytes << " into " << c.outputSize;
        // For "abc" into 5 the buffer must hold YWJj, a NUL and then 11 untouched marks; after a
        // refusal, 16 marks.
        const std::string expected = c.text != nullptr ? std::string(c.text) + '\0' : std::string();
        EXPECT_EQ(buffer, expected + std::string(16 - expected.size(), '#')) << c.bytes << " into " << c.outputSize;
        if (c.text != nullptr) {
            EXPECT_EQ(Base64Encode(c.bytes), c.text);
        }
    }
}

TEST(NetErrors, NamesGiveChromiumsNumbers)
{
    EXPECT_EQ(NetErrorCode("net::ERR_ABORTED"), -3);
    EXPECT_EQ(NetErrorCode("net::ERR_NAME_NOT_RESOLVED"), -105);
    // A name that is not known falls back to -2, Chromium's general failure.
    EXPECT_EQ(NetErrorCode("net::ERR_SOMETHING_NEW"), -2);
}

// Expects width * height * 4 bytes in bgra. libpng is called twice: without a buffer it only
// reports the size, then it writes. The colours are stored as given, so premultiplied pixels stay
// premultiplied in the PNG.
std::vector<uint8_t> Png(int32_t width, int32_t height, const std::vector<uint8_t>& bgra)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), 0, nullptr);
    std::vector<uint8_t> png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, bgra.data(), 0, nullptr);
    png.resize(size);
    return png;
}

TEST(PngDecoder, FramesOfPremultipliedColourComeOutInStraightAlpha)
{
    // Opaque red, half-transparent blue stored premultiplied, clear.
    const std::vector<uint8_t> stored = {0, 0, 255, 255, 64, 0, 0, 128, 0, 0, 0, 0};
    BgraImage image;
    std::string error;
    // Blue 64 at alpha 128 becomes 64 * 255 / 128 = 127.5, rounded to 128. The opaque pixel keeps
    // its values, and the clear one stays zero.
    ASSERT_TRUE(DecodePremultipliedPng(Png(3, 1, stored), 3, 1, image, error)) << error;
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0, 255, 255, 128, 0, 0, 128, 0, 0, 0, 0}));

    EXPECT_FALSE(DecodePremultipliedPng(Png(3, 1, stored), 4, 1, image, error));
    // The error must begin with the size the PNG really has, not the one asked for.
    EXPECT_EQ(error.rfind("frame of 3x1", 0), 0u);
    EXPECT_FALSE(DecodePremultipliedPng({1, 2, 3}, 3, 1, image, error));
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
