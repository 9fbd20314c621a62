#include "proxies/ProxySet.h"
#include "tests/proxies/FakeTransport.h"
#include "tests/proxies/ProxyCases.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// Each class of the list built on the connection, with the web object it names (none for a class
// with constructors only).
template <std::size_t... Member>
std::vector<const String*> BuildEveryClass(WebMethodConnection& connection, std::index_sequence<Member...>)
{
    std::vector<const String*> webObjects;
    const auto build = [&]<class Proxy>(std::type_identity<Proxy>) {
        const Proxy proxy(&connection);
        if constexpr (requires { Proxy::WebObjectName; }) {
            webObjects.push_back(&Proxy::WebObjectName);
        } else {
            webObjects.push_back(nullptr);
        }
    };
    (build(std::type_identity<std::tuple_element_t<Member, ProxySetClasses>>()), ...);
    return webObjects;
}

// The connection's set in member order: element i of the list is the class of member i.
TEST(ProxySet, ListsTheNinetyEightClassesInMemberOrder)
{
    constexpr std::size_t count = std::tuple_size_v<ProxySetClasses>;
    static_assert(count == 98);
    FakeTransport transport;
    const std::vector<const String*> webObjects =
        BuildEveryClass(transport, std::make_index_sequence<count>());
    const std::vector<ProxyClassCase> classes = ProxyClassCases();
    ASSERT_EQ(classes.size(), count);
    for (std::size_t member = 0; member < count; ++member) {
        SCOPED_TRACE(classes[member].name);
        EXPECT_EQ(classes[member].member, static_cast<int>(member));
        EXPECT_EQ(webObjects[member], classes[member].webObjectName);
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
