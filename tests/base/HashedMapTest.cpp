#include "base/HashedMap.h"
#include "base/KeyedStringHash.h"
#include "base/SparseArray.h"
#include "base/StringHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

String Text(const std::u16string& text)
{
    return String(static_cast<uint32_t>(text.size()), text.c_str());
}

String Numbered(int i)
{
    const std::string digits = "key" + std::to_string(i);
    return String(digits.c_str());
}

bool SameIgnoringAsciiCase(const std::u16string& a, const std::u16string& b)
{
    const auto fold = [](char16_t u) { return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 32) : u; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// A value whose copy fails once a shared budget of copies is used up.
struct CopyBudgetValue {
    static inline int budget = 1000;
    int value = 0;

    explicit CopyBudgetValue(int v) : value(v) {}
    CopyBudgetValue(const CopyBudgetValue& other) : value(other.value)
    {
        if (budget-- <= 0) {
            throw std::runtime_error("copy refused");
        }
    }
    CopyBudgetValue& operator=(const CopyBudgetValue&) = default;
};

// A keyed hasher with a fixed key, so that a test's buckets are the same in every run.
struct FixedKeyHasher {
    uint32_t operator()(const String& key) const
    {
        const std::u16string_view units = key.View();
        return static_cast<uint32_t>(SipHash24({0x0123456789abcdef, 0xfedcba9876543210}, std::span(units)));
    }
};

// The map's observable behaviour with plain containers: slots as a std::map, the free list as a
// stack, and each element's bucket. Two keys that match never share a bucket (the second would
// have found the first), so the order within a chain does not show.
template <class Hash>
class MapModel {
public:
    struct Entry {
        std::u16string key;
        std::u16string value;
        uint32_t bucket;
    };

    int32_t FindId(const std::u16string& key) const
    {
        if (buckets_ == 0) {
            return -1;
        }
        const uint32_t bucket = BucketOf(key);
        int32_t found = -1;
        for (const auto& [id, entry] : slots_) {
            if (entry.bucket == bucket && SameIgnoringAsciiCase(entry.key, key)) {
                EXPECT_EQ(found, -1) << "two matching keys in one bucket";
                found = id;
            }
        }
        return found;
    }

    void Set(const std::u16string& key, const std::u16string& value)
    {
        const int32_t found = FindId(key);
        if (found != -1) {
            slots_[found].key = key;
            slots_[found].value = value;
            return;
        }
        int32_t id = slotCount_;
        if (free_.empty()) {
            ++slotCount_;
        } else {
            id = free_.back();
            free_.pop_back();
        }
        slots_[id] = Entry{key, value, 0};
        const uint32_t wanted = WantedBuckets(slots_.size());
        if (buckets_ < wanted) {
            buckets_ = wanted;
            for (auto& [slot, entry] : slots_) {
                Link(entry);
            }
        } else {
            Link(slots_[id]);
        }
    }

    void Remove(int32_t id)
    {
        slots_.erase(id);
        free_.push_back(id);
    }

    const std::map<int32_t, Entry>& Slots() const { return slots_; }
    uint32_t Buckets() const { return buckets_; }

private:
    static uint32_t WantedBuckets(std::size_t n)
    {
        if (n < 4) {
            return 1;
        }
        uint32_t count = 1;
        while (count < n / 2 + 8) {
            count <<= 1;
        }
        return count;
    }
    uint32_t BucketOf(const std::u16string& key) const { return Hash{}(Text(key)) & (buckets_ - 1); }
    void Link(Entry& entry)
    {
        entry.bucket = BucketOf(entry.key);
    }

    std::map<int32_t, Entry> slots_;
    std::vector<int32_t> free_;
    int32_t slotCount_ = 0;
    uint32_t buckets_ = 0;
};

template <class Hash>
void ExpectSameContents(const HashedMap<String, Hash>& map, const MapModel<Hash>& model)
{
    ASSERT_EQ(map.Count(), static_cast<int32_t>(model.Slots().size()));
    ASSERT_EQ(map.BucketCount(), static_cast<int32_t>(model.Buckets()));
    auto expected = model.Slots().begin();
    for (auto it = map.begin(); it != map.end(); ++it, ++expected) {
        ASSERT_NE(expected, model.Slots().end());
        const auto [key, value] = *it;
        EXPECT_EQ(it.Id(), expected->first);
        EXPECT_EQ(key.View(), expected->second.key);
        EXPECT_EQ(value.View(), expected->second.value);
    }
    EXPECT_EQ(expected, model.Slots().end());
}

} // namespace

