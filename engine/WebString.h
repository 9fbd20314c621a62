#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// Text as the web engine exchanges it: UTF-16 units, which may include NUL.
class WebString {
public:
    WebString() = default;
    WebString(const char16_t* text);
    WebString(const char16_t* units, std::size_t length);
    explicit WebString(std::u16string units) : units_(std::move(units)) {}

    std::size_t Length() const { return units_.size(); }
    const char16_t* Data() const { return units_.c_str(); }
    bool IsEmpty() const { return units_.empty(); }
    std::u16string_view View() const { return units_; }

    bool operator==(const WebString& other) const = default;

private:
    std::u16string units_;
};

using WebStringArray = std::vector<WebString>;

// Lossless both ways for well-formed text; a lone surrogate or a malformed byte sequence becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
inline std::string ToUtf8(const WebString& text) { return ToUtf8(text.View()); }
WebString WebStringFromUtf8(std::string_view text);

// An address as the engine takes and reports it.
class WebURL {
public:
    WebURL() = default;
    explicit WebURL(WebString spec) : spec_(std::move(spec)) {}

    const WebString& Spec() const { return spec_; }
    bool IsEmpty() const { return spec_.IsEmpty(); }

    bool operator==(const WebURL& other) const = default;

private:
    WebString spec_;
};

} // namespace NexluminaBootStrapper::Engine
