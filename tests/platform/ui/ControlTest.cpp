/*
 * Exercises the UI control layer through gtest cases. It covers buttons, switches and page
 * controls sending target-actions per control event, labels measuring text, and text fields and
 * text views editing through their delegates. It also covers keyboard notifications and view
 * animations on a manual clock, and alert controllers and alert views answering taps. Cases that
 * switch ns::Clock to the manual clock move time only with ns::Clock::advance, so animation
 * completions and presentation transitions run when the test steps past their durations. Two
 * helpers near the end pull the action buttons out of a loaded alert and rasterize a button to
 * count red, blue and dark pixels, so the last case checks colour and weight by what is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/GeometryValue.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

using namespace ui;

namespace {

// A target for the member-function form of addTarget; each tapped call appends one entry, so the
// test can count how many touch-up-inside events reached it.
struct Target {
    std::vector<std::string> calls;
    void tapped(Button&) { calls.push_back("tapped"); }
};

}  // namespace

TEST(UiButton, SendsActionsPerControlEventAndShowsTheStatesValues) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setTitle("Go", ControlStateNormal);
    button->setTitle("Going", ControlStateHighlighted);
    button->setTitleColor(Color::redColor(), ControlStateNormal);
    auto target = std::make_shared<Target>();
    std::vector<std::string> events;
    // The member-function form takes the target as a shared_ptr, while the two lambdas log into a
    // separate list so the two counts stay apart.
    button->addTarget(target, &Target::tapped, ControlEventTouchUpInside);
    button->addTarget([&](Control&) { events.push_back("down"); }, ControlEventTouchDown);
    button->addTarget([&](Control&) { events.push_back("outside"); }, ControlEventTouchUpOutside);
    // allControlEvents is the union of every event that has at least one target registered.
    EXPECT_EQ(button->allControlEvents(),
              ControlEventTouchUpInside | ControlEventTouchDown | ControlEventTouchUpOutside);

    // Touching down highlights the button, so currentTitle switches to the highlighted title;
    // touchUp(true) ends inside and sends TouchUpInside, touchUp(false) sends TouchUpOutside
    // instead.
    button->touchDown();
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->currentTitle(), "Going");
    button->touchUp(true);
    EXPECT_EQ(button->currentTitle(), "Go");
    EXPECT_EQ(target->calls, (std::vector<std::string>{"tapped"}));
    button->touchDown();
    button->touchUp(false);
    // Both touch sequences add down, but only the second, ending outside, adds outside, and the
    // target stays at one call.
    EXPECT_EQ(events, (std::vector<std::string>{"down", "down", "outside"}));
    EXPECT_EQ(target->calls.size(), 1u);

    // No title or colour was set for the selected state, so the normal ones show.
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Go") << "selected falls back to normal";
    EXPECT_EQ(button->currentTitleColor(), Color::redColor());
    button->setEnabled(false);
    button->touchDown();
    button->touchUp(true);
    EXPECT_EQ(target->calls.size(), 1u) << "a disabled button takes no touches";

    // Removing the only TouchUpInside target drops that event from the union while both lambda
    // targets remain.
    button->removeTarget(target.get(), ControlEventTouchUpInside);
    EXPECT_EQ(button->allControlEvents(), ControlEventTouchDown | ControlEventTouchUpOutside);
    target.reset();  // targets are not kept alive
}

TEST(UiLabel, MeasuresByTheFontsMetrics) {
    const Font font = Font::systemFontOfSize(10);
    // Sums the font's advance for each UTF-16 unit, so the expected sizes follow from the font's
    // metrics instead of fixed numbers.
    auto width = [&](const std::u16string& s) {
        Float w = 0;
        for (char16_t u : s) w += font.advance(u);
        return w;
    };
    // Heights are rounded up: two lines are ceil(2 × lineHeight), which can differ from twice the
    // rounded single line.
    const Float line = std::ceil(font.lineHeight()), two = std::ceil(2 * font.lineHeight());
    struct Case {
        std::string text;
        int lines;
        Float width;
        Size size;
    } cases[] = {
        {"abcd", 1, 0, {std::ceil(width(u"abcd")), line}},
        {"中文", 1, 0, {std::ceil(width(u"中文")), line}},
        // Wraps by words: "ab cd " / "ef"; a space hangs past the edge.
        {"ab cd ef", 0, width(u"ab cd ef") - 1, {std::ceil(width(u"ab cd")), two}},
        {"a\nbb", 0, 0, {std::ceil(width(u"bb")), two}},  // a line break makes a line
        {"", 1, 0, {0, 0}},
    };
    // Cases with width 0 expect the full unwrapped width, so 0 acts as no limit; a line count of 1
    // caps the label at one line and 0 allows any number. One point short of the full width of "ab
    // cd ef" leaves "ef" no room on the first line.
    for (const Case& c : cases) {
        Label label;
        label.setFont(font);
        label.setNumberOfLines(c.lines);
        label.setText(c.text);
        // Height 0 in the proposed size leaves it open; the result is compared exactly, so any
        // rounding must match the ceil calls above.
        Size s = label.sizeThatFits({c.width, 0});
        EXPECT_EQ(s, c.size) << c.text;
    }
    // One word broken by characters, cut at two lines.
    Label word;
    word.setFont(font);
    word.setNumberOfLines(2);
    word.setText("abcdefghijkl");
    // At 20 points wide the word cannot fit on one line, so it breaks between characters and is
    // cut after its second line; only the width bound and the two-line height are checked.
    Size cut = word.sizeThatFits({20, 0});
    EXPECT_LE(cut.width, 20);
    EXPECT_EQ(cut.height, two);
    Label strike;
    // Ranges count characters: {0,3} strikes the first price, and {4,2} covers the second one and
    // sets it in bold at 20 points.
    AttributedString text("¥12 ¥8", {{FontAttributeName, Font::systemFontOfSize(10)}});
    text.addAttribute(StrikethroughStyleAttributeName, ns::Value(UnderlineStyleSingle), {0, 3});
    text.addAttribute(FontAttributeName, Font::boldSystemFontOfSize(20), {4, 2});
    strike.setAttributedText(text);
    EXPECT_EQ(strike.text(), "¥12 ¥8");
    // The strikethrough at index 1 reads back as 1, while index 4 lies outside the struck range
    // and reads nil.
    EXPECT_EQ(strike.attributedText().valueAtIndex(StrikethroughStyleAttributeName, 1).intValue(), 1);
    EXPECT_TRUE(strike.attributedText().valueAtIndex(StrikethroughStyleAttributeName, 4).isNil());
    // An empty proposed size; the single line takes its height from the tallest run, the bold
    // 20-point face, which gives 24.
    EXPECT_EQ(strike.sizeThatFits({}).height, 24) << "the larger font sets the line height";
}

TEST(UiTextField, TypesThroughTheDelegateAndReturns) {
    struct Delegate : TextFieldDelegate {
        std::vector<std::string> calls;
        std::size_t limit = 4;
        // Logs each proposed change as location,length and text, and allows it only when the
        // resulting length stays within limit. With "1234" present, inserting "5" gives 4 - 0 + 1
        // = 5 > 4, so it is refused.
        bool textField(TextField& field, ns::Range range, const std::string& text) override {
            calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) +
                            " " + text);
            return field.text().size() - range.length + text.size() <= limit;
        }
        void textFieldDidBeginEditing(TextField&) override { calls.push_back("begin"); }
        // Resigns from inside the return callback and returns false; pressReturn hands that false
        // back to the test.
        bool textFieldShouldReturn(TextField& field) override {
            calls.push_back("return");
            field.resignFirstResponder();
            return false;
        }
        void textFieldDidEndEditing(TextField&) override { calls.push_back("end"); }
    };
    auto field = std::make_shared<TextField>();
    auto delegate = std::make_shared<Delegate>();
    field->delegate = delegate;
    int changes = 0;
    field->addTarget([&](Control&) { ++changes; }, ControlEventEditingChanged);
    // The first insertion makes the field first responder, which is why begin is logged first;
    // only the four accepted insertions send EditingChanged.
    for (const char* ch : {"1", "2", "3", "4", "5"}) field->insertText(ch);
    EXPECT_EQ(field->text(), "1234") << "the delegate refused the fifth";
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(field->isFirstResponder());
    // Deleting at the caret after "1234" proposes range 3,1 with empty text, logged as the seventh
    // call after begin and five insertion proposals.
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "123");
    field->secureTextEntry = true;
    // Secure entry shows one bullet per character in displayedText.
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022");
    EXPECT_FALSE(field->pressReturn());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(delegate->calls.front(), "begin");
    EXPECT_EQ(delegate->calls[1], "change 0,0 1");
    EXPECT_EQ(delegate->calls[6], "change 3,1 ");
    EXPECT_EQ(delegate->calls[7], "return");
    EXPECT_EQ(delegate->calls.back(), "end");
}

TEST(UiKeyboard, NotificationsMoveAViewWithTheirEndFrame) {
    // With the manual clock, animation completions wait for ns::Clock::advance instead of real
    // time.
    ns::Clock::useManualClock();
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    window->makeKeyAndVisible();
    auto bar = std::make_shared<View>(Rect{0, 617, 375, 50});
    window->addSubview(bar);
    auto& center = ns::NotificationCenter::defaultCenter();
    double seenDuration = -1;
    bool moved = false;
    // Reads the end frame and duration from userInfo and moves the bar so its bottom meets the
    // keyboard's top: 376 - 50 = 326.
    auto onShow = center.addObserverForName(KeyboardWillShowNotification, {}, [&](const ns::Notification& n) {
        Rect end = rectValue(n.userInfo[KeyboardFrameEndUserInfoKey]);
        seenDuration = n.userInfo[KeyboardAnimationDurationUserInfoKey].doubleValue();
        View::animateWithDuration(
            seenDuration,
            [&] {
                Rect f = bar->frame();
                f.origin.y = end.minY() - f.height();
                bar->setFrame(f);
            },
            [&](bool) { moved = true; });
    });
    // The hide end frame starts at the window's bottom, 667, and the bar returns to its starting y
    // of 617.
    auto onHide = center.addObserverForName(KeyboardWillHideNotification, {}, [&](const ns::Notification& n) {
        EXPECT_EQ(rectValue(n.userInfo[KeyboardFrameEndUserInfoKey]).minY(), 667);
        Rect f = bar->frame();
        f.origin.y = 617;
        bar->setFrame(f);
    });
    // Posting runs the observer at once, so the frame is already 326 and the duration already
    // seen, while the completion still waits for the clock.
    postKeyboardWillShow(Rect{0, 376, 375, 291}, 0.25);
    EXPECT_EQ(bar->frame().minY(), 326) << "the model value applies at once";
    EXPECT_EQ(seenDuration, 0.25);
    EXPECT_FALSE(moved);
    ns::Clock::advance(0.25);
    EXPECT_TRUE(moved) << "the completion runs once the clock passes the duration";
    postKeyboardWillHide();
    EXPECT_EQ(bar->frame().minY(), 617);
    center.removeObserver(onShow);
    center.removeObserver(onHide);
}

TEST(UiAnimation, CompletionRunsAfterDelayPlusDurationOnTheClock) {
    ns::Clock::useManualClock();
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    // The animation log is static, so it is cleared first to make index 0 the record of this case.
    View::clearAnimationLog();
    bool done = false;
    // Duration 0.3 after a delay of 2.0 makes the completion due at 2.3: advancing 2.2 leaves it
    // pending, and another 0.1 reaches it with finished true.
    View::animateWithDuration(
        0.3, 2.0, ViewAnimationOptionCurveEaseOut, [&] { view->setAlpha(0); },
        [&](bool finished) { done = finished; });
    // The alpha change applies to the model value at once, before the delay runs.
    EXPECT_EQ(view->alpha(), 0);
    ns::Clock::advance(2.2);
    EXPECT_FALSE(done);
    ns::Clock::advance(0.1);
    EXPECT_TRUE(done);
    ASSERT_EQ(View::animationLog().size(), 1u);
    EXPECT_EQ(View::animationLog()[0].delay, 2.0);
    EXPECT_EQ(View::animationLog()[0].options, ViewAnimationOptionCurveEaseOut);

    bool springDone = false;
    // The arguments read back from the log are duration 0.5 and damping 0.7; the completion falls
    // due 0.5 after the call.
    View::animateWithSpring(
        0.5, 0, 0.7, 0.3, 0,
        [&] {
            view->setCenter({50, 50});
        },
        [&](bool) { springDone = true; });
    EXPECT_EQ(View::animationLog().back().kind, AnimationRecord::Kind::Spring);
    EXPECT_EQ(View::animationLog().back().damping, 0.7);
    // The 5-second request nested here is logged with duration 0, so the spring's completion is
    // the only one pending on the clock.
    View::performWithoutAnimation([&] {
        View::animateWithDuration(
            5, [] {}, [&](bool) { springDone = springDone && true; });
    });
    EXPECT_EQ(View::animationLog().back().duration, 0) << "without animation nothing takes time";
    ns::Clock::advance(0.5);
    EXPECT_TRUE(springDone);

    // An animation added under a key lists that key until its duration passes; then didStop gets
    // finished and the key is gone.
    auto layer = std::make_shared<Layer>();
    auto fade = std::make_shared<Transition>();
    fade->duration = 0.4;
    bool stopped = false;
    fade->didStop = [&](bool finished) { stopped = finished; };
    layer->addAnimation(fade, "QVWebImageFade");
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"QVWebImageFade"}));
    ns::Clock::advance(0.4);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(layer->animationKeys().empty());

    // With actions disabled inside the transaction, setting strokeEnd adds no implicit animation;
    // after commit, a plain change adds one keyed by the property name.
    Transaction::begin();
    Transaction::setDisableActions(true);
    auto shape = std::make_shared<ShapeLayer>();
    shape->setStrokeEnd(0.5);
    Transaction::commit();
    EXPECT_TRUE(shape->animationKeys().empty()) << "actions were disabled";
    shape->setStrokeEnd(0.7);
    EXPECT_EQ(shape->animationKeys(), (std::vector<std::string>{"strokeEnd"}));
}

TEST(UiAlertController, AnswersTheSecondActionAfterFillingItsField) {
    ns::Clock::useManualClock();
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Lets the window finish showing the root controller before anything is presented over it.
    ns::RunLoop::runUntilIdle();

    // The alert holds one text field; the second handler reads it through textFields() when it
    // runs.
    auto alert = AlertController::alertControllerWithTitle("提示", "请输入", AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](TextField& f) { f.placeholder = "name"; });
    std::vector<std::string> answers;
    alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::Cancel,
                                                  [&](AlertAction&) { answers.push_back("cancel"); }));
    alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::Default, [&](AlertAction&) {
        answers.push_back("ok " + alert->textFields()[0]->text());
    }));
    // A second Cancel-style action is rejected with ns::Exception.
    EXPECT_THROW(alert->addAction(AlertAction::actionWithTitle("x", AlertActionStyle::Cancel)),
                 ns::Exception);
    // Presentation is animated, so the presented controller is checked only after the clock moves
    // by TransitionDuration.
    root->presentViewController(alert, true);
    ns::Clock::advance(TransitionDuration);
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_EQ(root->view()->window(), window) << "an alert leaves its presenter on screen";

    alert->textFields()[0]->insertText("kx");
    // The action is found by its title and the dismissal starts; its handler waits for that
    // transition, and then it reads the typed "kx".
    EXPECT_TRUE(alert->tapActionWithTitle("确定"));
    EXPECT_TRUE(answers.empty()) << "the handler runs after the dismissal";
    ns::Clock::advance(TransitionDuration);
    EXPECT_EQ(answers, (std::vector<std::string>{"ok kx"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(alert->tapAction(0)) << "an answered alert takes no second answer";
}

TEST(UiControl, TouchesReachOnlyAShownInteractiveControlThatWasTouchedDown) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    std::vector<std::string> events;
    button->addTarget([&](Control&) { events.push_back("down"); }, ControlEventTouchDown);
    button->addTarget([&](Control&) { events.push_back("up"); }, ControlEventTouchUpInside);
    // touchUp with no prior touchDown sends nothing.
    button->touchUp(true);
    EXPECT_TRUE(events.empty()) << "no touch came down first";
    // Each of the next two touch sequences is ignored, first while hidden and then with
    // userInteractionEnabled false; both flags are restored before the final sequence.
    button->setHidden(true);
    button->touchDown();
    button->touchUp(true);
    button->setHidden(false);
    button->userInteractionEnabled = false;
    button->touchDown();
    button->touchUp(true);
    button->userInteractionEnabled = true;
    EXPECT_TRUE(events.empty()) << "hidden, then not interactive";
    button->touchDown();
    button->touchUp(true);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
}

TEST(UiControl, TargetsRunOnlyForTheirSenderKindAndLeaveWithTheirTarget) {
    struct Listener {
        int taps = 0;
        void tapped(Button&) { ++taps; }
    };
    auto listener = std::make_shared<Listener>();
    auto toggle = std::make_shared<Switch>();
    // The action takes Button&, but the sender is a Switch, so it never runs even though the
    // switch's value changes.
    toggle->addTarget(listener, &Listener::tapped, ControlEventValueChanged);
    toggle->toggle();
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(listener->taps, 0) << "a switch is no button";

    auto button = Button::buttonWithType(ButtonType::Custom);
    button->addTarget([](Control&) {}, ControlEventTouchDown);
    {
        // The listener lives only in this block; once it is destroyed, its target no longer counts
        // toward allControlEvents.
        auto passing = std::make_shared<Listener>();
        button->addTarget(passing, &Listener::tapped, ControlEventTouchCancel);
        EXPECT_EQ(button->allControlEvents(), ControlEventTouchDown | ControlEventTouchCancel);
    }
    EXPECT_EQ(button->allControlEvents(), ControlEventTouchDown) << "its target is gone";
    // removeTarget(nullptr) drops every target-action, including the lambda.
    button->removeTarget(nullptr);
    EXPECT_EQ(button->allControlEvents(), 0u);
    EXPECT_EQ(button->targetActionCount(), 0u);
}

// With both selected and highlighted on and no title for either the highlight or the combination,
// the selected title wins over the normal one.
TEST(UiButton, ASelectedAndHighlightedButtonFallsBackToItsSelectedTitle) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setTitle("normal", ControlStateNormal);
    button->setTitle("selected", ControlStateSelected);
    button->setSelected(true);
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "selected");
}

TEST(UiPageControl, KeepsItsPageWithinItsPagesAndSendsOnlyChanges) {
    // A disabled switch ignores toggle: it stays off and sends no ValueChanged.
    auto disabled = std::make_shared<Switch>();
    int flips = 0;
    disabled->addTarget([&](Control&) { ++flips; }, ControlEventValueChanged);
    disabled->setEnabled(false);
    disabled->toggle();
    EXPECT_FALSE(disabled->isOn());
    EXPECT_EQ(flips, 0);

    auto pages = std::make_shared<PageControl>();
    int changes = 0;
    pages->addTarget([&](Control&) { ++changes; }, ControlEventValueChanged);
    // A negative page count is clamped to 0, and the size for 0 pages has zero width.
    pages->setNumberOfPages(-3);
    EXPECT_EQ(pages->numberOfPages(), 0);
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(pages->sizeForNumberOfPages(0).width, 0);
    // With 5 pages the current page is held within 0 to 4, so 5 becomes 4 and -1 becomes 0; these
    // settings send no ValueChanged, as changes is still 0 below.
    pages->setNumberOfPages(5);
    pages->setCurrentPage(5);
    EXPECT_EQ(pages->currentPage(), 4);
    pages->setCurrentPage(-1);
    EXPECT_EQ(pages->currentPage(), 0);
    pages->setCurrentPage(4);
    // tapSide(true) steps forward and tapSide(false) steps back; only an actual move sends
    // ValueChanged.
    pages->tapSide(true);
    EXPECT_EQ(changes, 0) << "already on the last page";
    pages->tapSide(false);
    EXPECT_EQ(pages->currentPage(), 3);
    EXPECT_EQ(changes, 1);
    // Shrinking the count pulls the current page down: 3 becomes 1 with two pages, then 0 with
    // none.
    pages->setNumberOfPages(2);
    EXPECT_EQ(pages->currentPage(), 1);
    pages->setNumberOfPages(0);
    EXPECT_EQ(pages->currentPage(), 0);
    // hidesForSinglePage hides the control at exactly one page and shows it again at two.
    pages->hidesForSinglePage = true;
    pages->setNumberOfPages(1);
    EXPECT_TRUE(pages->isHidden());
    pages->setNumberOfPages(2);
    EXPECT_FALSE(pages->isHidden());
    // Disabled, the control ignores the tap: the page stays 0 and the change count stays 1.
    pages->setEnabled(false);
    pages->tapSide(true);
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(changes, 1);
}

TEST(UiActivityIndicatorView, HidesWhenStoppedOnlyWhenAskedAndSizesByStyle) {
    // The frame size comes from the style alone: both large styles are 37 by 37 and the medium one
    // is 20 by 20.
    EXPECT_EQ(ActivityIndicatorView(ActivityIndicatorViewStyle::Large).frame().size, (Size{37, 37}));
    EXPECT_EQ(ActivityIndicatorView(ActivityIndicatorViewStyle::WhiteLarge).frame().size, (Size{37, 37}));
    EXPECT_EQ(ActivityIndicatorView(ActivityIndicatorViewStyle::Medium).frame().size, (Size{20, 20}));
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Medium);
    // Turning on hidesWhenStopped while animating does not hide the view; with it turned back off,
    // stopping leaves the view shown.
    spinner->startAnimating();
    spinner->setHidesWhenStopped(true);
    EXPECT_FALSE(spinner->isHidden()) << "still turning";
    spinner->setHidesWhenStopped(false);
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}

TEST(UiBarButtonItem, ADisabledItemTakesNoTap) {
    BarButtonItem item;
    int taps = 0;
    item.action = [&](BarButtonItem&) { ++taps; };
    // The action runs only while enabled is true.
    item.enabled = false;
    item.tap();
    EXPECT_EQ(taps, 0);
    item.enabled = true;
    item.tap();
    EXPECT_EQ(taps, 1);
}

TEST(UiTextField, EditsOnlyWhenItMayAndWithinItsText) {
    struct Gate : TextFieldDelegate {
        bool begin = true, end = true;
        bool textFieldShouldBeginEditing(TextField&) override { return begin; }
        bool textFieldShouldEndEditing(TextField&) override { return end; }
    };
    auto field = std::make_shared<TextField>();
    auto gate = std::make_shared<Gate>();
    field->delegate = gate;
    int changes = 0;
    field->addTarget([&](Control&) { ++changes; }, ControlEventEditingChanged);
    // setText sends no EditingChanged; the single change counted at the end comes from the one
    // successful deletion.
    field->setText("xy");
    // Disabled, the field refuses insertion and deletion; then, with the delegate refusing to
    // begin, it can neither become first responder nor take text.
    field->setEnabled(false);
    EXPECT_FALSE(field->insertText("a"));
    EXPECT_FALSE(field->deleteBackward());
    field->setEnabled(true);
    gate->begin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_FALSE(field->insertText("a"));
    EXPECT_EQ(field->text(), "xy");
    gate->begin = true;

    field->setText("abcd");
    ASSERT_TRUE(field->becomeFirstResponder());
    // Selection is clamped to the text: location 10 becomes 4 in "abcd", and length 10 from
    // location 1 becomes 3.
    field->setSelectedRange({10, 0});
    EXPECT_EQ(field->selectedRange(), (ns::Range{4, 0}));
    field->setSelectedRange({1, 10});
    EXPECT_EQ(field->selectedRange(), (ns::Range{1, 3}));
    // With range 1,2 selected, deleteBackward removes "bc" instead of one character before the
    // caret.
    field->setSelectedRange({1, 2});
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "ad") << "the selection goes";
    // A caret at 0 has nothing before it, so the deletion fails and the text stays the same.
    field->setSelectedRange({0, 0});
    EXPECT_FALSE(field->deleteBackward());
    EXPECT_EQ(field->text(), "ad");
    EXPECT_EQ(changes, 1);

    // While the delegate refuses to end editing, resigning fails and the field stays first
    // responder.
    gate->end = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    gate->end = true;
    EXPECT_TRUE(field->resignFirstResponder());
}

TEST(UiTextView, TypesOnlyWhenEditableAndAsTheDelegateAllows) {
    struct Watch : TextViewDelegate {
        std::vector<std::string> calls;
        bool begin = true, end = true;
        bool textViewShouldBeginEditing(TextView&) override { return begin; }
        void textViewDidBeginEditing(TextView&) override { calls.push_back("begin"); }
        bool textViewShouldEndEditing(TextView&) override { return end; }
    };
    auto view = std::make_shared<TextView>(Rect{0, 0, 200, 100});
    auto watch = std::make_shared<Watch>();
    view->setDelegate(watch);
    // Not editable, the view refuses typing and deleting; it can still become first responder, but
    // without editing and without calling the begin delegate.
    view->setText("ab");
    view->editable = false;
    EXPECT_FALSE(view->insertText("c"));
    EXPECT_FALSE(view->deleteBackward());
    EXPECT_EQ(view->text(), "ab");
    view->resignFirstResponder();
    EXPECT_TRUE(view->becomeFirstResponder()) << "selectable";
    EXPECT_FALSE(view->isEditing());
    EXPECT_TRUE(watch->calls.empty());
    view->resignFirstResponder();

    view->editable = true;
    watch->begin = false;
    EXPECT_FALSE(view->becomeFirstResponder());
    watch->begin = true;
    // Selection is clamped to the two characters: 10,5 becomes 2,0.
    view->setSelectedRange({10, 5});
    EXPECT_EQ(view->selectedRange(), (ns::Range{2, 0}));
    view->setSelectedRange({0, 0});
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_FALSE(view->deleteBackward()) << "nothing before the caret";
    EXPECT_EQ(view->text(), "ab");
    watch->end = false;
    EXPECT_FALSE(view->resignFirstResponder());
    watch->end = true;
    EXPECT_TRUE(view->resignFirstResponder());
    // Only the one editable, allowed begin reached textViewDidBeginEditing; the refused and
    // non-editable attempts did not.
    EXPECT_EQ(watch->calls, (std::vector<std::string>{"begin"}));
}

TEST(UiAlertController, TakesOnlyActionsThatExistAndAreEnabled) {
    auto sheet = AlertController::alertControllerWithTitle("t", "m", AlertControllerStyle::ActionSheet);
    // An action sheet takes no text fields and throws when asked for one; the null action added
    // below is ignored.
    EXPECT_THROW(sheet->addTextFieldWithConfigurationHandler(nullptr), ns::Exception);
    auto alert = AlertController::alertControllerWithTitle("t", "m", AlertControllerStyle::Alert);
    alert->addAction(nullptr);
    EXPECT_TRUE(alert->actions().empty());
    std::vector<std::string> answers;
    auto off = AlertAction::actionWithTitle("off", AlertActionStyle::Default,
                                            [&](AlertAction&) { answers.push_back("off"); });
    off->enabled = false;
    alert->addAction(off);
    alert->addAction(AlertAction::actionWithTitle("on", AlertActionStyle::Default,
                                                  [&](AlertAction&) { answers.push_back("on"); }));
    // Index 2 lies past the two actions and index 0 is disabled, so both taps fail without running
    // a handler.
    EXPECT_FALSE(alert->tapAction(2));
    EXPECT_FALSE(alert->tapAction(0));
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(alert->tapAction(1));
    EXPECT_EQ(answers, (std::vector<std::string>{"on"}));
}

TEST(UiAlertView, ButtonsFieldsAndTapsWithinBoundsAndOneShowingAtATime) {
    struct Listener : AlertViewDelegate {
        std::vector<std::string> calls;
        void willPresentAlertView(AlertView&) override { calls.push_back("present"); }
        void alertView_clickedButtonAtIndex(AlertView&, long i) override {
            calls.push_back("clicked " + std::to_string(i));
        }
        void alertView_didDismissWithButtonIndex(AlertView&, long i) override {
            calls.push_back("dismissed " + std::to_string(i));
        }
    };
    auto listener = std::make_shared<Listener>();
    // Index 0 is the cancel title and index 1 the other title, so -1 and 2 fall outside and give
    // no title.
    auto alert = std::make_shared<AlertView>("t", "m", listener, "cancel", std::vector<std::string>{"ok"});
    for (long i : {-1L, 2L}) EXPECT_FALSE(alert->buttonTitleAtIndex(i)) << i;
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "ok");
    // The login-and-password style holds two text fields; any index outside 0 to 1 throws, and the
    // second field is secure.
    alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    for (long i : {-1L, 2L}) EXPECT_THROW(alert->textFieldAtIndex(i), ns::Exception) << i;
    EXPECT_TRUE(alert->textFieldAtIndex(1)->secureTextEntry);

    EXPECT_FALSE(alert->tapButton(0)) << "not shown";
    // Showing twice leaves a single entry in the visible list.
    alert->show();
    alert->show();
    EXPECT_EQ(AlertView::visibleAlertViews().size(), 1u);
    for (long i : {-1L, 2L}) EXPECT_FALSE(alert->tapButton(i)) << i;
    // Only the first dismissal counts: the log holds one dismissal with index 0 and no clicked
    // call, since dismissing by index does not report a click.
    alert->dismissWithClickedButtonIndex(0, false);
    alert->dismissWithClickedButtonIndex(1, false);
    // Dismissal completes through the run loop, so it is spun until the visible list empties or
    // testkit::kWait passes, then until idle so the last delegate calls arrive.
    EXPECT_TRUE(ns::RunLoop::runUntil([] { return AlertView::visibleAlertViews().empty(); }, testkit::kWait));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"present", "dismissed 0"}));
}

namespace {

// The buttons of a loaded alert, in the order of its actions.
std::vector<std::shared_ptr<Button>> actionButtons(AlertController& alert) {
    // Reading view() loads the alert; its buttons sit among the subviews of its first subview, and
    // non-button subviews are skipped.
    std::vector<std::shared_ptr<Button>> out;
    for (const auto& v : alert.view()->subviews().front()->subviews())
        if (auto b = std::dynamic_pointer_cast<Button>(v)) out.push_back(b);
    return out;
}

// Pixel tallies for one rendering: red and blue count strongly coloured pixels, and total adds
// each pixel's darkness.
struct Ink {
    int red = 0, blue = 0;
    double total = 0;  // darkness summed over the pixels
};

// What a button draws over white at scale 1.
Ink inkOf(Button& button) {
    // An opaque context of the button's size at scale 1 gives one pixel per point; filling it
    // white first makes every untouched pixel add zero darkness.
    auto ctx = cg::Context::createImageContext(button.bounds().size, true, 1);
    ctx->setFillColor(cg::Color{1, 1, 1, 1});
    ctx->fillRect(button.bounds());
    button.renderInContext(*ctx);
    auto image = ctx->makeImage();
    Ink ink;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const cg::RGBA8 p = image->pixel(x, y);
            // Red needs r above 200 with g and b under 140, and blue needs b above 200 with r
            // under 140. Darkness is (765 - r - g - b) / 765, so white adds 0, black 1, and pure
            // red 255,0,0 adds 510/765 ≈ 0.67.
            if (p.r > 200 && p.g < 140 && p.b < 140) ++ink.red;
            if (p.b > 200 && p.r < 140) ++ink.blue;
            ink.total += (765 - p.r - p.g - p.b) / 765.0;
        }
    return ink;
}

}  // namespace

// Action titles as the platform draws them: a destructive one in red, the cancel one bold; the
// preferred action, when there is one, bold instead.
TEST(UiAlertController, DrawsDestructiveTitlesInRedAndTheCancelTitleInTheBoldFace) {
    auto alert = AlertController::alertControllerWithTitle("提示", "确定退出？", AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::Destructive));
    alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::Cancel));
    alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::Default));
    auto buttons = actionButtons(*alert);
    ASSERT_EQ(buttons.size(), 3u);
    // Lays the buttons out first so their titles are in place when inkOf renders them.
    for (auto& b : buttons) b->layoutIfNeeded();
    const Ink destructive = inkOf(*buttons[0]), cancel = inkOf(*buttons[1]), plain = inkOf(*buttons[2]);
    EXPECT_EQ(buttons[0]->currentTitleColor(), Color::systemRedColor());
    // The destructive title shows red pixels and no blue, while the default one shows the blue
    // tint and no red.
    EXPECT_GT(destructive.red, 20) << "red title";
    EXPECT_EQ(destructive.blue, 0);
    EXPECT_GT(plain.blue, 20) << "the tint";
    EXPECT_EQ(plain.red, 0);
    EXPECT_TRUE(buttons[1]->titleLabel()->font().isBold());
    EXPECT_FALSE(buttons[2]->titleLabel()->font().isBold());
    EXPECT_FALSE(buttons[0]->titleLabel()->font().isBold());
    // The same title covers more pixels in the bold face, so the cancel button's darkness must
    // exceed the plain one's by more than 30 percent.
    EXPECT_GT(cancel.total, plain.total * 1.3) << "the same title drawn in the bold face";

    auto preferring = AlertController::alertControllerWithTitle("提示", "m", AlertControllerStyle::Alert);
    auto ok = AlertAction::actionWithTitle("确定", AlertActionStyle::Default);
    preferring->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::Cancel));
    preferring->addAction(ok);
    // Once a preferred action is set, the bold face moves from the cancel action to the preferred
    // one.
    preferring->preferredAction = ok;
    auto two = actionButtons(*preferring);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FALSE(two[0]->titleLabel()->font().isBold()) << "the cancel action gives way";
    EXPECT_TRUE(two[1]->titleLabel()->font().isBold());
}