template <>
inline constexpr bool NexluminaBootStrapper::IsRelocatable<CopyBudgetValue> = true;

TEST(HashedMap, NewMapFindsNothing)
{
    const HashedMap<int> map;
    EXPECT_EQ(map.Find(String(u"abc")), nullptr);
    EXPECT_EQ(map.FindId(String(u"")), -1);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.BucketCount(), 0);
    EXPECT_EQ(map.begin(), map.end());
}

TEST(HashedMap, BucketCountFollowsElementCount)
{
    const struct {
        int32_t n;
        int32_t buckets;
    } cases[] = {{1, 1}, {3, 1}, {4, 16}, {17, 16}, {18, 32}, {48, 32}, {49, 32}, {50, 64}, {113, 64}, {114, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(HashedMap<int>::BucketCountFor(c.n), c.buckets) << c.n;
        HashedMap<int> map;
        for (int i = 0; i < c.n; ++i) {
            map.Set(Numbered(i), i);
        }
        EXPECT_EQ(map.BucketCount(), c.buckets) << c.n;
        for (int i = 0; i < c.n; ++i) {
            ASSERT_NE(map.Find(Numbered(i)), nullptr) << c.n << " " << i;
            EXPECT_EQ(*map.Find(Numbered(i)), i);
        }
    }
}

TEST(HashedMap, SetOnSameKeyReplacesInPlace)
{
    HashedMap<String> map;
    String* const first = map.Set(String(u"version"), String(u"one"));
    String* const second = map.Set(String(u"version"), String(u"two"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Find(String(u"version"))->View(), u"two");
}

TEST(HashedMap, CaseVariantFoundOnlyInTheSameBucket)
{
    const String lower(u"abc");
    const String upper(u"ABC");
    ASSERT_NE(StringHash(lower), StringHash(upper));

    HashedMap<int> single;
    single.Set(lower, 1);
    ASSERT_EQ(single.BucketCount(), 1);
    EXPECT_NE(single.Find(upper), nullptr);

    HashedMap<int> many;
    for (int i = 0; i < 40; ++i) {
        many.Set(Numbered(i), i);
    }
    many.Set(lower, 1);
    const uint32_t mask = static_cast<uint32_t>(many.BucketCount() - 1);
    const bool sameBucket = (StringHash(lower) & mask) == (StringHash(upper) & mask);
    EXPECT_EQ(many.Find(upper) != nullptr, sameBucket);
    // In another bucket the other case is a key of its own.
    many.Set(upper, 2);
    EXPECT_EQ(many.Count(), sameBucket ? 41 : 42);
}

TEST(HashedMap, FlagsMoveToHeapAndIterationStaysInOrder)
{
    HashedMap<int> map;
    for (int i = 0; i < 128; ++i) {
        map.Set(Numbered(i), i);
    }
    EXPECT_FALSE(map.FlagsOnHeap());
    map.Set(Numbered(128), 128);
    EXPECT_TRUE(map.FlagsOnHeap());

    int expected = 0;
    for (auto it = map.begin(); it != map.end(); ++it, ++expected) {
        EXPECT_EQ(it.Id(), expected);
        EXPECT_EQ((*it).first, Numbered(expected));
        EXPECT_EQ((*it).second, expected);
    }
    EXPECT_EQ(expected, 129);
}

TEST(HashedMap, RemoveUnlinksAndReusesTheLatestFreedSlot)
{
    HashedMap<int> map;
    for (int i = 0; i < 3; ++i) {
        map.Set(Numbered(i), i); // all three in the single bucket
    }
    map.Remove(map.FindId(Numbered(1)));
    map.Remove(map.FindId(Numbered(0)));
    EXPECT_EQ(map.Find(Numbered(0)), nullptr);
    EXPECT_EQ(map.Find(Numbered(1)), nullptr);
    EXPECT_EQ(*map.Find(Numbered(2)), 2);
    EXPECT_THROW(map.Remove(0), OutOfRangeException);
    EXPECT_THROW(map.Remove(7), OutOfRangeException);
    EXPECT_THROW(map.Remove(-1), OutOfRangeException);

    map.Set(Numbered(10), 10);
    map.Set(Numbered(11), 11);
    EXPECT_EQ(map.FindId(Numbered(10)), 0);
    EXPECT_EQ(map.FindId(Numbered(11)), 1);
    EXPECT_EQ(map.Count(), 3);
}

TEST(HashedMap, CopiesKeepEveryPair)
{
    HashedMap<String> map;
    for (int i = 0; i < 60; ++i) {
        map.Set(Numbered(i), Numbered(i + 100));
    }
    // Both cases as separate keys in the first slots: a copy that re-inserted the pairs in slot
    // order would meet them while it has one bucket and merge them.
    map.Remove(map.FindId(Numbered(1)));
    map.Remove(map.FindId(Numbered(0)));
    map.Set(String(u"abc"), String(u"lower"));
    map.Set(String(u"ABC"), String(u"upper"));
    ASSERT_EQ(map.FindId(String(u"abc")), 0);
    ASSERT_EQ(map.FindId(String(u"ABC")), 1);
    map.Remove(map.FindId(Numbered(5)));

    HashedMap<String> copy(map);
    HashedMap<String> assigned;
    assigned.Set(String(u"old"), String(u"gone"));
    assigned = copy;
    for (const HashedMap<String>* other : {&copy, &assigned}) {
        EXPECT_EQ(other->Count(), map.Count());
        auto it = other->begin();
        for (auto original = map.begin(); original != map.end(); ++original, ++it) {
            ASSERT_NE(it, other->end());
            EXPECT_EQ(it.Id(), original.Id());
            EXPECT_EQ((*it).first.View(), (*original).first.View());
            EXPECT_EQ((*it).second.View(), (*original).second.View());
        }
        EXPECT_EQ(it, other->end());
        EXPECT_EQ(other->Find(String(u"old")), nullptr);
        EXPECT_EQ(other->Find(String(u"abc"))->View(), u"lower");
        EXPECT_EQ(other->Find(String(u"ABC"))->View(), u"upper");
    }
    // The copy is independent and keeps the free list.
    copy.Set(Numbered(200), String(u"new"));
    EXPECT_EQ(copy.FindId(Numbered(200)), 5);
    EXPECT_EQ(map.Find(Numbered(200)), nullptr);
}

TEST(HashedMap, CopyThatFailsLeavesAnEmptyUsableMap)
{
    HashedMap<CopyBudgetValue> source;
    for (int i = 0; i < 30; ++i) {
        source.Set(Numbered(i), CopyBudgetValue(i));
    }
    HashedMap<CopyBudgetValue> target;
    target.Set(String(u"old"), CopyBudgetValue(-1));

    CopyBudgetValue::budget = 10;
    EXPECT_THROW(target = source, std::runtime_error);
    EXPECT_THROW(HashedMap<CopyBudgetValue> copy(source), std::runtime_error);
    CopyBudgetValue::budget = 1000;

    EXPECT_EQ(target.Count(), 0);
    EXPECT_EQ(target.Find(String(u"old")), nullptr);
    EXPECT_EQ(target.Find(Numbered(3)), nullptr);
    target.Set(Numbered(3), CopyBudgetValue(3));
    EXPECT_EQ(target.Find(Numbered(3))->value, 3);
}

namespace {

template <class Hash>
void ExpectAgreementWithModelUnderRandomOperations()
{
    std::mt19937 random(20240611);
    // Few letters, so that keys often differ only in case; é and É do not match each other.
    const std::u16string letters = u"abAB\u00e9\u00c9";
    const auto randomKey = [&] {
        std::u16string key;
        const int length = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < length; ++i) {
            key += letters[random() % letters.size()];
        }
        return key;
    };

    // Half of the keys: a stored key with its letters' case flipped at random.
    const auto caseVariant = [&](const MapModel<Hash>& model) {
        auto entry = model.Slots().begin();
        std::advance(entry, random() % model.Slots().size());
        std::u16string key = entry->second.key;
        for (char16_t& unit : key) {
            if (random() % 2 == 0) {
                unit = unit == u'a' ? u'A' : unit == u'A' ? u'a' : unit == u'b' ? u'B' : unit == u'B' ? u'b' : unit;
            }
        }
        return key;
    };

    // Fresh maps now and then: the hash never shrinks, and small hashes are where keys of
    // another case meet.
    int variantsFound = 0;
    for (int round = 0; round < 20; ++round) {
        HashedMap<String, Hash> map;
        MapModel<Hash> model;
        for (int step = 0; step < 200; ++step) {
            const std::u16string key = model.Slots().empty() || random() % 2 == 0 ? randomKey() : caseVariant(model);
            const uint32_t action = random() % 100;
            if (action < 50) {
                const std::u16string value(Numbered(step).View());
                String* const stored = map.Set(Text(key), Text(value));
                model.Set(key, value);
                ASSERT_EQ(stored, map.Find(Text(key))) << round << " " << step;
            } else if (action < 70) {
                const int32_t id = map.FindId(Text(key));
                ASSERT_EQ(id, model.FindId(key)) << round << " " << step;
                if (id != -1) {
                    map.Remove(id);
                    model.Remove(id);
                }
            } else if (action < 98) {
                const int32_t id = model.FindId(key);
                const String* const found = map.Find(Text(key));
                ASSERT_EQ(found != nullptr, id != -1) << round << " " << step;
                if (found != nullptr) {
                    EXPECT_EQ(found->View(), model.Slots().at(id).value) << round << " " << step;
                    variantsFound += model.Slots().at(id).key != key ? 1 : 0;
                }
            } else {
                const HashedMap<String, Hash> copy(map);
                map = copy;
            }
            ASSERT_EQ(map.Count(), static_cast<int32_t>(model.Slots().size())) << round << " " << step;
            if (step % 20 == 0) {
                ExpectSameContents(map, model);
            }
        }
        ExpectSameContents(map, model);
    }
    EXPECT_GT(variantsFound, 20);
}

} // namespace

// The map finds what the model finds under the default hash and under a keyed one.
TEST(HashedMap, AgreesWithModelUnderRandomOperations)
{
    {
        SCOPED_TRACE("StringHash");
        ExpectAgreementWithModelUnderRandomOperations<StringHasher>();
    }
    {
        SCOPED_TRACE("keyed");
        ExpectAgreementWithModelUnderRandomOperations<FixedKeyHasher>();
    }
}

TEST(SparseArray, EmptyDropsEveryElementAndTheFreeList)
{
    SparseArray<String> array;
    for (int i = 0; i < 200; ++i) {
        array.Add(Numbered(i));
    }
    array.RemoveAt(7);
    array.RemoveAt(150);
    EXPECT_EQ(array.Count(), 198);
    EXPECT_TRUE(array.FlagsOnHeap());

    array.Empty(0);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.SlotCount(), 0);
    EXPECT_FALSE(array.FlagsOnHeap());
    EXPECT_EQ(array.begin(), array.end());
    EXPECT_EQ(array.Add(String(u"again")), 0);

    // An element of the array itself may be added while the slots grow.
    for (int i = 0; i < 100; ++i) {
        array.Add(array[0]);
    }
    EXPECT_EQ(array[100].View(), u"again");
}
