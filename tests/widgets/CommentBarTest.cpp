/*
 * Tests a comment input bar, QVInputView, that sits 44 points high at the bottom of a full-screen
 * host view inside a key window. The tests cover how it grows with its text and follows keyboard
 * frames, how it switches between the system and sticker keyboards, how delete removes whole emoji
 * and whole sticker runs, how send and the delegate's begin-editing answer work, and how copy and
 * cut give plain text. A manual clock means time passes only when a test settles or advances it.
 * Each test gets a fresh window, host, bar and Sender delegate, which counts sends and changes.
 * The TextBackedString tests at the end check the attributed-string helpers directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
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

// Appends each code point as UTF-8, so a test can build an emoji sequence from its code points. A
// code point above 0xFFFF takes four UTF-8 bytes and two UTF-16 units.
std::string chars(std::initializer_list<char32_t> codePoints) {
    std::string out;
    for (char32_t c : codePoints) ns::str::appendUtf8(out, c);
    return out;
}

// The delegate double. An empty beginAnswer stands for a delegate that gives no answer, which the
// bar treats like a yes (see EditingBeginsUnlessTheDelegateRefuses).
class Sender : public QVInputViewDelegate {
public:
    int sends = 0, changes = 0;
    std::optional<bool> beginAnswer;
    std::optional<bool> inputViewShouldBeginEditing(QVInputView&) override { return beginAnswer; }
    void inputViewDidClickSendButton(QVInputView&) override { ++sends; }
    void inputViewDidChange(QVInputView&) override { ++changes; }
};

class CommentBar : public ::testing::Test {
protected:
    // The order matters. The clock goes manual before any animation is scheduled, the zero safe
    // area makes the resting bottom the screen's bottom, and the final layout gives the bar its
    // real frames before the test reads them.
    void SetUp() override {
        ns::Clock::useManualClock();
        window->setSafeAreaInsets(ui::EdgeInsets{});
        window->makeKeyAndVisible();
        window->addSubview(host);
        host->addSubview(bar);
        bar->delegate = sender;
        window->layoutIfNeeded();
    }
    // Gives the clock back so that later tests do not inherit manual time.
    void TearDown() override { testkit::endManualClock(); }
    // Puts text in the bar as typing would end, with the caret at its end.
    void showText(const std::string& text) {
        bar->textView()->setText(text);
        // The caret goes at the text's length as ns::str::length measures it, and the emoji tests
        // show that this length counts an emoji as more than one unit.
        bar->textView()->setSelectedRange(ns::Range{ns::str::length(text), 0});
    }
    // Calls the handler that the sticker keyboard's delete key reaches, so deletion is tested
    // without tapping that keyboard.
    void pressDelete() { bar->stickerKeyboardDidClickDeleteButton(*bar->stickerKeyboard()); }

    // This member is declared before bar because members are initialised in declaration order, and
    // bar's frame uses screenHeight.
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
    // This is true while nothing is being edited, and becoming first responder clears it (next
    // test).
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_FALSE(bar->textView()->placeholderLabel()->isHidden());
    EXPECT_EQ(bar->textView()->placeholder(), "请输入评论内容");
    showText("a");
    EXPECT_TRUE(bar->textView()->placeholderLabel()->isHidden());
    // The send button is 50×24 at x = 320 − 55 = 265, leaving a 5-point right margin, and at y =
    // 44 − 36.5 = 7.5.
    EXPECT_EQ(bar->sendBtn()->frame(), (ui::Rect{320 - 55, 44 - 36.5, 50, 24}));
}

TEST_F(CommentBar, GrowsFromOneToFourLinesKeepingItsBottomEdge) {
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    EXPECT_FALSE(bar->keepsPreModeTextViewWillEdited());
    std::vector<double> heights;
    std::string text = "1";
    // Each pass adds one line ("1", then "1\n2", and so on) and calls textViewDidChange itself.
    // The count of 6 changes matches those six calls, so setting the text alone does not notify
    // the delegate.
    for (int lines = 1; lines <= 6; ++lines) {
        showText(text);
        bar->textViewDidChange(*bar->textView());
        // Gives the height animation time to finish before the frame is read.
        ui::driver::settle(0.25);
        heights.push_back(bar->frame().height());
        // The bar grows upward, and its bottom stays on the screen's bottom at every size.
        EXPECT_EQ(bar->frame().maxY(), screenHeight) << lines;
        text += "\n" + std::to_string(lines + 1);
    }
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_LT(heights[2], heights[3]);
    // Growth stops at four lines, so the fifth and sixth lines leave the height as it was.
    EXPECT_EQ(heights[3], heights[4]) << "past four lines the text scrolls";
    EXPECT_EQ(heights[4], heights[5]);
    EXPECT_EQ(sender->changes, 6);
}

TEST_F(CommentBar, TheEmojiKeySwitchesKeyboards) {
    const auto systemKey = bar->emojiBtn()->imageForState(ui::ControlStateNormal);
    ASSERT_TRUE(systemKey) << "the SDK bundle's artwork";
    EXPECT_TRUE(ui::driver::tap(bar->emojiBtn()));
    // The key's artwork changes so that it shows the other keyboard.
    EXPECT_NE(bar->emojiBtn()->imageForState(ui::ControlStateNormal), systemKey);
    EXPECT_TRUE(bar->isFirstResponder());
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeSticker);
    EXPECT_EQ(bar->textView()->inputView(), bar->stickerKeyboard());
    EXPECT_TRUE(ui::driver::tap(bar->emojiBtn()));
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeSystem);
    EXPECT_FALSE(bar->textView()->inputView());
    bar->resignFirstResponder();
    // Resigning leaves neither keyboard active and puts the bar back into its pre-edit mode.
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeNone);
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_FALSE(bar->isFirstResponder());
}

TEST_F(CommentBar, FollowsTheKeyboardFrame) {
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    const double h = bar->heightThatFits();
    ui::postKeyboardWillShow(ui::keyboardFrame(291), 0.25);
    // The bar sits directly on the keyboard. For example, on a 568-point screen with h of 44, its
    // top is 568 − 291 − 44 = 233.
    EXPECT_EQ(bar->frame().minY(), screenHeight - 291 - h);
    EXPECT_EQ(bar->bottomBGView()->superview(), host) << "fills the space below the bar";
    // The background view starts at the bar's bottom and covers the gap down to the keyboard.
    EXPECT_EQ(bar->bottomBGView()->frame().minY(), bar->frame().maxY());
    bar->resignFirstResponder();
    ui::postKeyboardWillHide(0.25);
    // Hiding restores the original one-line frame and takes the background view away.
    EXPECT_EQ(bar->frame(), (ui::Rect{0, screenHeight - 44, 320, 44}));
    EXPECT_FALSE(bar->bottomBGView()->superview());
}

TEST_F(CommentBar, ReturnSendsWithoutABreak) {
    ASSERT_TRUE(ui::driver::typeText(bar->textView(), "好"));
    // Return is refused, so no line break enters the text, and it sends instead. The text stays as
    // typed.
    EXPECT_FALSE(ui::driver::pressReturn(bar->textView()));
    EXPECT_EQ(sender->sends, 1);
    EXPECT_EQ(bar->plainText(), "好");
    // The send button reaches the same delegate call.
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
        {chars({0x1F620}) + "b", chars({0x1F620})},     // a letter after an emoji
        {chars({0x1F620, 0x1F620}), chars({0x1F620})},  // one of two
    };
    // Each case ends with the caret at the end of the text, so one delete removes the last visible
    // character. That may be a pair of surrogate pairs, a base with a modifier, a base with a
    // selector, or one surrogate pair. It is never half of a pair.
    for (const auto& c : cases) {
        showText(c.text);
        pressDelete();
        EXPECT_EQ(bar->textView()->text(), c.left) << c.text;
        EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{ns::str::length(c.left), 0})) << c.text;
    }
}

TEST_F(CommentBar, DeleteTakesTheSelectionAndNothingAtTheStart) {
    showText("hello");
    // Range {1, 3} selects "ell" in "hello", leaving "ho".
    bar->textView()->setSelectedRange(ns::Range{1, 3});
    pressDelete();
    EXPECT_EQ(bar->textView()->text(), "ho");
    bar->textView()->setSelectedRange(ns::Range{0, 1});
    pressDelete();
    EXPECT_EQ(bar->textView()->text(), "o") << "a selection at the start";
    // An empty caret at 0 has nothing before it to delete.
    bar->textView()->setSelectedRange(ns::Range{0, 0});
    const int changes = sender->changes;
    pressDelete();
    EXPECT_EQ(bar->textView()->text(), "o");
    EXPECT_EQ(sender->changes, changes) << "nothing deleted, nothing told";
}

TEST_F(CommentBar, InsertedEmojiReadBackAsShownAndCopyAsPlainText) {
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    showText("ok");
    // Needs at least two emoji in the shared data.
    const auto& emoji = QVStickerDataManager::sharedInstance().allEmojis();
    bar->stickerKeyboard_didClickEmoji(*bar->stickerKeyboard(), emoji[0]);
    bar->stickerKeyboard_didClickEmoji(*bar->stickerKeyboard(), emoji[1]);
    const std::string shown = "ok" + emoji[0].image + emoji[1].image;
    EXPECT_EQ(bar->plainText(), shown);
    // "ok" is 2 units and the caret ends at 6, so the two inserted stickers add 4 units between
    // them.
    EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{6, 0}));
    pressDelete();
    EXPECT_EQ(bar->plainText(), "ok" + emoji[0].image) << "a whole sticker goes";

    auto pasteboard = ui::Pasteboard::generalPasteboard();
    const auto kept = pasteboard->strings();  // the pasteboard is the process's
    pasteboard->setString("before");
    bar->textView()->setSelectedRange(ns::Range{2, 0});
    bar->textView()->copy();
    EXPECT_EQ(pasteboard->string(), "before") << "an empty selection copies nothing";
    // Range {1, 3} covers "k" plus the first sticker's units, and its copy is the sticker's plain
    // image text.
    bar->textView()->setSelectedRange(ns::Range{1, 3});
    bar->textView()->copy();
    EXPECT_EQ(pasteboard->string(), "k" + emoji[0].image);
    // Cutting the same range leaves "o", with the caret where the cut began.
    bar->textView()->cut();
    EXPECT_EQ(bar->plainText(), "o");
    EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{1, 0}));
    pasteboard->setStrings(kept);

    // Clearing also ends editing.
    bar->clearText();
    EXPECT_EQ(bar->plainText(), "");
    EXPECT_FALSE(bar->isFirstResponder());
}

TEST_F(CommentBar, WhileEditingATouchOutsideEndsItAndOneInsideKeepsIt) {
    // Builds a single touch at a window point.
    const auto touchAt = [](ui::Point where) {
        ui::Touch touch;
        touch.windowLocation = where;
        return std::vector<ui::Touch>{touch};
    };
    const ui::Point outside{10, 100};
    EXPECT_FALSE(bar->pointInside(bar->convertPointFromWindow(outside)));
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    // While editing, the bar claims points outside its own frame, so a touch anywhere reaches its
    // touchesBegan.
    EXPECT_TRUE(bar->pointInside(bar->convertPointFromWindow(outside))) << "so it hears the touch";
    // This touch is 5 points below the bar's top, inside it, so editing goes on.
    bar->touchesBegan(touchAt(ui::Point{5, bar->frame().minY() + 5}));
    EXPECT_TRUE(bar->isFirstResponder());
    bar->touchesBegan(touchAt(outside));
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_EQ(bar->keyboardType(), QVInputView::KeyboardTypeNone);
}

TEST_F(CommentBar, ARefusedEditStillEndsInTheOneLineBar) {
    sender->beginAnswer = false;
    // Three lines would grow the bar if editing had begun.
    showText("1\n2\n3");
    EXPECT_FALSE(bar->textView()->becomeFirstResponder());
    bar->resignFirstResponder();
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    // After a refused begin and a resign, the bar is back at the one-line height despite the three
    // lines.
    EXPECT_EQ(bar->heightThatFits(), 44);
}

TEST_F(CommentBar, RestylingKeepsTheCaretsDistanceFromTheEnd) {
    const struct Case {
        std::size_t caret, after;
    } cases[] = {
        {6, 1},  // at the end: still at the end
        {3, 0},  // inside the run that reads shorter: never before the start
        {0, 0},
    };
    for (const auto& c : cases) {
        ui::AttributedString text("abcdef");
        NSAttributedString_STK::stk_setTextBackedString(text, STKTextBackedString::stringWithString("x"),
                                                        ns::Range{0, 6});
        // All six characters are backed by "x", so after layout the view shows "x" alone.
        bar->textView()->setAttributedText(text);
        bar->textView()->setSelectedRange(ns::Range{c.caret, 0});
        bar->setNeedsLayout();
        bar->layoutIfNeeded();
        EXPECT_EQ(bar->textView()->text(), "x");
        // The caret keeps its distance from the end. Caret 6 is 0 from the end, so it goes to 1 −
        // 0 = 1. Caret 3 is 3 from the end, and 1 − 3 is clamped to 0.
        EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{c.after, 0})) << c.caret;
    }
}

TEST_F(CommentBar, TextStillBeingComposedIsLeftToTheInputMethod) {
    ASSERT_TRUE(bar->textView()->becomeFirstResponder());
    showText("ok");
    // Marked text is text the input method is still composing.
    bar->textView()->setMarkedText("ni");
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    // Layout leaves the text alone while composition is under way: the marked "ni" stays in place
    // at {2, 2}.
    EXPECT_EQ(bar->textView()->text(), "okni");
    EXPECT_EQ(bar->textView()->markedTextRange(), (ns::Range{2, 2}));
}

TEST_F(CommentBar, TheTextTakesTheRoomLeftByTheMargins) {
    const struct Case {
        double barHeight, textHeight;
    } cases[] = {
        {44, 19}, {20, 20},  // shorter than the margins: the whole height, never a negative one
    };
    for (const auto& c : cases) {
        bar->setFrame(ui::Rect{0, 0, 320, c.barHeight});
        bar->layoutIfNeeded();
        // The margins take 25 points, so a 44-point bar leaves 19. A 20-point bar gives its whole
        // height instead of −5.
        EXPECT_EQ(bar->textView()->frame().height(), c.textHeight) << c.barHeight;
    }
}

TEST_F(CommentBar, EditingBeginsUnlessTheDelegateRefuses) {
    const auto answering = [](std::optional<bool> answer) {
        auto delegate = std::make_shared<Sender>();
        delegate->beginAnswer = answer;
        return delegate;
    };
    const struct Case {
        const char* name;
        std::shared_ptr<Sender> delegate;
        bool begins;
    } cases[] = {
        {"no delegate", nullptr, true},
        {"no answer", answering(std::nullopt), true},
        {"allows", answering(true), true},
        {"refuses", answering(false), false},
    };
    for (const auto& c : cases) {
        // Each case swaps the delegate, and the resign below resets editing so that each begin
        // starts fresh.
        bar->delegate = c.delegate;
        EXPECT_EQ(bar->textView()->becomeFirstResponder(), c.begins) << c.name;
        bar->resignFirstResponder();
    }
}

TEST_F(CommentBar, DeleteTakesAStickersWholeRun) {
    ui::AttributedString text("ab:-)");
    NSAttributedString_STK::stk_setTextBackedString(text, STKTextBackedString::stringWithString("[smile]"),
                                                    ns::Range{2, 3});
    bar->textView()->setAttributedText(text);
    // The caret sits at the end of the ":-)" run, which is backed by "[smile]" at {2, 3}.
    bar->textView()->setSelectedRange(ns::Range{5, 0});
    pressDelete();
    EXPECT_EQ(bar->textView()->text(), "ab");
    // One delete takes all three characters of the run, and the caret moves to its start.
    EXPECT_EQ(bar->textView()->selectedRange(), (ns::Range{2, 0}));
}

TEST_F(CommentBar, ABarOutsideAnyViewIgnoresTheKeyboard) {
    auto loose = QVInputView::initWithFrame(ui::Rect{0, 0, 320, 44});
    ui::postKeyboardWillShow(ui::keyboardFrame(291), 0.25);
    ui::postKeyboardWillHide(0.25);
    // Without a superview, keyboard notifications leave the frame and the background view
    // untouched.
    EXPECT_EQ(loose->frame(), (ui::Rect{0, 0, 320, 44}));
    EXPECT_FALSE(loose->bottomBGView()->superview());
}

TEST_F(CommentBar, RidesTheKeyboardAboveATabBarAndRestsAboveTheSafeArea) {
    const double keyboard = 291;
    const struct Case {
        double hostHeight, safeBottom, tabBar, restingBottom;
    } cases[] = {
        {screenHeight, 0, 0, screenHeight},
        {screenHeight, 34, 0, screenHeight - 34},
        {screenHeight - 49, 0, 49, screenHeight - 49},   // a parent above a tab bar
        {screenHeight - 83, 34, 83, screenHeight - 83},  // the taller tab bar over a safe area
    };
    // The raised top is hostHeight − keyboard − h + tabBar. The tab bar is added back because the
    // host ends that far above the screen's bottom. In the third case, (S − 49) − 291 − h + 49
    // gives S − 291 − h, the same screen position as without a tab bar. At rest, the bar stands
    // above the safe area, or at the host's bottom when a tab bar already covers it.
    for (const auto& c : cases) {
        window->setSafeAreaInsets(ui::EdgeInsets{0, 0, c.safeBottom, 0});
        host->setFrame(ui::Rect{0, 0, 320, c.hostHeight});
        ASSERT_TRUE(bar->textView()->becomeFirstResponder());
        const double h = bar->heightThatFits();
        ui::postKeyboardWillShow(ui::keyboardFrame(keyboard), 0.25);
        EXPECT_EQ(bar->frame().minY(), c.hostHeight - keyboard - h + c.tabBar) << c.hostHeight;
        bar->resignFirstResponder();
        ui::postKeyboardWillHide(0.25);
        EXPECT_EQ(bar->frame().maxY(), c.restingBottom) << c.hostHeight;
    }
}

TEST_F(CommentBar, AnEmptyPlaceholderStaysHidden) {
    bar->textView()->setPlaceholder("");
    showText("");
    // An empty placeholder is not shown even when the text is empty.
    EXPECT_TRUE(bar->textView()->placeholderLabel()->isHidden());
}

TEST_F(CommentBar, CuttingNothingChangesNothing) {
    showText("ok");
    auto pasteboard = ui::Pasteboard::generalPasteboard();
    const auto kept = pasteboard->strings();  // the pasteboard is the process's
    pasteboard->setString("before");
    const int changes = sender->changes;
    // showText left an empty selection at the end, so there is nothing to cut.
    bar->textView()->cut();
    EXPECT_EQ(pasteboard->string(), "before");
    EXPECT_EQ(bar->plainText(), "ok");
    // Nothing changed, so the delegate is not told.
    EXPECT_EQ(sender->changes, changes);
    pasteboard->setStrings(kept);
}

TEST(TextBackedString, ReadsBackedRunsAsTheirPlainText) {
    ui::AttributedString text("ab:)c");
    NSAttributedString_STK::stk_setTextBackedString(text, STKTextBackedString::stringWithString("[smile]"),
                                                    ns::Range{2, 2});
    // The backed run {2, 2} reads as its backing text, so "ab:)c" becomes "ab[smile]c".
    EXPECT_EQ(
        NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text)),
        "ab[smile]c");
    // An empty range gives an empty string.
    EXPECT_EQ(NSAttributedString_STK::stk_plainTextForRange(text, ns::Range{1, 0}), "");
    // A range that is not found, or one with a not-found length, gives no string at all.
    EXPECT_FALSE(NSAttributedString_STK::stk_plainTextForRange(text, ns::Range::notFound()));
    EXPECT_FALSE(NSAttributedString_STK::stk_plainTextForRange(text, ns::Range{0, ns::NotFound}));
    // A backed string without text leaves the run's own characters.
    NSAttributedString_STK::stk_setTextBackedString(text, STKTextBackedString::stringWithString(std::nullopt),
                                                    ns::Range{2, 2});
    EXPECT_EQ(
        NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text)),
        "ab:)c");
    // A null backing also reads as the run's own characters.
    NSAttributedString_STK::stk_setTextBackedString(text, nullptr, ns::Range{2, 2});
    EXPECT_EQ(
        NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text)),
        "ab:)c");
}

TEST(TextBackedString, CodesAndCopiesItsText) {
    auto backed = STKTextBackedString::stringWithString("[smile]");
    // Encoding and then decoding keeps the string.
    EXPECT_EQ(STKTextBackedString::decode(backed->encode())->string, "[smile]");
    auto copy = backed->copy();
    // The copy is a new object that holds the same text.
    EXPECT_NE(copy, backed);
    EXPECT_EQ(copy->string, "[smile]");
    // A dictionary without the key decodes to a backing with no string.
    EXPECT_FALSE(STKTextBackedString::decode(ns::Dictionary{})->string);
    // A backing with no string writes no "string" key.
    EXPECT_FALSE(STKTextBackedString::stringWithString(std::nullopt)->encode().contains("string"));
    ns::Dictionary notText;
    notText.set("string", ns::Value(5));
    // A non-text value under "string" is not taken as the string.
    EXPECT_FALSE(STKTextBackedString::decode(notText)->string);
}

TEST(TextBackedString, ClearingTheBackingLeavesNoAttributeAndAForeignValueReadsAsText) {
    ui::AttributedString text("ab:)c");
    NSAttributedString_STK::stk_setTextBackedString(text, STKTextBackedString::stringWithString("[smile]"),
                                                    ns::Range{2, 2});
    NSAttributedString_STK::stk_setTextBackedString(text, nullptr, ns::Range{2, 2});
    // Setting a null backing removes the attribute rather than storing an empty value.
    EXPECT_FALSE(text.attributeAtIndex(STKTextBackedStringAttributeName, 2));
    EXPECT_EQ(
        NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text)),
        "ab:)c");

    // A value under the same name that is no backing object (a plain text, say) is not read as one.
    text.addAttributes({{STKTextBackedStringAttributeName, ns::Value("[smile]")}}, ns::Range{2, 2});
    EXPECT_EQ(
        NSAttributedString_STK::stk_plainTextForRange(text, NSAttributedString_STK::stk_rangeOfAll(text)),
        "ab:)c");
}
