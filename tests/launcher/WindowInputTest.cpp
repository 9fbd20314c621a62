#include "launcher/WindowInput.h"

#include <SFML/Window/Keyboard.hpp>
#include <SFML/Window/Mouse.hpp>

#include <gtest/gtest.h>

#include <ostream>

namespace NexluminaBootStrapper::WindowInput {

std::ostream& operator<<(std::ostream& out, const Message& message)
{
    struct Printer {
        std::ostream& out;
        void operator()(const CloseWindow&) const { out << "close"; }
        void operator()(const MouseMove& m) const { out << "move " << m.x << " " << m.y; }
        void operator()(const MouseButton& m) const { out << "button " << m.button << (m.pressed ? " down" : " up"); }
        void operator()(const MouseWheel& m) const { out << "wheel " << m.delta; }
        void operator()(const Keyboard& m) const { out << "key " << m.message << " " << m.code << " " << m.extra; }
    };
    std::visit(Printer{out}, message);
    return out;
}

} // namespace NexluminaBootStrapper::WindowInput

namespace NexluminaBootStrapper {
namespace {

using Key = sf::Keyboard::Key;
using namespace WindowInput;

TEST(MapKeyToVirtualKey, GivesTheWindowsCodeOfEveryKeyThePagesAreSent)
{
    struct Case {
        Key key;
        int virtualKey;
    };
    const Case cases[] = {
        {Key::A, 65},          {Key::M, 77},          {Key::Z, 90},          {Key::Num0, 48},
        {Key::Num9, 57},       {Key::Numpad0, 96},    {Key::Numpad9, 105},   {Key::F1, 112},
        {Key::F10, 121},       {Key::F15, 126},       {Key::Escape, 27},     {Key::Space, 32},
        {Key::Enter, 13},      {Key::Backspace, 8},   {Key::Tab, 9},         {Key::LControl, 17},
        {Key::RControl, 17},   {Key::LShift, 160},    {Key::RShift, 160},    {Key::LAlt, 18},
        {Key::RAlt, 18},       {Key::LSystem, 91},    {Key::RSystem, 92},    {Key::Menu, 93},
        {Key::LBracket, 219},  {Key::RBracket, 221},  {Key::Semicolon, 186}, {Key::Comma, 188},
        {Key::Period, 190},    {Key::Quote, 222},     {Key::Slash, 191},     {Key::Backslash, 220},
        {Key::Tilde, 192},     {Key::Equal, 187},     {Key::Hyphen, 189},    {Key::PageUp, 33},
        {Key::PageDown, 34},   {Key::End, 35},        {Key::Home, 36},       {Key::Insert, 45},
        {Key::Delete, 46},     {Key::Add, 107},       {Key::Subtract, 109},  {Key::Multiply, 106},
        {Key::Divide, 111},    {Key::Left, 37},       {Key::Right, 39},      {Key::Up, 38},
        {Key::Down, 40},       {Key::Pause, 19},      {Key::Unknown, 0},     {Key::KeyCount, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapKeyToVirtualKey(c.key), c.virtualKey) << "key " << c.key;
    }
    // Every key the window library knows has a code of its own except the right-hand twins.
    int mapped = 0;
    for (int key = 0; key < Key::KeyCount; ++key) {
        mapped += MapKeyToVirtualKey(key) != 0 ? 1 : 0;
    }
    EXPECT_EQ(mapped, Key::KeyCount);
    EXPECT_EQ(MapKeyToVirtualKey(1000), 0);
}

sf::Event MakeEvent(sf::Event::EventType type)
{
    sf::Event event{};
    event.type = type;
    return event;
}

sf::Event KeyEvent(sf::Event::EventType type, Key key)
{
    sf::Event event = MakeEvent(type);
    event.key.code = key;
    return event;
}

sf::Event TextEvent(uint32_t character)
{
    sf::Event event = MakeEvent(sf::Event::TextEntered);
    event.text.unicode = character;
    return event;
}

sf::Event ButtonEvent(sf::Event::EventType type, sf::Mouse::Button button)
{
    sf::Event event = MakeEvent(type);
    event.mouseButton.button = button;
    return event;
}

sf::Event WheelEvent(sf::Mouse::Wheel wheel, float delta)
{
    sf::Event event = MakeEvent(sf::Event::MouseWheelScrolled);
    event.mouseWheelScroll.wheel = wheel;
    event.mouseWheelScroll.delta = delta;
    return event;
}

TEST(TranslateWindowEvent, TurnsWindowEventsIntoThePagesMessages)
{
    sf::Event moved = MakeEvent(sf::Event::MouseMoved);
    moved.mouseMove.x = 321;
    moved.mouseMove.y = 45;
    sf::Event oldWheel = MakeEvent(sf::Event::MouseWheelMoved);
    oldWheel.mouseWheel.delta = 1;

    struct Case {
        const char* what;
        sf::Event event;
        std::vector<WindowInput::Message> messages;
    };
    const Case cases[] = {
        {"close button", MakeEvent(sf::Event::Closed), {CloseWindow{}}},
        {"mouse move", moved, {MouseMove{321, 45}}},
        {"left press", ButtonEvent(sf::Event::MouseButtonPressed, sf::Mouse::Left), {MouseButton{0, true}}},
        {"right release", ButtonEvent(sf::Event::MouseButtonReleased, sf::Mouse::Right), {MouseButton{1, false}}},
        {"middle press", ButtonEvent(sf::Event::MouseButtonPressed, sf::Mouse::Middle), {MouseButton{2, true}}},
        {"an extra button is the left one", ButtonEvent(sf::Event::MouseButtonPressed, sf::Mouse::XButton1),
         {MouseButton{0, true}}},
        {"leaving the window releases left and right", MakeEvent(sf::Event::MouseLeft),
         {MouseButton{0, false}, MouseButton{1, false}}},
        {"wheel up", WheelEvent(sf::Mouse::VerticalWheel, 1.0f), {MouseWheel{1}}},
        {"wheel down", WheelEvent(sf::Mouse::VerticalWheel, -2.0f), {MouseWheel{-2}}},
        {"the sideways wheel is not passed on", WheelEvent(sf::Mouse::HorizontalWheel, 1.0f), {}},
        {"the older report of the same wheel turn is not passed on twice", oldWheel, {}},
        {"key down", KeyEvent(sf::Event::KeyPressed, Key::A), {Keyboard{256, 65, 1}}},
        {"key up", KeyEvent(sf::Event::KeyReleased, Key::Enter), {Keyboard{257, 13, 1}}},
        {"the Tab key is sent as a key", KeyEvent(sf::Event::KeyPressed, Key::Tab), {Keyboard{256, 9, 1}}},
        {"a key without a code is dropped going down", KeyEvent(sf::Event::KeyPressed, Key::Unknown), {}},
        {"and going up", KeyEvent(sf::Event::KeyReleased, Key::Unknown), {}},
        {"a character", TextEvent(u'a'), {Keyboard{258, 'a', 1}}},
        {"a character beyond ASCII", TextEvent(u'\u00e9'), {Keyboard{258, 0xE9, 1}}},
        {"delete is sent as backspace", TextEvent(127), {Keyboard{258, 8, 1}}},
        {"the tab character is not sent", TextEvent(9), {}},
        {"a character beyond 16 bits comes as its two UTF-16 halves", TextEvent(0x1F600),
         {Keyboard{258, 0xD83D, 1}, Keyboard{258, 0xDE00, 1}}},
        {"no character at all is dropped", TextEvent(0x110000), {}},
        {"focus and size changes are ignored", MakeEvent(sf::Event::LostFocus), {}},
        {"the mouse coming back is ignored", MakeEvent(sf::Event::MouseEntered), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslateWindowEvent(c.event), c.messages) << c.what;
    }
}

} // namespace
} // namespace NexluminaBootStrapper
