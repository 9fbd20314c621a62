/*
 * Exercises the bridge between a page's script and native code in both directions. Calls the page
 * makes on nativeInterface are recorded by the listener with their typed arguments, while native
 * code evaluates scripts and invokes page functions. Each test makes a view before it loads a
 * page. Page calls arrive while the test pumps, so a trace with a known text marks the point up to
 * which the earlier ones can be checked.
 */
#include "tests/engine/chromium/ChromiumTestSupport.h"

#include <algorithm>

namespace NexluminaBootStrapper::Engine {
namespace {

TEST_F(ChromiumTest, PageCallsNativeMethodsOfTheGlobalObjectWithTheirArguments)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    // Set before the load because the page reads it as its script runs: 'control ' + 5 is the text
    // awaited below.
    native_.SetProperty(u"popupMenuControl", 5);
    ASSERT_TRUE(Load("<script>"
                     "nativeInterface.SendFunctionCallToNativeJSON('onLogin', JSON.stringify([{a: 1}]));"
                     "nativeInterface.trace(7, 2.5, 'ü€😀', true, null, [1, 'x'], {b: {c: 2}}, undefined);"
                     "nativeInterface.trace('control ' + nativeInterface.popupMenuControl);"
                     "</script>"));
    // The control trace is the page's last call, so by then the two before it are recorded and the
    // indexes below are fixed.
    ASSERT_TRUE(PumpUntilTrace("control 5"));

    ASSERT_EQ(listener_.calls.size(), 3u);
    const auto& json = listener_.calls[0];
    EXPECT_EQ(json.objectId, native_.RemoteId());
    EXPECT_EQ(json.method, "SendFunctionCallToNativeJSON");
    ASSERT_EQ(json.arguments.Size(), 2u);
    EXPECT_EQ(ToUtf8(json.arguments[0].ToString()), "onLogin");
    // The page stringified this argument itself, so it must arrive as a plain string and not be
    // parsed into an array.
    EXPECT_EQ(ToUtf8(json.arguments[1].ToString()), "[{\"a\":1}]");

    const JSArray& values = listener_.calls[1].arguments;
    ASSERT_EQ(values.Size(), 8u);
    // Script has a single number type, yet 7 must arrive as an integer and 2.5 as a double.
    EXPECT_TRUE(values[0].IsInteger());
    EXPECT_EQ(values[0].ToInteger(), 7);
    EXPECT_TRUE(values[1].IsDouble());
    EXPECT_EQ(values[1].ToDouble(), 2.5);
    // The characters take two, three and four bytes in UTF-8, and the last is a surrogate pair in
    // UTF-16.
    EXPECT_EQ(ToUtf8(values[2].ToString()), "ü€😀");
    EXPECT_TRUE(values[3].IsBoolean() && values[3].ToBoolean());
    EXPECT_TRUE(values[4].IsNull());
    ASSERT_TRUE(values[5].IsArray());
    EXPECT_EQ(values[5].ToArray()[0].ToInteger(), 1);
    EXPECT_EQ(ToUtf8(values[5].ToArray()[1].ToString()), "x");
    ASSERT_TRUE(values[6].IsObject());
    EXPECT_EQ(values[6].ToObject().GetProperty(u"b").ToObject().GetProperty(u"c").ToInteger(), 2);
    // Undefined must stay distinct from null, although plain JSON would write it as null inside an
    // array.
    EXPECT_TRUE(values[7].IsUndefined());
}

TEST_F(ChromiumTest, GlobalObjectIsInEveryDocumentAndOnlyItsMethodsReachNative)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<script>nativeInterface.trace('first');</script>"));
    ASSERT_TRUE(PumpUntilTrace("first"));
    // A page that writes on the binding itself names a method the object does not have.
    ASSERT_TRUE(Load("<script>"
                     "__nxEngineSend(JSON.stringify({k: 'call', o: 1, m: 'forged', a: []}));"
                     "nativeInterface.trace('second');"
                     "</script>"));
    // Sent after the forged message, so a forged call that got through would already be recorded
    // here.
    ASSERT_TRUE(PumpUntilTrace("second"));
    for (const auto& call : listener_.calls) {
        EXPECT_NE(call.method, "forged");
    }
}

