#include "base/Array.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Counts live objects, so every element is shown to be destroyed exactly once.
struct Tracked {
    static inline int live = 0;
    int value;
    Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& other) const { return value == other.value; }
};

} // namespace

template <>
inline constexpr bool NexluminaBootStrapper::IsRelocatable<Tracked> = true;

namespace {

template <class T>
std::vector<T> Items(const Array<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

std::vector<int> Values(const Array<Tracked>& array)
{
    std::vector<int> values;
    for (const Tracked& t : array) {
        values.push_back(t.value);
    }
    return values;
}

Array<uint8_t> ArrayOf(std::initializer_list<uint8_t> bytes)
{
    Array<uint8_t> array;
    for (uint8_t b : bytes) {
        array.Add(b);
    }
    return array;
}

} // namespace

TEST(Array, CapacityRules)
{
    Array<int> a;
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_THROW(a.At(0), OutOfRangeException);
    for (int i = 0; i < 5; ++i) {
        a.Add(i);
    }
    EXPECT_EQ(a.Capacity(), 8u);
    EXPECT_EQ(a.Count(), 5u);

    Array<int> b;
    b.Reserve(16);
    b.Reserve(10);
    EXPECT_EQ(b.Capacity(), 16u);
    b.Reserve(20);
    EXPECT_EQ(b.Capacity(), 20u);
    for (int i = 0; i < 21; ++i) {
        b.Add(i);
    }
    EXPECT_EQ(b.Capacity(), 40u);

    const Array<int> copy(a);
    EXPECT_EQ(copy.Count(), 5u);
    EXPECT_EQ(copy.Capacity(), 8u);
    Array<int> small;
    small.Add(9);
    small.Add(9);
    Array<int> three;
    for (int i = 0; i < 3; ++i) {
        three.Add(i);
    }
    small = three;
    EXPECT_EQ(small.Capacity(), 3u);
    EXPECT_EQ(Items(small), (std::vector<int>{0, 1, 2}));
    small = Array<int>();
    EXPECT_EQ(small.Count(), 0u);
    EXPECT_EQ(small.Capacity(), 3u);
}

TEST(Array, ElementsAreDestroyedOnceAndBlocksKept)
{
    {
        Array<Tracked> a;
        for (int i = 0; i < 5; ++i) {
            a.Add(Tracked(i));
        }
        EXPECT_EQ(Tracked::live, 5);
        a.Clear();
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(a.Capacity(), 8u);
        const Tracked* block = a.Data();
        a.Add(Tracked(7));
        EXPECT_EQ(a.Data(), block);
        a.Add(Tracked(8));
        Array<Tracked> b(a);
        b = b;
        EXPECT_EQ(Values(b), (std::vector<int>{7, 8}));
        EXPECT_EQ(Tracked::live, 4);
        b.RemoveLast();
        EXPECT_EQ(Tracked::live, 3);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Array, Remove)
{
    struct Case {
        uint32_t index;
        uint32_t n;
        std::vector<int> result;
        bool throws;
    };
    const Case cases[] = {
        {1, 2, {0, 3, 4}, false},
        {3, Array<int>::npos, {0, 1, 2}, false},
        {0, Array<int>::npos, {}, false},
        {2, 0, {0, 1, 2, 3, 4}, false},
        {4, 1, {0, 1, 2, 3}, false},
        {5, 0, {0, 1, 2, 3, 4}, true},
        {4, 2, {0, 1, 2, 3, 4}, true},
        {6, Array<int>::npos, {0, 1, 2, 3, 4}, true},
    };
    for (const Case& c : cases) {
        Array<Tracked> a;
        for (int i = 0; i < 5; ++i) {
            a.Add(Tracked(i));
        }
        if (c.throws) {
            EXPECT_THROW(a.Remove(c.index, c.n), OutOfRangeException);
        } else {
            a.Remove(c.index, c.n);
        }
        EXPECT_EQ(Values(a), c.result) << c.index << "," << c.n;
        EXPECT_EQ(Tracked::live, static_cast<int>(c.result.size()));
    }
}

TEST(Array, IndexOfAndRemoveLast)
{
    Array<String> names;
    for (const char16_t* name : {u"alpha", u"beta", u"alpha"}) {
        names.Add(String(name));
    }
    EXPECT_EQ(names.IndexOf(String(u"ALPHA"), 0), 0u);
    EXPECT_EQ(names.IndexOf(String(u"alpha"), 1), 2u);
    EXPECT_EQ(names.IndexOf(String(u"alpha"), 3), Array<String>::npos);
    EXPECT_EQ(names.IndexOf(String(u"gamma"), 0), Array<String>::npos);

    int x = 0;
    int y = 0;
    Array<int*> pointers;
    pointers.Add(&x);
    EXPECT_EQ(pointers.IndexOf(&y, 0), Array<int*>::npos);

    Array<String> empty;
    try {
        empty.RemoveLast();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetMessage(), String(u"The array is empty."));
    }
}

// Adding one of the array's own elements while the block has to move.
TEST(Array, AddOfOwnElementSurvivesGrowth)
{
    Array<String> a;
    a.Add(String(u"first"));
    a.Add(String(u"second"));
    ASSERT_EQ(a.Capacity(), a.Count());
    a.Add(a[0]);
    a.Add(a[2]);
    EXPECT_EQ(a[2], String(u"first"));
    EXPECT_EQ(a[3], String(u"first"));
    for (int i = 0; i < 20; ++i) {
        a.Add(a[a.Count() - 1]);
    }
    EXPECT_EQ(a[a.Count() - 1], String(u"first"));
}

TEST(ByteArray, Insert)
{
    const uint8_t xyz[] = {'x', 'y', 'z'};
    const uint8_t c = 'c';
    Array<uint8_t> a = ArrayOf({'a', 'b'});
    a.Insert(0, 3, xyz);
    EXPECT_EQ(Items(a), (std::vector<uint8_t>{'x', 'y', 'z', 'a', 'b'}));

    Array<uint8_t> b = ArrayOf({'a', 'b'});
    EXPECT_EQ(b.Insert(2, 1, &c), 2u);
    EXPECT_EQ(Items(b), (std::vector<uint8_t>{'a', 'b', 'c'}));

    Array<uint8_t> d = ArrayOf({'a', 'b'});
    EXPECT_THROW(d.Insert(3, 1, &c), OutOfRangeException);
    try {
        d.Insert(0, 1, nullptr);
        FAIL();
    } catch (const InvalidArgumentException& e) {
        EXPECT_EQ(e.GetMessage(), String(u"The given data is NULL."));
    }
    EXPECT_EQ(Items(d), (std::vector<uint8_t>{'a', 'b'}));

    Array<uint8_t> empty;
    empty.Insert(0, 0, xyz);
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_THROW(empty.Insert(1, 1, xyz), OutOfRangeException);
}

// Sizes are worked out in 64 bits: a count the array cannot hold throws before anything moves,
// and a block whose bytes would pass what the heap can address is never asked for.
TEST(ByteArray, InsertBeyondTheCountThrowsAndChangesNothing)
{
    const uint8_t byte = 'x';
    Array<uint8_t> a = ArrayOf({'a', 'b'});
    const uint32_t capacity = a.Capacity();
    const struct Case {
        uint32_t index;
        uint32_t n;
    } cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFFFFFFE}, {2, 0xFFFFFFFE}};
    for (const Case& c : cases) {
        EXPECT_THROW(a.Insert(c.index, c.n, &byte), Exception) << c.index << "+" << c.n;
        EXPECT_EQ(Items(a), (std::vector<uint8_t>{'a', 'b'}));
        EXPECT_EQ(a.Capacity(), capacity);
    }

    struct Huge {
        uint8_t bytes[uint64_t{1} << 33];
    };
    Array<Huge> huge;
    EXPECT_THROW(huge.Reserve(uint32_t{1} << 31), Exception);
    EXPECT_EQ(huge.Capacity(), 0u);
    EXPECT_EQ(huge.Data(), nullptr);
}

