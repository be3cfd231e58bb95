#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

#include "testkit/TestDevice.h"

namespace ui {
namespace {

// Every test runs as an app on a device of its own, so pasteboards never leak between tests.
class PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override { device.becomeApp("app"); }
    kxtest::TestDevice device;
};

TEST_F(PasteboardTest, NamedPasteboardsAreMadeOnlyWhenAsked) {
    EXPECT_FALSE(Pasteboard::pasteboardWithName("com.VOZUR.0", false));
    EXPECT_FALSE(Pasteboard::pasteboardWithName("", true));
    auto board = Pasteboard::pasteboardWithName("com.VOZUR.0", true);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->name(), "com.VOZUR.0");
    EXPECT_FALSE(board->isPersistent());
    EXPECT_EQ(Pasteboard::pasteboardWithName("com.VOZUR.0", false), board);
    EXPECT_EQ(board->numberOfItems(), 0);
    EXPECT_FALSE(board->dataForPasteboardType("com.VOZUR"));

    board->setPersistent(true);
    EXPECT_TRUE(board->isPersistent());
    const long before = board->changeCount();
    board->setData(ns::Data{1, 2, 3}, "com.VOZUR");
    EXPECT_GT(board->changeCount(), before);
    EXPECT_EQ(board->dataForPasteboardType("com.VOZUR"), (ns::Data{1, 2, 3}));
    EXPECT_EQ(board->pasteboardTypes(), std::vector<std::string>{"com.VOZUR"});
    EXPECT_FALSE(board->dataForPasteboardType("other"));

    Pasteboard::removePasteboardWithName("com.VOZUR.0");
    EXPECT_FALSE(Pasteboard::pasteboardWithName("com.VOZUR.0", false));
    EXPECT_FALSE(board->dataForPasteboardType("com.VOZUR"));

    // Any name is safe as a name.
    auto odd = Pasteboard::pasteboardWithName("../../x/y z", true);
    ASSERT_TRUE(odd);
    odd->setString("ok");
    EXPECT_EQ(Pasteboard::pasteboardWithName("../../x/y z", false)->string(), "ok");
}

TEST_F(PasteboardTest, GeneralPasteboardHoldsStrings) {
    auto general = Pasteboard::generalPasteboard();
    EXPECT_TRUE(general->isPersistent());
    EXPECT_FALSE(general->hasStrings());
    EXPECT_FALSE(general->string());
    general->setString("账号：player\nnick");
    EXPECT_EQ(general->string(), "账号：player\nnick");
    general->setStrings({"one", "two"});
    EXPECT_EQ(general->strings(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(general->string(), "one");
    EXPECT_EQ(general->numberOfItems(), 2);
    general->setItems(
        {{{"public.png", ns::Data{9}}, {PasteboardTypeUTF8PlainText, ns::dataFromString("caption")}}});
    EXPECT_EQ(general->pasteboardTypes(),
              (std::vector<std::string>{"public.png", PasteboardTypeUTF8PlainText}));
    EXPECT_EQ(general->string(), "caption");
}

// Pasteboards are the device's: another app sees them, another device does not; a pasteboard its
// creator did not make persistent goes away with the creator.
TEST_F(PasteboardTest, AppsOfOneDeviceShareThem) {
    if (kxtest::isChild("other-app")) {
        auto slot = Pasteboard::pasteboardWithName("com.VOZUR.7", false);
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->dataForPasteboardType("com.VOZUR"), ns::dataFromString("record"));
        EXPECT_EQ(Pasteboard::generalPasteboard()->string(), "copied in the game");
        Pasteboard::pasteboardWithName("from.child.persistent", true)->setPersistent(true);
        Pasteboard::pasteboardWithName("from.child.transient", true)->setString("gone soon");
        EXPECT_TRUE(Pasteboard::pasteboardWithName("from.child.transient", false));
        return;
    }
    if (kxtest::isChild("other-device")) {
        EXPECT_FALSE(Pasteboard::pasteboardWithName("com.VOZUR.7", false));
        EXPECT_FALSE(Pasteboard::generalPasteboard()->string());
        return;
    }
    kxtest::TestDevice otherDevice;
    device.becomeApp("game");
    auto slot = Pasteboard::pasteboardWithName("com.VOZUR.7", true);
    slot->setPersistent(true);
    slot->setData(ns::dataFromString("record"), "com.VOZUR");
    Pasteboard::generalPasteboard()->setString("copied in the game");

    ASSERT_EQ(kxtest::runCurrentTestAs("other-app", device.home("wallet")), 0);
    EXPECT_TRUE(Pasteboard::pasteboardWithName("from.child.persistent", false));
    EXPECT_FALSE(Pasteboard::pasteboardWithName("from.child.transient", false));
    ASSERT_EQ(kxtest::runCurrentTestAs("other-device", otherDevice.home("game")), 0);
}

}  // namespace
}  // namespace ui
