#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "widgets/sticker/QVInputView.h"
#include "widgets/sticker/STKTextBackedString.h"

namespace {

std::string chars(std::initializer_list<char32_t> codePoints) {
    std::string out;
    for (char32_t c : codePoints) ns::str::appendUtf8(out, c);
    return out;
}

class Sender : public QVInputViewDelegate {
public:
    int sends = 0, changes = 0;
    void inputViewDidClickSendButton(QVInputView&) override { ++sends; }
    void inputViewDidChange(QVInputView&) override { ++changes; }
};

class CommentBar : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        window->setSafeAreaInsets(ui::EdgeInsets{});
        window->makeKeyAndVisible();
        window->addSubview(host);
        host->addSubview(bar);
        bar->delegate = sender;
        window->layoutIfNeeded();
    }
    void TearDown() override { testkit::endManualClock(); }
    // Puts text in the bar as typing would end, with the caret at its end.
    void showText(const std::string& text) {
        bar->textView()->setText(text);
        bar->textView()->setSelectedRange(ns::Range{ns::str::length(text), 0});
    }
    void pressDelete() { bar->stickerKeyboardDidClickDeleteButton(*bar->stickerKeyboard()); }

    const double screenHeight = ui::Screen::mainScreen().bounds().height();
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    std::shared_ptr<QVInputView> bar = QVInputView::initWithFrame(ui::Rect{0, screenHeight - 44, 320, 44});
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
};

}  // namespace

TEST_F(CommentBar, StartsCollapsedWithItsPlaceholder) {
    EXPECT_EQ(bar->heightThatFits(), 44);
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeSystem);
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_FALSE(bar->textView()->placeholderLabel()->isHidden());
    EXPECT_EQ(bar->textView()->placeholder(), "请输入评论内容");
    showText("a");
    EXPECT_TRUE(bar->textView()->placeholderLabel()->isHidden());
    EXPECT_EQ(bar->sendBtn()->frame(), (ui::Rect{320 - 55, 44 - 36.5, 50, 24}));
}

TEST_F(CommentBar, GrowsFromOneToFourLinesKeepingItsBottomEdge) {
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    EXPECT_FALSE(bar->keepsPreModeTextViewWillEdited());
    std::vector<double> heights;
    std::string text = "1";
    for (int lines = 1; lines <= 6; ++lines) {
        showText(text);
        bar->textViewDidChange(*bar->textView());
        ui::driver::settle(0.25);
        heights.push_back(bar->frame().height());
        EXPECT_EQ(bar->frame().maxY(), screenHeight) << lines;
        text += "\n" + std::to_string(lines + 1);
    }
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_LT(heights[2], heights[3]);
    EXPECT_EQ(heights[3], heights[4]) << "past four lines the text scrolls";
    EXPECT_EQ(heights[4], heights[5]);
    EXPECT_EQ(sender->changes, 6);
}

TEST_F(CommentBar, TheEmojiKeySwitchesKeyboards) {
    const auto systemKey = bar->emojiBtn()->imageForState(ui::ControlStateNormal);
    ASSERT_TRUE(systemKey) << "the SDK bundle's artwork";
    EXPECT_TRUE(ui::driver::tap(bar->emojiBtn()));
    EXPECT_NE(bar->emojiBtn()->imageForState(ui::ControlStateNormal), systemKey);
    EXPECT_TRUE(bar->isFirstResponder());
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeSticker);
    EXPECT_EQ(bar->textView()->inputView(), bar->stickerKeyboard());
    EXPECT_TRUE(ui::driver::tap(bar->emojiBtn()));
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeSystem);
    EXPECT_FALSE(bar->textView()->inputView());
    bar->resignFirstResponder();
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeNone);
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_FALSE(bar->isFirstResponder());
}

TEST_F(CommentBar, FollowsTheKeyboardFrame) {
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    const double h = bar->heightThatFits();
    ui::postKeyboardWillShow(ui::keyboardFrame(291), 0.25);
    EXPECT_EQ(bar->frame().minY(), screenHeight - 291 - h);
    EXPECT_EQ(bar->bottomBGView()->superview(), host) << "fills the space below the bar";
    EXPECT_EQ(bar->bottomBGView()->frame().minY(), bar->frame().maxY());
    bar->resignFirstResponder();
    ui::postKeyboardWillHide(0.25);
    EXPECT_EQ(bar->frame(), (ui::Rect{0, screenHeight - 44, 320, 44}));
    EXPECT_FALSE(bar->bottomBGView()->superview());
}

