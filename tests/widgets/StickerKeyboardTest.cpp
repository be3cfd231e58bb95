/*
 * Tests the sticker keyboard: its shared emoji list and twenty-a-page slicing, the layout of the
 * paging scroll view, page control and send key, swiping between pooled pages, and how the emoji,
 * delete and send keys report to a delegate. Recorder is the delegate: it logs each report in
 * order and refuses any message listed in declined. The StickerKeyboard fixture shows the keyboard
 * along the bottom of a 320 by 480 window on the manual clock, so a held delete key repeats only
 * as Clock::advance moves time. The device profile and the application delegate are process-wide,
 * so tests that change them hold a saver whose destructor puts them back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/InputClick.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/SavedDeviceProfile.h"
#include "widgets/sticker/QVStickerKeyboard.h"

namespace {

// The message names the keyboard passes to respondsTo before each report; listing one in declined
// makes Recorder refuse it.
constexpr const char* EmojiMessage = "stickerKeyboard:didClickEmoji:";
constexpr const char* DeleteMessage = "stickerKeyboardDidClickDeleteButton:";
constexpr const char* SendMessage = "stickerKeyboardDidClickSendButton:";

class Recorder : public QVStickerKeyboardDelegate {
public:
    // std::less<> lets contains take the string_view directly, without building a string.
    std::set<std::string, std::less<>> declined;
    // Each emoji's image, or "delete" or "send", in the order reported.
    std::vector<std::string> events;
    bool respondsTo(std::string_view message) const override { return !declined.contains(message); }
    void stickerKeyboard_didClickEmoji(QVStickerKeyboard&, const QVEmoji& emoji) override {
        events.push_back(emoji.image);
    }
    void stickerKeyboardDidClickDeleteButton(QVStickerKeyboard&) override { events.push_back("delete"); }
    void stickerKeyboardDidClickSendButton(QVStickerKeyboard&) override { events.push_back("send"); }
};

// The application delegate is the process's: a test that sets one puts back what it found.
class SavedApplicationDelegate {
public:
    // Restores the delegate found at construction, so the saver must be made before the test
    // changes it.
    ~SavedApplicationDelegate() { ui::Application::sharedApplication().delegate = saved_; }

private:
    std::shared_ptr<ui::ApplicationDelegate> saved_ = ui::Application::sharedApplication().delegate;
};

// Changes only the system version of the current profile; a SavedDeviceProfile in the test
// restores the rest.
void runSystem(const char* version) {
    auto profile = dev::DeviceProfile::current();
    profile.systemVersion = version;
    dev::DeviceProfile::setCurrent(profile);
}

// The UTF-8 form of one code point, to compare with key titles and emoji images.
std::string character(char32_t c) {
    std::string out;
    ns::str::appendUtf8(out, c);
    return out;
}

class StickerKeyboard : public ::testing::Test {
protected:
    // Sets the delegate and lays the window out, so both pages exist before a test looks for them.
    void SetUp() override {
        ns::Clock::useManualClock();
        window->makeKeyAndVisible();
        keyboard->delegate = recorder;
        window->addSubview(keyboard);
        window->layoutIfNeeded();
    }
    void TearDown() override { testkit::endManualClock(); }
    // Finds the page by its index among the views the queuing view holds; null when none has it.
    std::shared_ptr<QVStickerPageView> page(std::size_t index) {
        for (const auto& view : keyboard->queuingScrollView()->allViews())
            if (auto p = std::dynamic_pointer_cast<QVStickerPageView>(view); p && p->pageIndex == index)
                return p;
        return nullptr;
    }
    // A finger swipe of one page (negative: toward the next page) and the layout that follows.
    void swipe(double dx) {
        ui::driver::drag(*keyboard->queuingScrollView(), ui::Point{dx, 0});
        window->layoutIfNeeded();
    }
    std::string title(std::size_t pageIndex, std::size_t button) {
        // A key without a title reads as the empty string.
        return page(pageIndex)->emojiButtons()[button]->titleForState(ui::ControlStateNormal).value_or("");
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    // 269 + 211 = 480: the keyboard sits on the bottom of the window.
    std::shared_ptr<QVStickerKeyboard> keyboard =
        QVStickerKeyboard::initWithFrame(ui::Rect{0, 269, 320, 211});
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST(StickerEmoji, TheStoredFormsReadAsTheirCharacters) {
    const auto& all = QVStickerDataManager::sharedInstance().allEmojis();
    // 37 emojis fill one page of 20 and one of 17.
    ASSERT_EQ(all.size(), 37u);
    EXPECT_EQ(all[0].text, "\\uD83D\\uDE20");
    EXPECT_EQ(all[0].image, character(0x1F620));
    EXPECT_EQ(all[36].image, character(0x1F609));
    // emojiText turns an image back into the stored escaped form.
    EXPECT_EQ(NSString_emoji::emojiText(all[10].image), all[10].text);
}

TEST(StickerEmoji, PagesSliceTwentyAtATime) {
    const auto& all = QVStickerDataManager::sharedInstance().allEmojis();
    EXPECT_EQ(QVStickerPageView::emojisForEmoji(all, 0)->size(), 20u);
    EXPECT_EQ(QVStickerPageView::emojisForEmoji(all, 1)->size(), 17u);
    // Past the last page, and for an empty list, there is no slice at all.
    EXPECT_FALSE(QVStickerPageView::emojisForEmoji(all, 2));
    EXPECT_FALSE(QVStickerPageView::emojisForEmoji({}, 0));
    // Holds only the first 20 emojis, so slice 1 starts exactly at the end.
    const std::vector<QVEmoji> forty(all.begin(), all.begin() + 20);
    EXPECT_TRUE(QVStickerPageView::emojisForEmoji(forty, 1)->empty())
        << "a multiple of 20 ends in an empty slice";
}

TEST_F(StickerKeyboard, ShowsTwoPagesAndLaysOutItsParts) {
    auto queue = keyboard->queuingScrollView();
    // Worked from the 211-point height: page control at 12 + 132 + 10 = 154, send key at 211 - 44
    // = 167 and 320 - 50 = 270.
    EXPECT_EQ(queue->frame(), (ui::Rect{0, 12, 320, 132}));
    EXPECT_EQ(keyboard->pageControl()->frame(), (ui::Rect{0, 154, 320, 7}));
    EXPECT_EQ(keyboard->sendButton()->frame(), (ui::Rect{270, 167, 50, 44}));
    EXPECT_EQ(keyboard->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 0);
    EXPECT_EQ(queue->location(), 1) << "nothing on the left of page 0";
    // Left inset -320 and offset 320 keep the first page in view with no page to its left.
    EXPECT_EQ(queue->contentInset(), (ui::EdgeInsets{0, -320, 0, 3200}));
    EXPECT_EQ(queue->contentOffset(), (ui::Point{320, 0}));
    ASSERT_TRUE(page(0));
    ASSERT_TRUE(page(1));
    EXPECT_EQ(title(0, 0), character(0x1F620));
    EXPECT_EQ(title(0, 19), character(0x1F604));
    EXPECT_EQ(title(1, 16), character(0x1F609));
    EXPECT_EQ(title(1, 17), "") << "the last three keys of page 1 are blank";
    // Three rows of seven 32-point cells: gap (320 - 224) / 8 = 12.
    EXPECT_EQ(page(0)->emojiButtons()[8]->frame(), (ui::Rect{32 + 12 * 2, 48, 32, 32}));
    // The last of 21 cells, row 2 at 96, column 6 at 320 - 12 - 32 = 276; key 8 above is row 1,
    // column 1 at 12 + 32 + 12 = 56.
    EXPECT_EQ(page(0)->deleteButton()->frame(), (ui::Rect{320 - 12 - 32, 96, 32, 32}));
}

TEST_F(StickerKeyboard, SwipesBetweenPagesWithoutMakingNewOnes) {
    auto queue = keyboard->queuingScrollView();
    auto first = page(0), second = page(1);
    swipe(-320);
    // One page to the left: the second page becomes the centre and the first moves to the left.
    EXPECT_EQ(queue->centerView(), second);
    EXPECT_EQ(queue->leftView(), first);
    EXPECT_FALSE(queue->rightView());
    EXPECT_EQ(queue->location(), 3) << "nothing on the right of the last page";
    EXPECT_EQ(queue->contentOffset(), (ui::Point{320, 0}));
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 1);
    swipe(-320);
    EXPECT_EQ(queue->centerView(), second) << "no page past the last";
    swipe(320);
    EXPECT_EQ(queue->centerView(), first);
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 0);
    // Swiping back and forth leaves the same two page views.
    EXPECT_EQ(queue->allViews(), (std::vector<std::shared_ptr<ui::View>>{first, second}));
}

TEST_F(StickerKeyboard, EmojiKeysReportTheirEmojiWithAClick) {
    const auto clicks = ui::inputClickCount();
    // Key 2 of page 0; page 1 has only 17 emojis, so key 18 is blank and reports nothing.
    EXPECT_TRUE(ui::driver::tap(page(0)->emojiButtons()[2]));
    EXPECT_TRUE(ui::driver::tap(page(1)->emojiButtons()[18]));  // blank
    EXPECT_EQ(recorder->events, (std::vector<std::string>{character(0x1F632)}));
    // Only the key that reported made an input click.
    EXPECT_EQ(ui::inputClickCount(), clicks + 1);
    // With the emoji message declined, a key neither reports nor clicks.
    recorder->declined = {EmojiMessage};
    page(0)->emojiButtons()[3]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(ui::inputClickCount(), clicks + 1) << "no click for a delegate that does not take it";
}

// On the last page, the keys after its last emoji are blank and report nothing.
TEST_F(StickerKeyboard, OnlyKeysWithAnEmojiReportOne) {
    // Key 16 holds page 1's last emoji; 17 and 19 lie past it.
    const std::pair<std::size_t, std::vector<std::string>> cases[] = {
        {16, {character(0x1F609)}},
        {17, {}},
        {19, {}},
    };
    for (const auto& [key, events] : cases) {
        recorder->events.clear();
        page(1)->emojiButtons()[key]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_EQ(recorder->events, events) << "key " << key;
    }
}

TEST_F(StickerKeyboard, TheDeleteKeyRepeatsWhileHeld) {
    auto key = page(0)->deleteButton();
    key->touchDown();
    // The first report waits for time to pass.
    EXPECT_TRUE(recorder->events.empty()) << "nothing at touch-down";
    ns::Clock::advance(0.35);
    // Three reports within 0.35 seconds of holding.
    EXPECT_EQ(recorder->events.size(), 3u);
    key->touchUp(true);
    EXPECT_EQ(recorder->events.size(), 4u) << "once more on release inside";
    ns::Clock::advance(1);
    EXPECT_EQ(recorder->events.size(), 4u);

    recorder->events.clear();
    key->touchDown();
    ns::Clock::advance(0.1);
    // Released outside: only the one report made while held remains.
    key->touchUp(false);
    ns::Clock::advance(1);
    EXPECT_EQ(recorder->events.size(), 1u) << "released outside: no final delete";

    recorder->events.clear();
    EXPECT_TRUE(ui::driver::tap(key));
    EXPECT_EQ(recorder->events.size(), 1u) << "a tap deletes once";
}

TEST_F(StickerKeyboard, TheRepeatStopsWhenTheKeyboardGoesAway) {
    auto key = page(0)->deleteButton();
    key->touchDown();
    ns::Clock::advance(0.1);
    // Taking the keyboard off the window must stop the timer, so no more reports come in the next
    // second.
    keyboard->removeFromSuperview();
    ns::Clock::advance(1);
    EXPECT_EQ(recorder->events.size(), 1u);
    EXPECT_FALSE(page(0)->deleteEmojiTimer());
}

TEST_F(StickerKeyboard, TheSendKeySends) {
    EXPECT_TRUE(ui::driver::tap(keyboard->sendButton()));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"send"}));
}

TEST_F(StickerKeyboard, KeysTellADelegateThatIsGoneOrDeclinesNothing) {
    const std::pair<std::shared_ptr<ui::View>, const char*> keys[] = {
        {page(0)->emojiButtons()[2], EmojiMessage},
        {page(0)->deleteButton(), DeleteMessage},
        {keyboard->sendButton(), SendMessage},
    };
    // For each key, once with its message declined and once with no delegate at all; the delegate
    // is put back after every pass.
    for (const auto& [key, message] : keys) {
        for (const bool gone : {false, true}) {
            recorder->declined = {message};
            recorder->events.clear();
            if (gone) keyboard->delegate.reset();
            const auto clicks = ui::inputClickCount();
            EXPECT_TRUE(ui::driver::tap(key));
            EXPECT_TRUE(recorder->events.empty()) << message << (gone ? " (delegate gone)" : "");
            EXPECT_EQ(ui::inputClickCount(), clicks) << message << (gone ? " (delegate gone)" : "");
            keyboard->delegate = recorder;
        }
    }
}

// Showing the right page again parks page 0; the page before it then comes from the pool, refilled.
TEST_F(StickerKeyboard, AParkedPageIsHandedOutAgain) {
    auto queue = keyboard->queuingScrollView();
    auto first = page(0), second = page(1);
    // Showing the second page in the centre parks page 0 in the pool.
    queue->displayView(second);
    ASSERT_EQ(queue->parkedCount(QVStickerKeyboard::PageIdentifier), 1u);
    // Layout asks for the left neighbour again and takes the parked page back, refilled with page
    // 0's emojis.
    window->layoutIfNeeded();
    EXPECT_EQ(queue->leftView(), first);
    EXPECT_EQ(queue->parkedCount(QVStickerKeyboard::PageIdentifier), 0u);
    EXPECT_EQ(queue->allViews().size(), 2u);
    EXPECT_EQ(title(0, 0), character(0x1F620));
    first->emojiButtons()[2]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{character(0x1F632)}));
}

TEST_F(StickerKeyboard, AViewThatIsNotAPageHasNoNeighbours) {
    auto& queue = *keyboard->queuingScrollView();
    // A plain view and a null view both have no page before or after them.
    for (const auto& view : {std::make_shared<ui::View>(), std::shared_ptr<ui::View>()}) {
        EXPECT_FALSE(keyboard->queuingScrollView_viewBeforeView(queue, view));
        EXPECT_FALSE(keyboard->queuingScrollView_viewAfterView(queue, view));
    }
}

// From system 11 the send key and the white strip under it stand on the bottom safe area.
TEST_F(StickerKeyboard, TheBottomRowRestsAboveTheSafeArea) {
    // Restores the device profile after the system versions below are set.
    kxtest::SavedDeviceProfile device;
    window->setSafeAreaInsets(ui::EdgeInsets{0, 0, 34, 0});
    // With a 245-point keyboard: from system 11 the send key sits at 245 - 34 - 44 = 167 and the
    // strip is 245 - 167 = 78 tall; on 10.3 it sits at 245 - 44 = 201 with a 44-point strip.
    keyboard->setFrame(ui::Rect{0, 480 - 245, 320, 245});
    const struct {
        const char* system;
        double sendTop, stripHeight;
    } cases[] = {{"13.5", 167, 78}, {"11.0", 167, 78}, {"10.3", 201, 44}};
    for (const auto& c : cases) {
        runSystem(c.system);
        keyboard->setNeedsLayout();
        window->layoutIfNeeded();
        EXPECT_EQ(keyboard->sendButton()->frame(), (ui::Rect{270, c.sendTop, 50, 44})) << c.system;
        EXPECT_EQ(keyboard->bottomBGView()->frame(), (ui::Rect{0, c.sendTop, 320, c.stripHeight}))
            << c.system;
        EXPECT_EQ(keyboard->bottomBGView()->superview(), keyboard);
    }
}

// The expected height is 211, plus the window's 34-point bottom safe area (245) only from system
// 11 and only when the application delegate has a window.
TEST(StickerKeyboardHeight, FromSystemElevenAddsTheWindowsBottomSafeArea) {
    kxtest::SavedDeviceProfile device;
    SavedApplicationDelegate savedDelegate;
    auto keyboard = QVStickerKeyboard::initWithFrame();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 375, 812});
    window->setSafeAreaInsets(ui::EdgeInsets{44, 0, 34, 0});
    enum class App { NoDelegate, NoWindow, Window };
    const struct {
        const char* system;
        App app;
        double height;
    } cases[] = {
        {"13.5", App::Window, 245},   {"11.0", App::Window, 245},     {"10.3", App::Window, 211},
        {"13.5", App::NoWindow, 211}, {"13.5", App::NoDelegate, 211},
    };
    for (const auto& c : cases) {
        runSystem(c.system);
        auto& application = ui::Application::sharedApplication();
        // NoDelegate leaves the application with no delegate; NoWindow gives one with no window.
        application.delegate =
            c.app == App::NoDelegate ? nullptr : std::make_shared<ui::ApplicationDelegate>();
        if (c.app == App::Window) application.delegate->window = window;
        EXPECT_EQ(keyboard->heightThatFits(), c.height) << c.system << " case " << static_cast<int>(c.app);
    }
}

// Twenty keys in the cells before the delete key's: none lies under it.
TEST(StickerPage, HasTwentyKeysBesideTheDeleteKey) {
    // A page made alone, with no keyboard, still lays out its keys.
    auto page = QVStickerPageView::initWithFrame(ui::Rect{0, 0, 320, 132});
    page->layoutIfNeeded();
    EXPECT_EQ(page->emojiButtons().size(), 20u);
    for (const auto& key : page->emojiButtons())
        EXPECT_FALSE(key->frame().intersects(page->deleteButton()->frame())) << "key " << key->tag;
}

TEST_F(StickerKeyboard, NoEmojiListLeavesThePageAsItWas) {
    // With no list the page keeps the whole list it was given, all 37 emojis.
    page(0)->configureWithEmojis(std::nullopt);
    ASSERT_TRUE(page(0)->emojis());
    EXPECT_EQ(page(0)->emojis()->size(), 37u);
    EXPECT_EQ(title(0, 2), character(0x1F632));
    page(0)->emojiButtons()[2]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{character(0x1F632)}));
}

TEST_F(StickerKeyboard, KeysOfAParkedPageReportNothing) {
    // Parking a page clears what its keys report.
    page(0)->prepareForReuse();
    page(0)->emojiButtons()[2]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(recorder->events.empty());
}

// A page that outlives its keyboard (or never had one) takes taps and a held delete key quietly.
TEST_F(StickerKeyboard, APageWithoutAKeyboardIgnoresItsKeys) {
    auto lone = QVStickerPageView::initWithFrame(ui::Rect{0, 0, 320, 132});
    // Given the keyboard's emojis but never placed in a keyboard.
    lone->configureWithEmojis(keyboard->emojis());
    window->addSubview(lone);
    window->layoutIfNeeded();
    EXPECT_TRUE(ui::driver::tap(lone->emojiButtons()[2]));
    lone->deleteButton()->touchDown();
    ns::Clock::advance(0.25);
    lone->deleteButton()->touchUp(true);
    // The held delete key set no timer that outlives the release.
    EXPECT_FALSE(lone->deleteEmojiTimer());
    EXPECT_TRUE(recorder->events.empty());
}
