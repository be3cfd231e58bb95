#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/runloop/Clock.h"
#include "platform/ui/Pasteboard.h"
#include "testkit/MainLoop.h"
#include "widgets/sticker/QVStickerTextView.h"

namespace {

// A bare sticker text view, as the comment bar's but without the bar around it.
class StickerTextView : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();  // a scroll that follows the caret is animated
        view->setFont(ui::Font::systemFontOfSize(16));
    }
    void TearDown() override {
        view->resignFirstResponder();  // the first responder is the process's
        testkit::endManualClock();
    }
    void layOut(bool centred, double height) {
        view->verticalCenter = centred;
        view->setFrame(ui::Rect{0, 0, 200, height});
        view->setNeedsLayout();
        view->layoutIfNeeded();
    }

    std::shared_ptr<QVStickerTextView> view = QVStickerTextView::initWithFrame(ui::Rect{0, 0, 200, 100});
};

class CountingChanges : public ui::TextViewDelegate {
public:
    int changes = 0;
    void textViewDidChange(ui::TextView&) override { ++changes; }
};

}  // namespace

// Centring moves the text down by half the room it leaves; text with no room to spare, or a view
// that does not centre, keeps the inset it had.
TEST_F(StickerTextView, OnlyACentredViewWithRoomToSpareMovesItsTextToTheMiddle) {
    const struct Case {
        const char* name;
        bool centred;
        std::string text;
        double room;  // the view's height less the text's
        double top;
    } cases[] = {
        {"not centred", false, "a", 60, 8},
        {"centred, one line", true, "a", 60, 30},
        {"centred, as tall as the view", true, "a\nb", 0, 0},
        {"centred, taller than the view", true, "a\nb\nc", -20, 8},
    };
    for (const auto& c : cases) {
        view->textContainerInset = ui::EdgeInsets{8, 0, 8, 0};
        view->setText(c.text);
        layOut(c.centred, view->usedHeight() + c.room);
        EXPECT_EQ(view->textContainerInset.top, c.top) << c.name;
        EXPECT_EQ(view->textContainerInset.bottom, 8) << c.name;
    }
}

// The placeholder sits where the caret would be, or in the middle of a centred view, never above
// its top when it is taller than the view.
TEST_F(StickerTextView, APlaceholderSitsAtTheCaretOrInTheMiddleOfACentredView) {
    view->setPlaceholder("say something");
    const struct Case {
        const char* name;
        bool centred;
        double height;
        std::optional<double> top;  // none: in the middle
    } cases[] = {
        {"not centred", false, 100, 8},
        {"centred", true, 100, std::nullopt},
        {"centred, shorter than the placeholder", true, 10, 0},
    };
    for (const auto& c : cases) {
        view->textContainerInset = ui::EdgeInsets{8, 0, 8, 0};
        layOut(c.centred, c.height);
        const ui::Rect frame = view->placeholderLabel()->frame();
        ASSERT_GT(frame.height(), 10) << c.name;
        EXPECT_EQ(frame.minY(), c.top.value_or((c.height - frame.height()) / 2)) << c.name;
        EXPECT_EQ(frame.minX(), view->lineFragmentPadding) << c.name;
        EXPECT_FALSE(view->placeholderLabel()->isHidden()) << c.name;
    }
}

// Typing follows the caret down once it passes the visible bottom, and only then.
TEST_F(StickerTextView, TypingScrollsToTheEndOnlyWhenTheCaretPassesTheVisibleBottom) {
    const std::string lines = "1\n2\n3\n4\n5\n6";
    const struct Case {
        const char* name;
        std::size_t caret;
        bool scrolls;
    } cases[] = {
        {"typing on the last line", lines.size(), true},
        {"typing on the first line", 0, false},
        {"typing on the line that ends at the bottom", 3, false},
    };
    ASSERT_TRUE(view->becomeFirstResponder());
    for (const auto& c : cases) {
        view->setText(lines);
        // The view ends exactly under the second line.
        const double height = view->caretRectForPosition(3).maxY();
        view->setFrame(ui::Rect{0, 0, 200, height});
        view->setContentOffset(ui::Point{0, 0});
        view->setSelectedRange(ns::Range{c.caret, 0});
        ASSERT_TRUE(view->insertText("x")) << c.name;
        const double end = view->contentSize().height - height;
        ASSERT_GT(end, 0) << c.name;
        EXPECT_EQ(view->contentOffset().y, c.scrolls ? end : 0) << c.name;
    }
}

TEST_F(StickerTextView, CuttingTellsTheDelegateIfThereIsOne) {
    auto pasteboard = ui::Pasteboard::generalPasteboard();
    const auto kept = pasteboard->strings();  // the pasteboard is the process's
    for (const bool withDelegate : {false, true}) {
        auto delegate = std::make_shared<CountingChanges>();
        if (withDelegate) view->setDelegate(delegate);
        view->setText("hello");
        view->setSelectedRange(ns::Range{1, 3});
        view->cut();
        EXPECT_EQ(view->text(), "ho") << withDelegate;
        EXPECT_EQ(view->selectedRange(), (ns::Range{1, 0})) << withDelegate;
        EXPECT_EQ(pasteboard->string(), "ell") << withDelegate;
        EXPECT_EQ(delegate->changes, withDelegate ? 1 : 0);
    }
    pasteboard->setStrings(kept);
}
