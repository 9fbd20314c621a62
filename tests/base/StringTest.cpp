#include "base/String.h"

#include <gtest/gtest.h>

using namespace NexluminaBootStrapper;

TEST(String, EmptyFormsAgree)
{
    EXPECT_EQ(String(), String(""));
    EXPECT_EQ(String(static_cast<const char*>(nullptr)).Length(), 0u);
    EXPECT_NE(String().CStr(), nullptr);
}
