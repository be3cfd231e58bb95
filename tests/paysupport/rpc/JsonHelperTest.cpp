// What the codec asks of a model class: the element class a container names, and a property's type
// code read from its attribute text.
#include <gtest/gtest.h>

#include "paysupport/rpc/DTJsonHelper.h"
#include "platform/foundation/Log.h"
#include "tests/paysupport/rpc/Models.h"

namespace {

// A container without the element-class answer has none, and the log says the class was asked what
// it does not answer; a container that names its class gets it quietly.
TEST(DTJsonHelper, AContainerWithoutItsElementClassIsLogged) {
    const auto object = rt::Instance::make(RpcContainer{});
    ns::LogCapture log(true);
    EXPECT_EQ(DTJsonHelper::elementClassForContainer("items", *object), &rt::Class::of<RpcItem>());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(DTJsonHelper::elementClassForContainer("loose", *object), nullptr);
    EXPECT_TRUE(log.contains("+[RpcContainer looseElementClass]: unrecognized selector sent to class"))
        << testing::PrintToString(log.lines());
}

// The code is what stands before the first comma, and at most 63 characters of it.
TEST(DTJsonHelper, TheTypeCodeIsReadToSixtyThreeCharacters) {
    const struct {
        std::string encoding;
        std::string code;
    } cases[] = {
        {"@\"NSString\"", "@\"NSString\""},           {"i,N", "i"},
        {std::string(62, 'x'), std::string(62, 'x')}, {std::string(63, 'x'), std::string(63, 'x')},
        {std::string(64, 'x'), std::string(63, 'x')}, {std::string(63, 'x') + ",N", std::string(63, 'x')},
    };
    for (const auto& c : cases) {
        const rt::Property property("p", rt::Class::of<RpcItem>(),
                                    std::make_shared<FixedEncoding>(c.encoding));
        EXPECT_EQ(DTJsonHelper::typeStringForProperty(property), c.code) << c.encoding.size();
    }
}

}  // namespace
