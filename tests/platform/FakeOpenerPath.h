#pragma once

#include "tests/platform/FakeProgramPath.h"

namespace NexluminaBootStrapper::Testing {

// PATH holds only a folder with an executable "xdg-open" while it lives (or none at all).
class FakeOpenerPath : public FakeProgramPath {
public:
    explicit FakeOpenerPath(bool withOpener) : FakeProgramPath("xdg-open", withOpener) {}

    std::string Opener() const { return Program(); }
};

} // namespace NexluminaBootStrapper::Testing
