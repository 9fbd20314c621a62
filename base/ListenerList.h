#pragma once

#include "base/Array.h"
#include "base/DebugLog.h"
#include "base/Exception.h"
#include "base/TextConversion.h"

#include <cstdint>
#include <exception>

namespace NexluminaBootStrapper {

template <class E>
using EventCallback = void (*)(E* record, void* userData);

// The listeners of one event, in registration order; main thread only. Listeners may add and
// remove listeners while the list fires: an added one runs in the same walk, and a removal never
// makes the walk skip a listener that is still registered. A listener's exception is logged and
// the walk goes on, so one faulty listener neither silences the others nor ends the frame.
template <class E>
class ListenerList {
public:
    ListenerList() = default;
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    void Add(EventCallback<E> callback, void* userData)
    {
        callbacks_.Add(callback);
        userData_.Add(userData);
    }

    void Remove(EventCallback<E> callback)
    {
        for (uint32_t i = 0; i < callbacks_.Count();) {
            if (callbacks_.At(i) == callback) {
                RemoveEntry(i);
            } else {
                ++i;
            }
        }
    }

    void Fire(E* record)
    {
        const Walk walk(walks_);
        while (walks_.At(walk.depth) < callbacks_.Count()) {
            const uint32_t i = walks_.At(walk.depth)++;
            if (const EventCallback<E> callback = callbacks_.At(i)) {
                Call(callback, record, userData_.At(i));
            }
        }
    }

    uint32_t Count() const { return callbacks_.Count(); }

private:
    // The next entry of each walk of Fire in progress; a listener that fires the list nests one.
    struct Walk {
        explicit Walk(Array<uint32_t>& walks) : all(walks), depth(walks.Count()) { all.Add(0); }
        ~Walk() { all.RemoveLast(); }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        Array<uint32_t>& all;
        const uint32_t depth;
    };

    void RemoveEntry(uint32_t index)
    {
        callbacks_.RemoveAt(index);
        userData_.RemoveAt(index);
        for (uint32_t w = 0; w < walks_.Count(); ++w) {
            if (index < walks_.At(w)) {
                --walks_.At(w);
            }
        }
    }

    static void Call(EventCallback<E> callback, E* record, void* userData)
    {
        try {
            callback(record, userData);
        } catch (const Exception& e) {
            DebugLog("ListenerList::Fire: a listener failed: %s", WideToAnsi(e.GetMessage().CStr()).Get());
        } catch (const std::exception& e) {
            DebugLog("ListenerList::Fire: a listener failed: %s", e.what());
        }
    }

    Array<EventCallback<E>> callbacks_;
    Array<void*> userData_;
    Array<uint32_t> walks_;
};

} // namespace NexluminaBootStrapper
