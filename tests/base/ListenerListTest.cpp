#include "base/ListenerList.h"

#include "platform/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

struct Record {
    int value = 0;
};

// What the listeners saw, and what they do to the list while it fires.
struct Scene {
    ListenerList<Record> list;
    std::vector<std::string> calls;
};

struct Tag {
    Scene* scene;
    std::string name;
};

void Note(Record* record, void* userData)
{
    auto* tag = static_cast<Tag*>(userData);
    tag->scene->calls.push_back(tag->name + ":" + std::to_string(record->value));
}

void Other(Record* record, void* userData) { Note(record, userData); }

void RemovesItself(Record* record, void* userData)
{
    Note(record, userData);
    static_cast<Tag*>(userData)->scene->list.Remove(&RemovesItself);
}

void RemovesNote(Record* record, void* userData)
{
    Note(record, userData);
    static_cast<Tag*>(userData)->scene->list.Remove(&Note);
}

void AddsOther(Record* record, void* userData)
{
    Note(record, userData);
    auto* tag = static_cast<Tag*>(userData);
    tag->scene->list.Remove(&AddsOther);
    tag->scene->list.Add(&Other, userData);
}

void Throws(Record*, void*) { throw RunTimeException(String(u"listener fault")); }
void ThrowsStd(Record*, void*) { throw std::runtime_error("std fault"); }

} // namespace

TEST(ListenerList, FiresInRegistrationOrderWithEachEntrysUserData)
{
    Scene scene;
    Tag a{&scene, "a"};
    Tag b{&scene, "b"};
    scene.list.Add(&Note, &a);
    scene.list.Add(nullptr, &b);
    scene.list.Add(&Note, &b);
    Record record{7};
    scene.list.Fire(&record);
    EXPECT_EQ(scene.calls, (std::vector<std::string>{"a:7", "b:7"}));

    scene.list.Remove(nullptr);
    EXPECT_EQ(scene.list.Count(), 2u);
    scene.list.Remove(&Note);
    EXPECT_EQ(scene.list.Count(), 0u);
    scene.list.Remove(&Note);
    EXPECT_EQ(scene.list.Count(), 0u);
}

TEST(ListenerList, ChangesDuringAWalkSkipNoListenerStillRegistered)
{
    struct Case {
        const char* name;
        std::vector<EventCallback<Record>> callbacks;
        std::vector<std::string> firstWalk;
        std::vector<std::string> secondWalk;
    };
    const std::vector<Case> cases = {
        {"a listener removes itself", {&Note, &RemovesItself, &Note}, {"0:1", "1:1", "2:1"}, {"0:1", "2:1"}},
        {"a listener removes entries before and after it",
         {&Note, &RemovesNote, &Note, &Other},
         {"0:1", "1:1", "3:1"},
         {"1:1", "3:1"}},
        {"an added listener runs in the same walk", {&AddsOther, &Note}, {"0:1", "1:1", "0:1"}, {"1:1", "0:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::vector<Tag> tags;
        tags.reserve(c.callbacks.size());
        for (std::size_t i = 0; i < c.callbacks.size(); ++i) {
            tags.push_back({&scene, std::to_string(i)});
        }
        for (std::size_t i = 0; i < c.callbacks.size(); ++i) {
            scene.list.Add(c.callbacks[i], &tags[i]);
        }
        Record record{1};
        scene.list.Fire(&record);
        EXPECT_EQ(scene.calls, c.firstWalk);
        scene.calls.clear();
        scene.list.Fire(&record);
        EXPECT_EQ(scene.calls, c.secondWalk);
    }
}

TEST(ListenerList, AListenersExceptionIsLoggedAndTheOthersStillRun)
{
    const Os::DebugOutputCapture capture;
    Scene scene;
    Tag a{&scene, "a"};
    scene.list.Add(&Throws, nullptr);
    scene.list.Add(&ThrowsStd, nullptr);
    scene.list.Add(&Note, &a);
    Record record{3};
    EXPECT_NO_THROW(scene.list.Fire(&record));
    EXPECT_EQ(scene.calls, (std::vector<std::string>{"a:3"}));
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"ListenerList::Fire: a listener failed: listener fault",
                                                          "ListenerList::Fire: a listener failed: std fault"}));
}