// Inserting a little at a time grows the block geometrically, as Add does, instead of by exactly
// what is inserted: every reallocation at least doubles the capacity.
TEST(ByteArray, InsertGrowsGeometrically)
{
    const uint8_t bytes[3] = {1, 2, 3};
    Array<uint8_t> a;
    int reallocations = 0;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t before = a.Capacity();
        a.Insert(a.Count(), 1 + static_cast<uint32_t>(i % 3), bytes);
        if (a.Capacity() != before) {
            ++reallocations;
            EXPECT_GE(a.Capacity(), before == 0 ? 2u : 2 * before) << i;
        }
    }
    EXPECT_EQ(a.Count(), 6000u);
    EXPECT_LE(reallocations, 13);
    EXPECT_EQ(a[5999], 3);
}

TEST(ByteArray, InsertFromArray)
{
    const Array<uint8_t> source = ArrayOf({0, 1, 2, 3, 4});
    Array<uint8_t> a = ArrayOf({9});
    a.Insert(1, source, 2, 2);
    EXPECT_EQ(Items(a), (std::vector<uint8_t>{9, 2, 3}));
    a.Insert(0, source, 2, Array<uint8_t>::npos);
    EXPECT_EQ(Items(a), (std::vector<uint8_t>{2, 3, 4, 9, 2, 3}));

    Array<uint8_t> b = ArrayOf({7});
    EXPECT_THROW(b.Insert(0, source, 4, 2), OutOfRangeException);
    EXPECT_THROW(b.Insert(0, source, 6, Array<uint8_t>::npos), OutOfRangeException);
    EXPECT_EQ(Items(b), (std::vector<uint8_t>{7}));

    Array<uint8_t> self = ArrayOf({1, 2, 3});
    self.Insert(1, self, 0, Array<uint8_t>::npos);
    EXPECT_EQ(Items(self), (std::vector<uint8_t>{1, 1, 2, 3, 2, 3}));
}

