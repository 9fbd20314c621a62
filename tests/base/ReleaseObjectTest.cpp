#include "base/ReleaseObject.h"

#include <gtest/gtest.h>

using namespace NexluminaBootStrapper;

namespace {

class Socket {
public:
    virtual ~Socket() = default;
};

class CountedSocket final : public Socket {
public:
    explicit CountedSocket(int& released) : released_(released) {}
    ~CountedSocket() override { ++released_; }

private:
    int& released_;
};

} // namespace

TEST(ReleaseObject, DeletesThroughTheBaseAndAcceptsNull)
{
    int released = 0;
    Socket* socket = new CountedSocket(released);
    ReleaseObject(socket);
    EXPECT_EQ(released, 1);
    ReleaseObject(static_cast<Socket*>(nullptr));
    EXPECT_EQ(released, 1);
}
