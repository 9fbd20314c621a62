#include "base/Exception.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace NexluminaBootStrapper;

namespace {

String MessageThroughBase(const Exception& e)
{
    return e.GetMessage();
}

} // namespace

TEST(Exception, MessagesThroughTheBase)
{
    EXPECT_EQ(MessageThroughBase(OutOfRangeException()), String(u""));
    EXPECT_EQ(MessageThroughBase(OutOfRangeException(String(u"The array is empty."))), String(u"The array is empty."));
    EXPECT_EQ(MessageThroughBase(RunTimeException(String(u"gone"))), String(u"gone"));
    EXPECT_EQ(MessageThroughBase(InvalidArgumentException(String(u"bad"))), String(u"bad"));
    EXPECT_EQ(MessageThroughBase(Exception()), String(u""));
}

TEST(Exception, MethodCallExceptionText)
{
    struct Case {
        MethodCallException exception;
        const char16_t* text;
    };
    const Case cases[] = {
        {MethodCallException(),
         u"Failed calling web method with error code: 0 from URL: , The server said: ."},
        {MethodCallException(5, String(u"M"), String(u"U")),
         u"Failed calling web method with error code: 5 from URL: U, The server said: M."},
        {MethodCallException(-12, String(u"Denied"), String(u"http://h/WebObjects.ashx")),
         u"Failed calling web method with error code: -12 from URL: http://h/WebObjects.ashx, The server said: Denied."},
        {MethodCallException(String(u"Failed to fetch the return value of the web method")),
         u"Failed calling web method with error code: 0 from URL: , The server said: Failed to fetch the return value of the web method."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageThroughBase(c.exception), String(c.text));
        const MethodCallException copy(c.exception);
        EXPECT_EQ(copy.GetMessage(), String(c.text));
    }
}

TEST(Exception, CaughtByReferenceToTheBase)
{
    try {
        throw MethodCallException(7, String(u"m"), String(u"u"));
    } catch (const Exception& e) {
        EXPECT_TRUE(dynamic_cast<const MethodCallException*>(&e) != nullptr);
        EXPECT_EQ(e.GetMessage(), String(u"Failed calling web method with error code: 7 from URL: u, The server said: m."));
    }
}
