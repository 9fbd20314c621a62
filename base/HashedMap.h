#pragma once

#include "base/Exception.h"
#include "base/HeapAllocation.h"
#include "base/Relocatable.h"
#include "base/SparseArray.h"
#include "base/String.h"
#include "base/StringHash.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace NexluminaBootStrapper {

template <class V>
struct HashedMapElement {
    String key;
    V value;
    int32_t nextId;
    int32_t bucketIndex;
};

template <class V>
inline constexpr bool IsRelocatable<HashedMapElement<V>> = IsRelocatable<V>;

// String's comparison, the hashed map's default match of keys.
struct StringEqual {
    bool operator()(const String& a, const String& b) const { return a == b; }
};

// The map keyed by String: its elements sit in a sparse array and are chained per hash bucket.
// Keys match with Equal (String's comparison unless told, which ignores the case of a-z), but the
// bucket comes from Hash (StringHash unless told), which does not: two keys that differ in case
// usually fall into different buckets and then are different keys. A Hash that gives keys which
// Equal matches one bucket makes them one key. The hash grows with the element count and never
// shrinks. Keys that someone outside may choose want a keyed Hash (KeyedStringHasher): under
// StringHash they can be made to share one chain.
template <Relocatable V, class Hash = StringHasher, class Equal = StringEqual>
class HashedMap {
    using Element = HashedMapElement<V>;
    using Elements = SparseArray<Element>;

public:
    template <bool Const>
    class BasicIterator {
        using Inner = typename Elements::template BasicIterator<Const>;
        using Value = std::conditional_t<Const, const V, V>;

    public:
        explicit BasicIterator(Inner inner) : inner_(inner) {}

        std::pair<const String&, Value&> operator*() const
        {
            auto& element = *inner_;
            return {element.key, element.value};
        }
        int32_t Id() const { return inner_.Id(); }
        BasicIterator& operator++()
        {
            ++inner_;
            return *this;
        }
        bool operator==(std::default_sentinel_t end) const { return inner_ == end; }

    private:
        Inner inner_;
    };

    // Bucket count for n elements: 1 below 4, else the smallest power of two of at least n / 2 + 8.
    static int32_t BucketCountFor(int32_t n)
    {
        if (n < 4) {
            return 1;
        }
        int32_t count = 1;
        while (count < n / 2 + 8) {
            count *= 2;
        }
        return count;
    }

    HashedMap() = default;
    // Copies every pair into the same slots and buckets, so the copy finds what the original finds.
    HashedMap(const HashedMap& other) : elements_(other.elements_) { CopyBuckets(other); }
    HashedMap& operator=(const HashedMap& other)
    {
        if (this != &other) {
            // No chains into the elements while they are replaced: a copy that throws leaves an
            // empty map.
            ResizeBuckets(0);
            elements_ = other.elements_;
            CopyBuckets(other);
        }
        return *this;
    }

    int32_t Count() const { return elements_.Count(); }
    int32_t BucketCount() const { return bucketCount_; }
    bool FlagsOnHeap() const { return elements_.FlagsOnHeap(); }

    // Adds the pair, or replaces key and value of the element whose key matches (it keeps its
    // slot and its place in the chain). Returns the stored value.
    V* Set(const String& key, const V& value)
    {
        const int32_t found = FindId(key);
        if (found != -1) {
            Element& element = elements_[found];
            element.key = key;
            element.value = value;
            return &element.value;
        }
        const int32_t id = elements_.Add(Element{key, value, -1, 0});
        const int32_t wanted = BucketCountFor(elements_.Count());
        if (bucketCount_ < wanted) {
            Rebuild(wanted);
        } else {
            Link(id);
        }
        return &elements_[id].value;
    }

    V* Find(const String& key)
    {
        const int32_t id = FindId(key);
        return id == -1 ? nullptr : &elements_[id].value;
    }
    const V* Find(const String& key) const
    {
        const int32_t id = FindId(key);
        return id == -1 ? nullptr : &elements_[id].value;
    }

    // The id of the first element in the key's bucket chain whose key matches, or -1.
    int32_t FindId(const String& key) const
    {
        if (bucketCount_ == 0) {
            return -1;
        }
        for (int32_t id = Buckets()[BucketOf(key)]; id != -1; id = elements_[id].nextId) {
            if (Equal{}(elements_[id].key, key)) {
                return id;
            }
        }
        return -1;
    }

    void Remove(int32_t id)
    {
        if (!elements_.IsAllocated(id)) {
            throw OutOfRangeException();
        }
        int32_t* link = &Buckets()[elements_[id].bucketIndex];
        while (*link != id) {
            link = &elements_[*link].nextId;
        }
        *link = elements_[id].nextId;
        elements_.RemoveAt(id);
    }

    BasicIterator<false> begin() { return BasicIterator<false>(elements_.begin()); }
    BasicIterator<true> begin() const { return BasicIterator<true>(elements_.begin()); }
    std::default_sentinel_t end() const { return {}; }

private:
    int32_t* Buckets() { return bucketCount_ > 1 ? heapBuckets_.Get() : &inlineBucket_; }
    const int32_t* Buckets() const { return bucketCount_ > 1 ? heapBuckets_.Get() : &inlineBucket_; }
    int32_t BucketOf(const String& key) const
    {
        return static_cast<int32_t>(Hash{}(key) & static_cast<uint32_t>(bucketCount_ - 1));
    }

    // New elements go to the front of their chain.
    void Link(int32_t id)
    {
        Element& element = elements_[id];
        element.bucketIndex = BucketOf(element.key);
        int32_t& first = Buckets()[element.bucketIndex];
        element.nextId = first;
        first = id;
    }

    void ResizeBuckets(int32_t count)
    {
        heapBuckets_.Resize(0);
        if (count > 1) {
            heapBuckets_.Resize(static_cast<uint32_t>(count));
        }
        bucketCount_ = count;
    }

    void Rebuild(int32_t count)
    {
        ResizeBuckets(count);
        std::fill_n(Buckets(), bucketCount_, -1);
        for (auto it = elements_.begin(); it != elements_.end(); ++it) {
            Link(it.Id());
        }
    }

    void CopyBuckets(const HashedMap& other)
    {
        ResizeBuckets(other.bucketCount_);
        std::copy_n(other.Buckets(), bucketCount_, Buckets());
    }

    Elements elements_;
    int32_t inlineBucket_ = -1;
    HeapAllocation<int32_t> heapBuckets_;
    int32_t bucketCount_ = 0;
};

} // namespace NexluminaBootStrapper