TEST_F(CommentBar, ReturnSendsWithoutABreak) {
    ASSERT_TRUE(ui::driver::typeText(bar->textView(), "好"));
    EXPECT_FALSE(ui::driver::pressReturn(bar->textView()));
    EXPECT_EQ(sender->sends, 1);
    EXPECT_EQ(bar->plainText(), "好");
    EXPECT_TRUE(ui::driver::tap(bar->sendBtn()));
    EXPECT_EQ(sender->sends, 2);
}

TEST_F(CommentBar, DeleteRemovesWholeEmoji) {
    const struct Case {
        std::string text, left;
    } cases[] = {
        {"a" + chars({0x1F1E8, 0x1F1F3}), "a"},         // a flag: 4 units
        {"a" + chars({0x1F44D, 0x1F3FD}), "a"},         // a skin tone: 4 units
        {"a" + chars({0x2764, 0xFE0F}), "a"},           // variation selector 16: 2 units
        {"a" + chars({0x1F620}), "a"},                  // a single emoji
        {"a" + chars({0x1FA70}), "a"},                  // outside the list: still the whole pair
        {"ab", "a"},                                    // a letter
        {chars({0x1F620, 0x1F620}), chars({0x1F620})},  // one of two
    };
    for (const auto& c : cases) {
        showText(c.text);
        pressDelete();
        EXPECT_EQ(bar->textView()->text(), c.left) << c.text;
        EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{ns::str::length(c.left), 0})) << c.text;
    }
}

TEST_F(CommentBar, DeleteTakesTheSelectionAndNothingAtTheStart) {
    showText("hello");
    bar->textView()->setSelectedRange(ns::Range{1, 3});
    pressDelete();
    EXPECT_EQ(bar->textView()->text(), "ho");
    bar->textView()->setSelectedRange(ns::Range{0, 0});
    const int changes = sender->changes;
    pressDelete();
    EXPECT_EQ(bar->textView()->text(), "ho");
    EXPECT_EQ(sender->changes, changes) << "nothing deleted, nothing told";
}

TEST_F(CommentBar, InsertedEmojiReadBackAsShownAndCopyAsPlainText) {
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    showText("ok");
    const auto& emoji = QVStickerDataManager::sharedInstance().allEmojis();
    bar->stickerKeyboard_didClickEmoji(*bar->stickerKeyboard(), emoji[0]);
    bar->stickerKeyboard_didClickEmoji(*bar->stickerKeyboard(), emoji[1]);
    const std::string shown = "ok" + emoji[0].image + emoji[1].image;
    EXPECT_EQ(bar->plainText(), shown);
    EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{6, 0}));
    pressDelete();
    EXPECT_EQ(bar->plainText(), "ok" + emoji[0].image) << "a whole sticker goes";

    auto pasteboard = ui::Pasteboard::generalPasteboard();
    pasteboard->setString("before");
    bar->textView()->setSelectedRange(ns::Range{2, 0});
    bar->textView()->copy();
    EXPECT_EQ(pasteboard->string(), "before") << "an empty selection copies nothing";
    bar->textView()->setSelectedRange(ns::Range{1, 3});
    bar->textView()->copy();
    EXPECT_EQ(pasteboard->string(), "k" + emoji[0].image);
    bar->textView()->cut();
    EXPECT_EQ(bar->plainText(), "o");
    EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{1, 0}));

    bar->clearText();
    EXPECT_EQ(bar->plainText(), "");
    EXPECT_FALSE(bar->isFirstResponder());
}

TEST(TextBackedString, ReadsBackedRunsAsTheirPlainText) {
    ui::AttributedString text("ab:)c");
    NSAttributedString_STK::stk_setTextBackedString(text, STKTextBackedString::stringWithString("[smile]"),
                                                    ns::Range{2, 2});
    EXPECT_EQ(
        NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text)),
        "ab[smile]c");
    EXPECT_EQ(NSAttributedString_STK::stk_plainTextForRange(text, ns::Range{1, 0}), "");
    EXPECT_FALSE(NSAttributedString_STK::stk_plainTextForRange(text, ns::Range::notFound()));
    NSAttributedString_STK::stk_setTextBackedString(text, nullptr, ns::Range{2, 2});
    EXPECT_EQ(
        NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text)),
        "ab:)c");
}

TEST(TextBackedString, CodesAndCopiesItsText) {
    auto backed = STKTextBackedString::stringWithString("[smile]");
    EXPECT_EQ(STKTextBackedString::decode(backed->encode())->string, "[smile]");
    auto copy = backed->copy();
    EXPECT_NE(copy, backed);
    EXPECT_EQ(copy->string, "[smile]");
    EXPECT_FALSE(STKTextBackedString::decode(ns::Dictionary{})->string);
}
