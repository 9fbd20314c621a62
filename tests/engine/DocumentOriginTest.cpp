#include "engine/DocumentOrigin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace NexluminaBootStrapper::Engine {
namespace {

TEST(DocumentOrigin, IsWrittenAsTheBrowserWritesADocumentsOrigin)
{
    struct Case {
        const char* address;
        const char* origin;
    };
    for (const Case& c : {
             Case{"http://127.0.0.1:18470/Overlay/Overlay/?gameId=1", "http://127.0.0.1:18470"},
             Case{"HTTP://LocalHost:18470", "http://localhost:18470"},
             // The scheme's own port is not written; an empty port is the scheme's own.
             Case{"http://example.com:80/", "http://example.com"},
             Case{"https://example.com:443/a", "https://example.com"},
             Case{"https://example.com:80/a", "https://example.com:80"},
             Case{"http://example.com:/a", "http://example.com"},
             Case{"http://example.com:0080/", "http://example.com"},
             Case{"http://[::1]:8080/x", "http://[::1]:8080"},
             Case{"http://[::1]/x", "http://[::1]"},
             // Slashes after the scheme are all one to the browser.
             Case{"http:///host/path", "http://host"},
             // What comes before "@" is who signs in, not where; a backslash ends the host.
             Case{"http://127.0.0.1:18470@evil.example/Overlay/", "http://evil.example"},
             Case{"http://evil.example\\@127.0.0.1:18470/", "http://evil.example"},
             Case{"http://evil.example/?http://127.0.0.1:18470/", "http://evil.example"},
             Case{"http://evil.example#@127.0.0.1", "http://evil.example"},
             // No origin of its own: another scheme, no host, a port that is none.
             Case{"data:text/html,<p>hi</p>", ""},
             Case{"about:blank", ""},
             Case{"file:///etc/passwd", ""},
             Case{"javascript:alert(1)", ""},
             Case{"127.0.0.1:18470/", ""},
             Case{"http://user@/path", ""},
             Case{"http://example.com:65536/", ""},
             Case{"http://example.com:8o/", ""},
             Case{"http://example.com:-1/", ""},
             Case{"https://user:pw.example.com:443/", ""},
             Case{"http://[::1]x:80/", ""},
             Case{"", ""},
         }) {
        EXPECT_EQ(DocumentOrigin(c.address), c.origin) << c.address;
    }
}

TEST(ScriptOfAddress, IsTheScriptThatTheBrowserRunsForTheAddress)
{
    struct Case {
        const char* address;
        std::optional<std::string> script;
    };
    for (const Case& c : {
             Case{"javascript:f(1)", "f(1)"},
             Case{"JavaScript:f(1)", "f(1)"},
             // Blanks and controls at the ends, tabs and line breaks anywhere, are not read.
             Case{" \x01javascript:f(1)\x1f ", "f(1)"},
             Case{"java\tscr\nipt\r:f(\n1)", "f(1)"},
             // Percent escapes are decoded, into UTF-8 bytes too; a "%" that starts none stays.
             Case{"javascript:f(%22a%20b%22)", "f(\"a b\")"},
             Case{"javascript:f('%C3%BC', 100%, %4, %zz)", "f('\xc3\xbc', 100%, %4, %zz)"},
             Case{"javascript:f('100%2541')", "f('100%41')"},
             Case{"javascript:", ""},
             // Anything else is no script, though it may look like one.
             Case{"javascripts:f()", std::nullopt},
             Case{"java script:f()", std::nullopt},
             Case{"http://example.com/javascript:f()", std::nullopt},
             Case{"data:text/html,<script>f()</script>", std::nullopt},
             Case{"javascript", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(ScriptOfAddress(c.address), c.script) << c.address;
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
