/*
 * Tests for named pasteboards and the general pasteboard: a board exists only once asked for, it
 * holds typed data and string items, its change count moves on each write, and it is shared
 * between apps of one device. SetUp turns each test into the app "app" on a test device of its
 * own. The sharing test reruns itself as a child process, and the child branch at the top of that
 * test checks what the parent left behind. plant writes a board's property-list file straight into
 * the device directory with a chosen owner process id and persistence flag, so lookups can be
 * checked against boards left by other processes. The last test checks that names with spaces,
 * escapes or path parts stay separate boards inside the Pasteboards folder.
 */
#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/storage/Sandbox.h"
#include "platform/storage/SharedPropertyListFile.h"
#include "testkit/TestDevice.h"

namespace ui {
namespace {

// Every test runs as an app on a device of its own, so pasteboards never leak between tests.
class PasteboardTest : public ::testing::Test {
protected:
    // Runs before each test body, so every pasteboard call below is made as the app "app" on this
    // test's own device.
    void SetUp() override { device.becomeApp("app"); }
    kxtest::TestDevice device;
};

TEST_F(PasteboardTest, NamedPasteboardsAreMadeOnlyWhenAsked) {
    // With false the call only looks up a board and never makes one, so on a fresh device it finds
    // nothing. The next line shows that an empty name gives no board even when creation is asked
    // for.
    EXPECT_FALSE(Pasteboard::pasteboardWithName("com.VOZUR.0", false));
    EXPECT_FALSE(Pasteboard::pasteboardWithName("", true));
    auto board = Pasteboard::pasteboardWithName("com.VOZUR.0", true);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->name(), "com.VOZUR.0");
    // A newly made named board is not persistent until setPersistent(true) is called on it.
    EXPECT_FALSE(board->isPersistent());
    // A later lookup by the same name hands back the very board made on the line above.
    EXPECT_EQ(Pasteboard::pasteboardWithName("com.VOZUR.0", false), board);
    EXPECT_EQ(board->numberOfItems(), 0);
    EXPECT_FALSE(board->dataForPasteboardType("com.VOZUR"));

    board->setPersistent(true);
    EXPECT_TRUE(board->isPersistent());
    // The count is read before the write, and the check only asks that it grew, by any amount.
    const long before = board->changeCount();
    board->setData(ns::Data{1, 2, 3}, "com.VOZUR");
    EXPECT_GT(board->changeCount(), before);
    EXPECT_EQ(board->dataForPasteboardType("com.VOZUR"), (ns::Data{1, 2, 3}));
    // The type list holds just the one type written, and a type that was never set reads as
    // nothing.
    EXPECT_EQ(board->pasteboardTypes(), std::vector<std::string>{"com.VOZUR"});
    EXPECT_FALSE(board->dataForPasteboardType("other"));

    // After removal the name finds nothing, and the board object still held in board has lost its
    // data as well.
    Pasteboard::removePasteboardWithName("com.VOZUR.0");
    EXPECT_FALSE(Pasteboard::pasteboardWithName("com.VOZUR.0", false));
    EXPECT_FALSE(board->dataForPasteboardType("com.VOZUR"));

