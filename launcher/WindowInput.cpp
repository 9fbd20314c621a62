#include "launcher/WindowInput.h"

#include "webui/KeyboardTranslation.h"
#include "webui/WebBrowsersManager.h"

#include <SFML/Window/Keyboard.hpp>
#include <SFML/Window/Mouse.hpp>

#include <cmath>

namespace NexluminaBootStrapper {
namespace {

using Key = sf::Keyboard::Key;

struct KeyRange {
    Key first;
    Key last;
    int firstVirtualKey;
};

// Runs of keys whose virtual-key codes follow each other.
constexpr KeyRange keyRanges[] = {
    {Key::A, Key::Z, 65},
    {Key::Num0, Key::Num9, 48},
    {Key::Numpad0, Key::Numpad9, 96},
    {Key::F1, Key::F15, 112},
};

struct KeyPair {
    Key key;
    int virtualKey;
};

// Both shift keys give the left one's code, as the pages have always been sent.
constexpr KeyPair keyPairs[] = {
    {Key::Escape, 27},   {Key::Space, 32},     {Key::Enter, 13},    {Key::Backspace, 8},  {Key::Tab, 9},
    {Key::LControl, 17}, {Key::RControl, 17},  {Key::LShift, 160},  {Key::RShift, 160},   {Key::LAlt, 18},
    {Key::RAlt, 18},     {Key::LSystem, 91},   {Key::RSystem, 92},  {Key::Menu, 93},      {Key::LBracket, 219},
    {Key::RBracket, 221}, {Key::Semicolon, 186}, {Key::Comma, 188}, {Key::Period, 190},   {Key::Quote, 222},
    {Key::Slash, 191},   {Key::Backslash, 220}, {Key::Tilde, 192},  {Key::Equal, 187},    {Key::Hyphen, 189},
    {Key::PageUp, 33},   {Key::PageDown, 34},  {Key::End, 35},      {Key::Home, 36},      {Key::Insert, 45},
    {Key::Delete, 46},   {Key::Add, 107},      {Key::Subtract, 109}, {Key::Multiply, 106}, {Key::Divide, 111},
    {Key::Left, 37},     {Key::Right, 39},     {Key::Up, 38},       {Key::Down, 40},      {Key::Pause, 19},
};

constexpr int32_t deleteCharacter = 127;
constexpr int32_t backspaceCharacter = 8;
constexpr int32_t tabCharacter = 9;
// The repeat count of one key message.
constexpr int32_t oneKeyPress = 1;

void AddKey(std::vector<WindowInput::Message>& messages, int32_t message, sf::Keyboard::Key key)
{
    if (const int virtualKey = MapKeyToVirtualKey(key); virtualKey != 0) {
        messages.emplace_back(WindowInput::Keyboard{message, virtualKey, oneKeyPress});
    }
}

void AddCharacter(std::vector<WindowInput::Message>& messages, uint32_t character)
{
    if (character == deleteCharacter) {
        character = backspaceCharacter;
    }
    if (character == tabCharacter) {
        return;
    }
    // A window message carries one UTF-16 unit: a character beyond them comes as its two halves.
    if (character > 0xFFFF && character <= 0x10FFFF) {
        const uint32_t offset = character - 0x10000;
        messages.emplace_back(WindowInput::Keyboard{CharMessage, int32_t(0xD800 + (offset >> 10)), oneKeyPress});
        messages.emplace_back(WindowInput::Keyboard{CharMessage, int32_t(0xDC00 + (offset & 0x3FF)), oneKeyPress});
    } else if (character <= 0xFFFF) {
        messages.emplace_back(WindowInput::Keyboard{CharMessage, int32_t(character), oneKeyPress});
    }
}

} // namespace

int MapMouseButton(int button)
{
    switch (button) {
    case sf::Mouse::Left: return 0;
    case sf::Mouse::Right: return 1;
    case sf::Mouse::Middle: return 2;
    default: return 0;
    }
}

int MapKeyToVirtualKey(int keyCode)
{
    for (const KeyRange& range : keyRanges) {
        if (keyCode >= range.first && keyCode <= range.last) {
            return range.firstVirtualKey + (keyCode - range.first);
        }
    }
    for (const KeyPair& pair : keyPairs) {
        if (keyCode == pair.key) {
            return pair.virtualKey;
        }
    }
    return 0;
}

std::vector<WindowInput::Message> TranslateWindowEvent(const sf::Event& event)
{
    std::vector<WindowInput::Message> messages;
    switch (event.type) {
    case sf::Event::Closed: messages.emplace_back(WindowInput::CloseWindow{}); break;
    case sf::Event::MouseMoved:
        messages.emplace_back(WindowInput::MouseMove{event.mouseMove.x, event.mouseMove.y});
        break;
    case sf::Event::MouseButtonPressed:
        messages.emplace_back(WindowInput::MouseButton{MapMouseButton(event.mouseButton.button), true});
        break;
    case sf::Event::MouseButtonReleased:
        messages.emplace_back(WindowInput::MouseButton{MapMouseButton(event.mouseButton.button), false});
        break;
    case sf::Event::KeyPressed: AddKey(messages, KeyDownMessage, event.key.code); break;
    case sf::Event::KeyReleased: AddKey(messages, KeyUpMessage, event.key.code); break;
    case sf::Event::TextEntered: AddCharacter(messages, event.text.unicode); break;
    case sf::Event::MouseWheelScrolled:
        // Each turn of a wheel comes as both the older and the newer wheel event; the newer tells the
        // wheels apart.
        if (event.mouseWheelScroll.wheel == sf::Mouse::VerticalWheel) {
            messages.emplace_back(WindowInput::MouseWheel{int32_t(std::lround(event.mouseWheelScroll.delta))});
        }
        break;
    case sf::Event::MouseLeft:
        messages.emplace_back(WindowInput::MouseButton{0, false});
        messages.emplace_back(WindowInput::MouseButton{1, false});
        break;
    default: break;
    }
    return messages;
}

void InjectWindowInput(const WindowInput::Message& message, WebBrowsersManager& manager)
{
    struct Injector {
        WebBrowsersManager& manager;
        void operator()(const WindowInput::CloseWindow&) const {}
        void operator()(const WindowInput::MouseMove& move) const { manager.InjectMouseMove(move.x, move.y); }
        void operator()(const WindowInput::MouseButton& button) const
        {
            manager.InjectMouseButton(button.button, button.pressed);
        }
        void operator()(const WindowInput::MouseWheel& wheel) const { manager.InjectMouseWheel(wheel.delta); }
        void operator()(const WindowInput::Keyboard& key) const
        {
            manager.InjectKeyboardEvent(key.message, key.code, key.extra);
        }
    };
    std::visit(Injector{manager}, message);
}

} // namespace NexluminaBootStrapper