TEST_F(ChromiumTest, NativeCallsOfPageFunctionsTakeEffectWithArgumentsAsValues)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<script>"
                     "function show(text, n) { document.title = text + n; nativeInterface.trace(document.title); }"
                     "var ui = { show: show, fail: function () { throw new Error('boom'); } };"
                     "nativeInterface.echo = function (x) { nativeInterface.trace('echo ' + x); };"
                     "</script>"));

    const JSValue window = Evaluate(u"window");
    ASSERT_TRUE(window.IsObject());
    JSArray arguments;
    // Quotes, a closing script tag and a template placeholder would break out of script text if
    // the argument were pasted in unescaped.
    arguments.Push(WebString(u"a\"b');</script>${x}"));
    arguments.Push(5);
    JSObject(window.ToObject()).Invoke(u"show", arguments);
    EXPECT_TRUE(PumpUntilTrace("a\"b');</script>${x}5"));

    JSObject ui = Evaluate(u"ui").ToObject();
    JSArray one;
    one.Push(WebString(u"ui"));
    one.Push(1);
    ui.Invoke(u"show", one);
    EXPECT_TRUE(PumpUntilTrace("ui1"));
    ui.Invoke(u"fail", JSArray());
    EXPECT_TRUE(Pump([&] {
        for (const std::string& notice : listener_.notices) {
            // Only the start of the notice is compared, so whatever follows the message does not
            // matter.
            if (notice.find("Console Error: boom") == 0) {
                return true;
            }
        }
        return false;
    }));

    JSArray text;
    text.Push(WebString(u"hi"));
    // The page added echo to the object itself, so native code can also call functions that it
    // never registered.
    native_.Invoke(u"echo", text);
    EXPECT_TRUE(PumpUntilTrace("echo hi"));

    EXPECT_EQ(Evaluate(u"6 * 7").ToInteger(), 42);
    EXPECT_EQ(ToUtf8(Evaluate(u"'x' + 1").ToString()), "x1");
    const JSValue list = Evaluate(u"[1, 'two']");
    ASSERT_TRUE(list.IsArray());
    EXPECT_EQ(ToUtf8(list.ToArray()[1].ToString()), "two");
    EXPECT_TRUE(Evaluate(u"null").IsNull());
    // The name missing is undeclared, so the script throws, and the caller sees undefined.
    EXPECT_TRUE(Evaluate(u"missing.property").IsUndefined());
}

// Scripts and calls of page functions that the program sends without waiting run in the document
// they are meant for, in the order sent; arguments are values, never script; a call of an object
// that is none calls nothing, and an error that the page throws is told as its console message.
TEST_F(ChromiumTest, ScriptsAndFunctionCallsSentWithoutWaitingRunInTheirDocumentInTheOrderSent)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<script>"
                     "var got = []; function add(x) { got.push(x); }"
                     "var ui = { add: add, fail: function () { throw new Error('boom'); } };"
                     "var text = 'no object';"
                     "</script>"));
    const int64_t document = view_->TopLevelDocument().documentId;
    ASSERT_NE(document, 0);
    const auto one = [](JSValue value) {
        JSArray arguments;
        arguments.Push(value);
        return arguments;
    };
    // Begins with a quote and a parenthesis to close a string literal and a call, and would then
    // push 'injected' if it were run as script.
    const WebString injection(u"\");got.push('injected');//</script>");
    view_->CallJavascriptFunction(u"", u"add", one(injection), document);
    // The trailing comment would swallow anything appended to the same line.
    view_->ExecuteJavascript(u"add('script') // a comment at the end", document);
    view_->CallJavascriptFunction(u"ui", u"add", one(2), document);
    // A string has no add function and missing.object cannot be resolved, so 3 and 4 must not
    // appear in got.
    view_->CallJavascriptFunction(u"text", u"add", one(3), document);
    view_->CallJavascriptFunction(u"missing.object", u"add", one(4), document);
    // No loaded document has this id, so 5 and 6 must be dropped rather than run in the current
    // one.
    view_->CallJavascriptFunction(u"", u"add", one(5), document + 1);
    view_->ExecuteJavascript(u"add(6)", document + 1);
    view_->CallJavascriptFunction(u"ui", u"fail", JSArray(), document);
    view_->ExecuteJavascript(u"throw new Error('bang')", document);
    // Sent after both throwing calls, so its trace also shows that an error does not stop later
    // scripts.
    view_->ExecuteJavascript(u"nativeInterface.trace(JSON.stringify(got))", document);
    // JSON.stringify escapes the quote inside the injected text, and 2 stays an unquoted number.
    EXPECT_TRUE(PumpUntilTrace(R"(["\");got.push('injected');//</script>","script",2])"));
    for (const char* error : {"Console Error: boom", "Console Error: bang"}) {
        EXPECT_TRUE(Pump([&] {
            return std::any_of(listener_.notices.begin(), listener_.notices.end(),
                               [error](const std::string& notice) { return notice.starts_with(error); });
        })) << error;
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
