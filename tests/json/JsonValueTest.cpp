#include "json/JsonValue.h"

#include <gtest/gtest.h>

using namespace NexluminaBootStrapper;

TEST(JsonValue, NewValueIsEmpty)
{
    const JsonValue value;
    EXPECT_EQ(value.GetType(), JsonTypeEmpty);
}
