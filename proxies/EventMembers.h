#pragma once

#include "base/ListenerList.h"

namespace NexluminaBootStrapper {

class JsonObject;

// What every Fire<E> member does: the event's record built from its parameters (the reset record
// for none), the listeners called with it, the record destroyed when the last has returned.
template <class E>
void FireEvent(ListenerList<E>& listeners, const JsonObject* parameters)
{
    E record(parameters);
    listeners.Fire(&record);
}

} // namespace NexluminaBootStrapper
