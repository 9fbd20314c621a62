#include "base/Slack.h"
#include "base/SlackPointerQueue.h"
#include "base/StringList.h"

#include "support/CostGrowth.h"
#include "support/Printers.h"
#include "support/RepeatedText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

std::vector<std::u16string> Pieces(const StringList& list)
{
    std::vector<std::u16string> pieces;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        pieces.emplace_back(list[i].View());
    }
    return pieces;
}

} // namespace

TEST(CalculateSlack, Table)
{
    struct Case {
        uint32_t wanted;
        uint32_t capacity;
        uint32_t elementSize;
        uint32_t result;
    };
    const Case cases[] = {
        {1, 0, 2, 17},      {10, 0, 2, 29},      {100, 0, 2, 153},   {0, 0, 12, 0},     {18, 17, 12, 40},
        {30, 100, 12, 30},  {50, 100, 12, 100},  {0, 5, 12, 0},      {40, 100, 12, 100}, {30, 100, 12, 30},
        {5000, 6500, 12, 5000}, {5000, 6000, 12, 6000}, {100, 100, 12, 153},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalculateSlack(c.wanted, c.capacity, c.elementSize), c.result)
            << c.wanted << " of " << c.capacity << " x" << c.elementSize;
    }
}

TEST(StringList, GrowsAndShrinksBySlack)
{
    StringList list;
    EXPECT_EQ(list.Add(String(u"x")), 0u);
    EXPECT_EQ(list.Capacity(), 17u);
    for (int i = 1; i < 17; ++i) {
        list.Add(String(u"x"));
    }
    EXPECT_EQ(list.Capacity(), 17u);
    list.Add(String(u"x"));
    EXPECT_EQ(list.Capacity(), 40u);

    StringList hundred;
    for (int i = 0; i < 100; ++i) {
        hundred.Add(IntToString(i));
    }
    hundred.Empty(100);
    for (int i = 0; i < 100; ++i) {
        hundred.Add(IntToString(i));
    }
    ASSERT_EQ(hundred.Capacity(), 100u);
    hundred.RemoveAt(0, 60);
    EXPECT_EQ(hundred.Capacity(), 100u);
    EXPECT_EQ(hundred[0], String(u"60"));
    hundred.RemoveAt(0, 10);
    EXPECT_EQ(hundred.Capacity(), 30u);
    EXPECT_EQ(hundred.Count(), 30u);
    EXPECT_EQ(hundred[29], String(u"99"));

    hundred.Empty(0);
    EXPECT_EQ(hundred.Count(), 0u);
    EXPECT_EQ(hundred.Capacity(), 0u);
}

TEST(StringList, RemoveEmpty)
{
    StringList list;
    for (const char16_t* s : {u"", u"a", u"", u"", u"b", u""}) {
        list.Add(String(s));
    }
    EXPECT_EQ(list.RemoveEmpty(), 2u);
    EXPECT_EQ(Pieces(list), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(StringList, Split)
{
    struct Case {
        const char16_t* text;
        const char16_t* delimiter;
        bool removeEmpty;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        {u"a|b||c", u"|", false, {u"a", u"b", u"", u"c"}},
        {u"a|b||c", u"|", true, {u"a", u"b", u"c"}},
        {u"", u"|", false, {u""}},
        {u"", u"|", true, {}},
        {u"|a|", u"|", false, {u"", u"a", u""}},
        {u"a\\b\\c", u"\\", false, {u"a", u"b", u"c"}},
        {u"aXbxc", u"x", false, {u"aXb", u"c"}},
        {u"one::two", u"::", false, {u"one", u"two"}},
        {u"abc", u"", false, {u"abc"}},
        {u"abc", nullptr, false, {u"abc"}},
        {u"||", u"|", false, {u"", u"", u""}},
    };
    StringList list;
    list.Add(String(u"left over"));
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).Split(list, c.delimiter, c.removeEmpty), c.pieces.size());
        EXPECT_EQ(Pieces(list), c.pieces);
    }
}

// A split costs time in the text's length, also where it drops empty pieces, which a saved-login
// file may hold by the hundred thousand: each removed on its own moved all after it.
TEST(StringList, ASplitCostsTimeInTheTextsLength)
{
    const struct {
        const char* name;
        const char* piece;
    } shapes[] = {
        {"empty pieces", "|"},
        {"empty pieces between kept ones", "a||"},
        {"kept pieces", "ab|"},
    };
    for (const auto& shape : shapes) {
        const auto make = [&shape](std::size_t bytes) { return String(Testing::Repeated(shape.piece, bytes / 3).c_str()); };
        const auto split = [](const String& text) {
            StringList list;
            text.Split(list, u"|", true);
        };
        EXPECT_LT(Testing::CostGrowth(make, split, 16 << 10), Testing::linearGrowthBound) << shape.name;
    }
}

TEST(SlackPointerQueue, PopsNewestFirstAndOwnsNothing)
{
    int items[3] = {1, 2, 3};
    SlackPointerQueue<int> queue;
    for (int& item : items) {
        queue.Add(&item);
    }
    EXPECT_EQ(queue.Capacity(), 17u);
    EXPECT_EQ(queue.Pop(), &items[2]);
    EXPECT_EQ(queue.Pop(), &items[1]);
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_EQ(queue.Pop(), &items[0]);
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Capacity(), 0u);
    EXPECT_EQ(items[2], 3);
}

// Random adds and removals against std::vector, with the slack rule's capacity modelled.
TEST(StringList, RandomOperationsMatchModel)
{
    std::mt19937 random(42);
    StringList list;
    std::vector<std::u16string> model;
    uint32_t capacity = 0;
    for (int step = 0; step < 4000; ++step) {
        if (model.empty() || random() % 3 != 0) {
            const std::u16string text(random() % 4, u'a' + static_cast<char16_t>(random() % 26));
            list.Add(String(text.c_str()));
            model.push_back(text);
            if (model.size() > capacity) {
                capacity = CalculateSlack(static_cast<uint32_t>(model.size()), capacity, sizeof(String));
            }
        } else {
            const auto index = static_cast<uint32_t>(random() % model.size());
            const auto n = static_cast<uint32_t>(1 + random() % std::min<std::size_t>(model.size() - index, 80));
            list.RemoveAt(index, n);
            model.erase(model.begin() + index, model.begin() + index + n);
            capacity = CalculateSlack(static_cast<uint32_t>(model.size()), capacity, sizeof(String));
        }
        ASSERT_EQ(Pieces(list), model) << step;
        ASSERT_EQ(list.Capacity(), capacity) << step;
    }
}