    // Any name is safe as a name.
    auto odd = Pasteboard::pasteboardWithName("../../x/y z", true);
    // A name with slashes, parent-directory parts and a space still gives a working board, and a
    // new lookup by the same name reads the string back.
    ASSERT_TRUE(odd);
    odd->setString("ok");
    EXPECT_EQ(Pasteboard::pasteboardWithName("../../x/y z", false)->string(), "ok");
}

TEST_F(PasteboardTest, GeneralPasteboardHoldsStrings) {
    auto general = Pasteboard::generalPasteboard();
    // On a fresh device the general board is persistent from the start and holds no text.
    EXPECT_TRUE(general->isPersistent());
    EXPECT_FALSE(general->hasStrings());
    EXPECT_FALSE(general->string());
    // Non-ASCII text with a newline in it round-trips unchanged.
    general->setString("账号：player\nnick");
    EXPECT_EQ(general->string(), "账号：player\nnick");
    // setStrings makes one item per string, so the board holds 2 items and string() answers the
    // first one, "one".
    general->setStrings({"one", "two"});
    EXPECT_EQ(general->strings(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(general->string(), "one");
    EXPECT_EQ(general->numberOfItems(), 2);
    // One item with two types: pasteboardTypes keeps the order given, and string() still finds the
    // text under the UTF-8 plain-text type even though that type comes second.
    general->setItems(
        {{{"public.png", ns::Data{9}}, {PasteboardTypeUTF8PlainText, ns::dataFromString("caption")}}});
    EXPECT_EQ(general->pasteboardTypes(),
              (std::vector<std::string>{"public.png", PasteboardTypeUTF8PlainText}));
    EXPECT_EQ(general->string(), "caption");
}

// Pasteboards are the device's: another app sees them, another device does not; a pasteboard its
// creator did not make persistent goes away with the creator.
TEST_F(PasteboardTest, AppsOfOneDeviceShareThem) {
    // This branch runs only in the child started at the first runCurrentTestAs below, as the app
    // "wallet" on the same device. It reads what the parent wrote, then makes one persistent board
    // and one board that is only given a string.
    if (kxtest::isChild("other-app")) {
        auto slot = Pasteboard::pasteboardWithName("com.VOZUR.7", false);
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->dataForPasteboardType("com.VOZUR"), ns::dataFromString("record"));
        EXPECT_EQ(Pasteboard::generalPasteboard()->string(), "copied in the game");
        Pasteboard::pasteboardWithName("from.child.persistent", true)->setPersistent(true);
        Pasteboard::pasteboardWithName("from.child.transient", true)->setString("gone soon");
        // The unkept board exists while the child runs. The parent checks after the child has
        // ended that it is gone.
        EXPECT_TRUE(Pasteboard::pasteboardWithName("from.child.transient", false));
        return;
    }
    // This branch runs in the child started under the second device's home, where neither the
    // named board nor the general text can be seen.
    if (kxtest::isChild("other-device")) {
        EXPECT_FALSE(Pasteboard::pasteboardWithName("com.VOZUR.7", false));
        EXPECT_FALSE(Pasteboard::generalPasteboard()->string());
        return;
    }
    // The second device is made here so that its home can be handed to the last child.
    kxtest::TestDevice otherDevice;
    // The parent now writes as "game", a different app on the same device from the "wallet" child.
    device.becomeApp("game");
    auto slot = Pasteboard::pasteboardWithName("com.VOZUR.7", true);
    slot->setPersistent(true);
    slot->setData(ns::dataFromString("record"), "com.VOZUR");
    Pasteboard::generalPasteboard()->setString("copied in the game");

    // The test requires each child run to answer 0 before it goes on.
    ASSERT_EQ(kxtest::runCurrentTestAs("other-app", device.home("wallet")), 0);
    // Of the child's two boards only the one it made persistent outlives it.
    EXPECT_TRUE(Pasteboard::pasteboardWithName("from.child.persistent", false));
    EXPECT_FALSE(Pasteboard::pasteboardWithName("from.child.transient", false));
    ASSERT_EQ(kxtest::runCurrentTestAs("other-device", otherDevice.home("game")), 0);
}

// Leaves a pasteboard's file as another process of the device might have left it.
void plant(const std::string& name, bool persistent, long long owner, ns::Array items) {
    // Writes the file pb-<name>.plist under the device's Pasteboards folder with mode 0600,
    // replacing its whole contents. The change count is always set to 3.
    ns::SharedPropertyListFile(ns::DeviceDirectory() + "/Pasteboards/pb-" + name + ".plist", 0600)
        .update([&](ns::Value& contents) {
            contents = ns::Value::dictionary({{"persistent", persistent},
                                              {"owner", owner},
                                              {"changeCount", 3},
                                              {"items", ns::Value(std::move(items))}});
            return true;
        });
}

// A process id no process has: above the largest the kernel hands out.
constexpr long long kGoneProcess = 0x7FFFFFF0;

// Each case sets an owner and a persistence flag and says whether a lookup should find the board.
// Owners 0, -1 and the gone id count as having no living creator. Owner 1 and this process's own
// id count as living. {kGoneProcess, true} is still found, because persistence alone keeps a
// board.
TEST_F(PasteboardTest, AnUnkeptPasteboardGoesWithItsCreator) {
    const struct {
        long long owner;
        bool persistent;
        bool there;
    } cases[] = {
        {0, false, false},          {-1, false, false},        {1, false, true}, {kGoneProcess, false, false},
        {kGoneProcess, true, true}, {::getpid(), false, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets its own name, "owner.0" to "owner.5", so no case overwrites another
        // case's file.
        const std::string name = "owner." + std::to_string(i);
        plant(name, cases[i].persistent, cases[i].owner, {});
        EXPECT_EQ(static_cast<bool>(Pasteboard::pasteboardWithName(name, false)), cases[i].there)
            << "owner " << cases[i].owner << (cases[i].persistent ? ", persistent" : "");
    }

    // Made again where a gone creator's pasteboard lay: it starts empty.
    plant("stale", false, kGoneProcess, ns::Array{ns::Value::dictionary({{"com.VOZUR", ns::Data{1}}})});
    // Making a board over the stale file drops the planted item and the planted change count of 3,
    // so the new board starts at 0 items and count 0.
    auto fresh = Pasteboard::pasteboardWithName("stale", true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->numberOfItems(), 0);
    EXPECT_EQ(fresh->changeCount(), 0);
    EXPECT_FALSE(fresh->dataForPasteboardType("com.VOZUR"));
    EXPECT_TRUE(Pasteboard::pasteboardWithName("stale", false)) << "it is there now, as this process's";
    fresh->setString("new");
    EXPECT_EQ(fresh->string(), "new");
}

TEST_F(PasteboardTest, AValueThatIsNoDataIsNoText) {
    // The board is persistent and owned by this process, so the lookup keeps it, but its only item
    // holds a string value under the plain-text type instead of data.
    plant("odd", true, ::getpid(),
          ns::Array{ns::Value::dictionary({{PasteboardTypeUTF8PlainText, "text, not data"}})});
    auto odd = Pasteboard::pasteboardWithName("odd", false);
    ASSERT_TRUE(odd);
    // The odd value still counts as an item, yet none of dataForPasteboardType, string() and
    // strings() will read it as text.
    EXPECT_EQ(odd->numberOfItems(), 1);
    EXPECT_FALSE(odd->dataForPasteboardType(PasteboardTypeUTF8PlainText));
    EXPECT_FALSE(odd->string());
    EXPECT_TRUE(odd->strings().empty());
}

TEST_F(PasteboardTest, NamesThatLookLikePathsOrEscapesAreBoardsOfTheirOwn) {
    // "a%20b" is not decoded into "a b": the two names are two boards, and each keeps its own
    // string.
    Pasteboard::pasteboardWithName("a b", true)->setString("space");
    Pasteboard::pasteboardWithName("a%20b", true)->setString("escape");
    EXPECT_EQ(Pasteboard::pasteboardWithName("a b", false)->string(), "space");
    EXPECT_EQ(Pasteboard::pasteboardWithName("a%20b", false)->string(), "escape");

    // The name climbs out with "..". The checks below require that no file lands beside the device
    // directory and that every entry under Pasteboards sits directly in that folder, so slashes
    // make no subfolders.
    const std::string climbing = "x/../../../escaped";
    Pasteboard::pasteboardWithName(climbing, true)->setString("kept in");
    EXPECT_EQ(Pasteboard::pasteboardWithName(climbing, false)->string(), "kept in");
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(ns::DeviceDirectory()) / "Pasteboards";
    EXPECT_FALSE(fs::exists(fs::path(ns::DeviceDirectory()).parent_path() / "escaped.plist"));
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
}

}  // namespace
}  // namespace ui
