#pragma once

#include "base/SlackArray.h"

namespace NexluminaBootStrapper {

// A queue of pointers taken from its end: the most recently added item comes first. It never
// deletes what its pointers point to.
template <class T>
class SlackPointerQueue : public SlackArray<T*> {
public:
    // The caller tests Count() first.
    T* Pop()
    {
        T* const last = (*this)[this->Count() - 1];
        this->RemoveAt(this->Count() - 1, 1);
        return last;
    }
};

} // namespace NexluminaBootStrapper