TEST(ByteArray, SetCount)
{
    Array<uint8_t> a = ArrayOf({1, 2, 3, 4});
    a.SetCount(6, 0);
    EXPECT_EQ(Items(a), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    const uint32_t capacity = a.Capacity();
    a.SetCount(1, 0);
    EXPECT_EQ(Items(a), (std::vector<uint8_t>{1}));
    EXPECT_EQ(a.Capacity(), capacity);
}

// Random operation sequences against std::vector.
TEST(Array, RandomOperationsMatchModel)
{
    std::mt19937 random(1215);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    {
        Array<Tracked> a;
        std::vector<int> model;
        for (int step = 0; step < 4000; ++step) {
            const uint32_t count = static_cast<uint32_t>(model.size());
            switch (pick(6)) {
            case 0:
            case 1: {
                const int value = static_cast<int>(pick(100));
                a.Add(Tracked(value));
                model.push_back(value);
                break;
            }
            case 2: {
                const uint32_t index = pick(count + 2);
                const uint32_t n = pick(4) == 0 ? Array<Tracked>::npos : pick(4);
                const uint32_t effective = n == Array<Tracked>::npos && index <= count ? count - index : n;
                if (index >= count || effective > count - index) {
                    ASSERT_THROW(a.Remove(index, n), OutOfRangeException);
                } else {
                    a.Remove(index, n);
                    model.erase(model.begin() + index, model.begin() + index + effective);
                }
                break;
            }
            case 3:
                if (count > 0) {
                    a.Add(a[pick(count)]);
                    model.push_back(model.back());
                    model.back() = a[count].value;
                }
                break;
            case 4: {
                const Array<Tracked> copy(a);
                a = copy;
                break;
            }
            default:
                if (pick(20) == 0) {
                    a.Clear();
                    model.clear();
                }
                break;
            }
            ASSERT_EQ(Values(a), model) << step;
            ASSERT_EQ(Tracked::live, static_cast<int>(model.size())) << step;
            ASSERT_LE(a.Count(), a.Capacity());
        }
    }
    EXPECT_EQ(Tracked::live, 0);
}
