/*
 * Tests the shared Application object and the test driver used to operate the UI. Opening a URL to
 * a registered scheme sends the app to the background. The handler's reply comes back through the
 * main run loop and brings the app to the foreground, and each step is reported to the delegate in
 * order. Other tests cover notifications, background task expiry, the exit hook, ApplicationMain,
 * nib and storyboard factories, scaled image loading, gesture recognizers, and the driver's
 * finding, tapping, typing, outlining and alert answering. The application, its delegate, its
 * open-URL records, the manual clock and the main bundle path outlive each test. That is why tests
 * clear records, reset the delegate, return to the foreground and undo hooks before they end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Error.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

using namespace ui;

namespace {

// Records every life-cycle and open-URL callback as a string, so a test can compare the exact
// order in one vector.
class Delegate : public ApplicationDelegate {
public:
    std::vector<std::string> calls;
    // Records the URL together with the source application from the options, then claims the URL
    // as handled.
    std::optional<bool> application_openURL_options(Application&, const ns::URL& url,
                                                    const ns::Dictionary& o) override {
        calls.push_back("open " + url.absoluteString() + " from " +
                        o[ApplicationOpenURLOptionsSourceApplicationKey].string());
        return true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
};

// The older form only: what the application uses when the newest is not offered.
class OldDelegate : public ApplicationDelegate {
public:
    std::string opened;
    std::optional<bool> application_handleOpenURL(Application&, const ns::URL& url) override {
        opened = url.absoluteString();
        return true;
    }
};

}  // namespace

TEST(UiApplication, InstalledSchemeAnswersOpenURLWithTheReturnURL) {
    auto& app = Application::sharedApplication();
    app.clearOpenURLRecords();  // what earlier tests opened
    auto delegate = std::make_shared<Delegate>();
    app.delegate = delegate;
    ns::URL payment = *ns::URL::URLWithString("wallet://pay?order=42&return=kxgame");
    // No scheme is registered yet, so the URL cannot be opened.
    EXPECT_FALSE(app.canOpenURL(payment));
    bool answered = false;
    // The completion reports failure with false; answered flips to true only on that failure.
    app.openURL(payment, {}, [&](bool ok) { answered = !ok; });
    // The completion is delivered through the run loop, so it has not run until the loop is
    // drained.
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(answered) << "nothing installed: not opened";

    // The handler does not reply at once: it queues the return on the main loop, so the app is
    // still in the background when openURL returns. The reply URL keeps the payment URL's query,
    // which gives "result=9000&order=42&return=kxgame".
    app.registerInstalledScheme(
        "wallet",
        [&](const ns::URL& url, const ns::Dictionary&) {
            // The wallet pays, then switches back with the app's own return URL.
            ns::RunLoop::mainLoop().performBlock([url] {
                Application::sharedApplication().openURLFromApplication(
                    *ns::URL::URLWithString("kxgame://safepay?result=9000&" + url.query().value_or("")),
                    "com.wallet");
            });
            return true;
        },
        "com.wallet");
    EXPECT_TRUE(app.canOpenURL(payment));
    bool opened = false;
    app.openURL(payment, {}, [&](bool ok) { opened = ok; });
    // Opening an installed scheme moves the app to the background at once, before any queued work
    // runs.
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(opened);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    // Leaving produces resign then background. Returning produces foreground, then the open
    // callback, then active, so the delegate sees the URL before the app is active again.
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{
                  "resign", "background", "foreground",
                  "open kxgame://safepay?result=9000&order=42&return=kxgame from com.wallet", "active"}));
    // Two records: the refused first attempt at index 0 and the accepted one at index 1. The
    // return URL sent back into the app adds no record.
    ASSERT_EQ(driver::openURLRecords().size(), 2u);
    EXPECT_EQ(driver::openURLRecords()[1].url, "wallet://pay?order=42&return=kxgame");
    EXPECT_TRUE(driver::openURLRecords()[1].opened);

    auto old = std::make_shared<OldDelegate>();
    app.delegate = old;
    EXPECT_TRUE(app.openURLFromApplication(*ns::URL::URLWithString("kxgame://x")));
    EXPECT_EQ(old->opened, "kxgame://x");
    // The shared application keeps its delegate and schemes across tests, so both are removed
    // here.
    app.delegate.reset();
    app.unregisterInstalledScheme("wallet");
}

TEST(UiApplication, LifeCycleNotificationsBackgroundTasksAndExit) {
    auto& app = Application::sharedApplication();
    std::vector<std::string> seen;
    auto& center = ns::NotificationCenter::defaultCenter();
    // An empty name observes every notification. The prefix filter keeps only the application's
    // own notifications and ignores others posted meanwhile.
    auto token = center.addObserverForName("", {}, [&](const ns::Notification& n) {
        if (n.name.rfind("UIApplication", 0) == 0) seen.push_back(n.name);
    });
    app.postWillResignActive();
    app.postDidEnterBackground();
    app.postDidReceiveMemoryWarning();
    center.removeObserver(token);
    EXPECT_EQ(seen, (std::vector<std::string>{ApplicationWillResignActiveNotification,
                                              ApplicationDidEnterBackgroundNotification,
                                              ApplicationDidReceiveMemoryWarningNotification}));
    // Posting the enter-background notification also leaves the application state at Background.
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);

    int expired = 0;
    BackgroundTaskIdentifier task = 0;
    // The handler captures task by reference because the identifier is assigned only after
    // beginBackgroundTask returns. The handler then ends its own task.
    task = app.beginBackgroundTask("upload", [&] {
        ++expired;
        app.endBackgroundTask(task);
    });
    // This task is ended before expiry, so its handler never runs and expired stays at 1.
    BackgroundTaskIdentifier done = app.beginBackgroundTask([&] { ++expired; });
    app.endBackgroundTask(done);
    EXPECT_EQ(app.activeBackgroundTasks(), (std::vector<BackgroundTaskIdentifier>{task}));
    // Runs the expiration handler of each task still active. Ending the task inside its handler is
    // what leaves the list empty.
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    EXPECT_TRUE(app.activeBackgroundTasks().empty());

    int code = -1;
    // The hook replaces the process exit, so Application::exit only records the code here.
    // Clearing it afterwards keeps later tests from inheriting it.
    Application::setExitHandler([&](int c) { code = c; });
    Application::exit(0);
    EXPECT_EQ(code, 0);
    Application::setExitHandler(nullptr);

    app.setStatusBarHidden(true);
    // A hidden status bar reports an empty frame.
    EXPECT_EQ(app.statusBarFrame(), Rect{});
    app.setStatusBarHidden(false);
    EXPECT_EQ(app.statusBarFrame().height(), 44) << "the device's top inset";
    EXPECT_EQ(app.supportedInterfaceOrientationsForWindow(nullptr), InterfaceOrientationMaskAllButUpsideDown);
    app.returnToForeground();  // active again, as the next test expects the app
}

TEST(UiApplication, MainCreatesTheDelegateByNameAndRunsUntilStopped) {
    struct Launching : ApplicationDelegate {
        bool application_didFinishLaunchingWithOptions(Application& app, const ns::Dictionary&) override {
            window = std::make_shared<Window>();
            window->setRootViewController(std::make_shared<ViewController>());
            window->makeKeyAndVisible();
            // Queued during launch, the stop runs once ApplicationMain's loop starts, and its 7
            // becomes ApplicationMain's return value.
            ns::RunLoop::mainLoop().performBlock([&app] { app.stopMainLoop(7); });
            return true;
        }
    };
    Application::registerDelegateClass("AppDelegate", [] { return std::make_shared<Launching>(); });
    // A delegate class name that was never registered makes ApplicationMain return 1 without
    // running the loop.
    EXPECT_EQ(ApplicationMain(0, nullptr, "", "Missing"), 1);
    EXPECT_EQ(ApplicationMain(0, nullptr, "", "AppDelegate"), 7);
    auto& app = Application::sharedApplication();
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    // The window made key during launch is the one the delegate keeps.
    EXPECT_EQ(app.keyWindow(), app.delegate->window);
    app.delegate.reset();
}

TEST(UiTesting, FindsTapsTypesAndOutlinesTheScreen) {
    // Under the manual clock, time moves only when the test or the driver advances it, so
    // transitions and gestures run the same way on every run.
    ns::Clock::useManualClock();
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto title = std::make_shared<Label>(Rect{10, 60, 200, 20});
    title->setText("登录");
    auto field = std::make_shared<TextField>(Rect{10, 100, 200, 30});
    field->accessibilityIdentifier = "account";
    auto button = std::make_shared<Button>(Rect{10, 140, 100, 40});
    button->setTitle("进入", ControlStateNormal);
    int taps = 0;
    button->addTarget([&](Control&) { ++taps; }, ControlEventTouchUpInside);
    auto panel = std::make_shared<View>(Rect{0, 300, 375, 100});
    int panelTaps = 0;
    auto recognizer = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Ended) ++panelTaps;
    });
    panel->addGestureRecognizer(recognizer);
    for (const auto& v : std::vector<std::shared_ptr<View>>{title, field, button, panel})
        root->view()->addSubview(v);
    // Lets queued view loading and layout finish before the driver searches the view tree.
    ns::RunLoop::runUntilIdle();

    EXPECT_EQ(driver::findViewWithText("登录"), title);
    EXPECT_EQ(driver::findViewWithAccessibilityIdentifier("account"), field);
    EXPECT_EQ(driver::findViews<Button>(window).size(), 1u);
    // tapText locates the button by its title and sends the tap, which fires the TouchUpInside
    // target once.
    EXPECT_TRUE(driver::tapText("进入"));
    EXPECT_EQ(taps, 1);
    // The point is in window coordinates. The panel spans y 300 to 400, so hit-testing lands on it
    // and its tap recognizer ends once.
    EXPECT_TRUE(driver::tapAt(window, {100, 350}));
    EXPECT_EQ(panelTaps, 1);
    EXPECT_TRUE(driver::typeText(field, "kx001"));
    EXPECT_EQ(field->text(), "kx001");
    button->setHidden(true);
    // A hidden button cannot be tapped, and tap reports that with false.
    EXPECT_FALSE(driver::tap(button));

    std::string screen = driver::outline();
    // Each outline line gives the class name, quoted text, "#" plus the accessibility identifier
    // and the frame as {{x, y}, {w, h}}. Nested views are indented under their superview.
    EXPECT_NE(screen.find("UIWindow {{0, 0}, {375, 812}}\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("    UILabel \"登录\" {{10, 60}, {200, 20}}\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("UITextField \"kx001\" #account"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("进入"), std::string::npos) << "hidden views are left out";
}

TEST(UiTesting, AnswersTheOlderAlertView) {
    ns::Clock::useManualClock();
    struct Listener : AlertViewDelegate {
        std::vector<std::string> calls;
        void alertView_clickedButtonAtIndex(AlertView& a, long i) override {
            calls.push_back("clicked " + std::to_string(i) + " " + a.textFieldAtIndex(0)->text());
        }
        void alertView_didDismissWithButtonIndex(AlertView&, long i) override {
            calls.push_back("dismissed " + std::to_string(i));
        }
    };
    auto listener = std::make_shared<Listener>();
    auto alert =
        std::make_shared<AlertView>("提示", "输入密码", listener, "取消", std::vector<std::string>{"确定"});
    // The secure style gives exactly one text field, so index 1 throws.
    alert->setAlertViewStyle(AlertViewStyle::SecureTextInput);
    EXPECT_THROW(alert->textFieldAtIndex(1), ns::Exception);
    alert->show();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_NE(driver::outline().find("UIAlertView \"提示 / 输入密码\""), std::string::npos);
    // answerAlert puts the texts into the alert's fields, then taps the named button. The other
    // button is index 1 because the cancel button is index 0, and the click is reported before the
    // dismissal.
    EXPECT_TRUE(driver::answerAlert("确定", {"secret"}));
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"clicked 1 secret", "dismissed 1"}));
    EXPECT_TRUE(AlertView::visibleAlertViews().empty());
}

TEST(UiNib, FactoriesBuildViewsAndScenes) {
    struct Owner : ViewController {
        using ViewController::ViewController;
        std::shared_ptr<Label> nameLabel;
    };
    // The factory receives the owner so it can fill the owner's outlets. It returns the top-level
    // views, and the first one becomes the owner's view.
    Nib::registerNib("LoginView", [](const std::shared_ptr<Responder>& owner) {
        auto root = std::make_shared<View>(Rect{0, 0, 300, 200});
        auto label = std::make_shared<Label>(Rect{0, 0, 100, 20});
        root->addSubview(label);
        if (auto o = std::dynamic_pointer_cast<Owner>(owner)) o->nameLabel = label;
        return std::vector<std::shared_ptr<View>>{root};
    });
    // A view controller built with a nib name loads its view from the factory registered under
    // that name.
    auto owner = std::make_shared<Owner>("LoginView");
    EXPECT_EQ(owner->view()->bounds().size, (Size{300, 200}));
    ASSERT_TRUE(owner->nameLabel);
    EXPECT_EQ(owner->nameLabel->superview(), owner->view());
    // An unregistered nib name yields no nib.
    EXPECT_FALSE(Nib::nibWithNibName("Nothing"));

    Storyboard::registerScene(
        "QVUserCenter", "QVSuWebVC", [] { return std::make_shared<ViewController>(); }, true);
    // A board exists once any scene is registered for its name. An unknown scene identifier
    // throws, and an unknown board name yields nothing.
    auto board = Storyboard::storyboardWithName("QVUserCenter");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("QVSuWebVC")->storyboardName(), "QVUserCenter");
    EXPECT_TRUE(board->instantiateInitialViewController());
    EXPECT_THROW(board->instantiateViewControllerWithIdentifier("Missing"), ns::Exception);
    EXPECT_FALSE(Storyboard::storyboardWithName("Other"));
}

TEST(UiImage, NamedImagesPickTheScreensScaleAndDataDecodes) {
    namespace fs = std::filesystem;
    // KX_HOME must name a writable directory, because the images are written under it for the
    // bundle.
    fs::path dir = fs::path(std::getenv("KX_HOME")) / "bundle";
    fs::create_directories(dir / "QVSDK.bundle");
    // A square PNG of that many pixels a side, written with libpng's simple writer.
    auto write = [&](const fs::path& path, int pixels) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(pixels);
        image.height = static_cast<png_uint_32>(pixels);
        image.format = PNG_FORMAT_RGBA;
        // Every byte is 0xFF, so each pixel is opaque white; pixels * pixels * 4 bytes covers four
        // RGBA channels for each pixel. A row stride of 0 lets libpng work out the rows itself.
        std::vector<unsigned char> rgba(static_cast<std::size_t>(pixels * pixels * 4), 0xFF);
        ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
    };
    write(dir / "QVSDK.bundle/close@2x.png", 2);
    write(dir / "QVSDK.bundle/close@3x.png", 3);
    write(dir / "load_bg@2x.png", 2);
    ns::Bundle::setMainBundlePath(dir.string());
    auto profile = dev::DeviceProfile::current();
    // With the screen at scale 3 the @3x file is chosen, and its size is in points: 3 pixels / 3 =
    // 1.
    profile.screenScale = 3;
    dev::DeviceProfile::setCurrent(profile);
    auto close = Image::imageNamed("QVSDK.bundle/close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->scale(), 3);
    EXPECT_EQ(close->size(), (Size{1, 1})) << "3 pixels at scale 3";
    auto bg = Image::imageNamed("load_bg");
    ASSERT_TRUE(bg);
    // Only an @2x file exists for this name, so scale 2 is used even though the screen is 3.
    EXPECT_EQ(bg->scale(), 2) << "the nearest scale when the screen's is missing";
    EXPECT_EQ(Image::imageNamed("load_bg"), bg) << "kept in the cache";
    EXPECT_FALSE(Image::imageNamed("missing"));
    // A name that climbs out of the bundle with ".." is refused.
    EXPECT_FALSE(Image::imageNamed("../etc/passwd"));
    EXPECT_FALSE(Image::imageWithContentsOfFile((dir / "nothing.png").string()));
    auto file = Image::imageWithContentsOfFile((dir / "load_bg@2x.png").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->scale(), 2);
    EXPECT_EQ(file->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate)->renderingMode(),
              ImageRenderingMode::AlwaysTemplate);
    EXPECT_FALSE(Image::imageWithData(ns::dataFromString("garbage")));
    // Restores the default bundle so later tests do not read these files.
    ns::Bundle::setMainBundlePath(std::nullopt);
}

TEST(UiGesture, PanStatesAndTheDelegatesRefusal) {
    ns::Clock::useManualClock();
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto board = std::make_shared<View>(Rect{0, 100, 375, 300});
    window->addSubview(board);
    struct Gate : GestureRecognizerDelegate {
        bool open = false;
        // The recognizer may begin only while open is true.
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return open; }
    };
    auto gate = std::make_shared<Gate>();
    std::vector<std::string> seen;
    auto panner = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        seen.push_back(std::to_string(static_cast<int>(g.state())) + ":" +
                       std::to_string(static_cast<int>(pan.translationInView(board.get()).y)));
    });
    panner->delegate = gate;
    board->addGestureRecognizer(panner);
    // The pan is split into two steps of 40 / 2 = 20 points. While the delegate refuses, no state
    // change reaches the handler.
    EXPECT_FALSE(driver::pan(board, {0, 40}, 2)) << "the delegate refuses to begin";
    EXPECT_TRUE(seen.empty());
    gate->open = true;
    EXPECT_TRUE(driver::pan(board, {0, 40}, 2));
    // Each entry is the state as its enum number, then the y translation: begin at 0, two changes
    // at 20 and 40, then the end at 40.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:0", "2:20", "2:40", "3:40"}));

    int presses = 0, swipes = 0;
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Began) ++presses;
    });
    auto swiper = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; });
    swiper->direction = SwipeGestureRecognizerDirectionLeft;
    board->addGestureRecognizer(press);
    board->addGestureRecognizer(swiper);
    EXPECT_TRUE(driver::longPress(board));
    // The swiper accepts only leftward swipes, so a rightward one is not recognized.
    EXPECT_FALSE(driver::swipe(board, SwipeGestureRecognizerDirectionRight));
    EXPECT_TRUE(driver::swipe(board, SwipeGestureRecognizerDirectionLeft));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(swipes, 1);
}

TEST(UiApplication, RefusedOpensKeepTheAppActiveAndComingBackIsToldOnce) {
    auto& app = Application::sharedApplication();
    app.clearOpenURLRecords();
    auto delegate = std::make_shared<Delegate>();
    app.delegate = delegate;
    ns::URL unknown = *ns::URL::URLWithString("nothing://x");
    ns::URL web = *ns::URL::URLWithString("https://example.com/help");
    // A URL whose scheme has no registered application is refused at once and leaves no life-cycle
    // trace.
    EXPECT_FALSE(app.openURL(unknown)) << "no application has the scheme";
    bool universal = true;
    // With universal links only, a web address must be claimed by an application. None is, so the
    // completion gets false and the app stays active.
    app.openURL(web, ns::Dictionary{{ApplicationOpenURLOptionUniversalLinksOnly, true}},
                [&](bool ok) { universal = ok; });
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(universal) << "no application claims the link";
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    app.returnToForeground();
    // Refused opens never left the foreground, so returning to it calls nothing on the delegate.
    EXPECT_TRUE(delegate->calls.empty());

    EXPECT_TRUE(app.openURLFromApplication(*ns::URL::URLWithString("kxgame://back")));
    // An incoming URL while already active produces only the open callback, and an empty source
    // application.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"open kxgame://back from "})) << "already active";

    delegate->calls.clear();
    // The first web open sends the app to the background. The second, opened while already there,
    // adds no further calls.
    EXPECT_TRUE(app.openURL(web));
    EXPECT_TRUE(app.openURL(web));
    app.returnToForeground();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"resign", "background", "foreground", "active"}))
        << "the second address opened from the background";
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    // Four records in order: the unknown scheme, the universal-only link, then the two web opens.
    // The first two were not opened.
    ASSERT_EQ(driver::openURLRecords().size(), 4u);
    EXPECT_FALSE(driver::openURLRecords()[0].opened);
    EXPECT_FALSE(driver::openURLRecords()[1].opened);
    app.delegate.reset();
    app.clearOpenURLRecords();
}

TEST(UiApplication, ExpiringTasksSkipsOnesEndedMeanwhileAndOnesWithoutAHandler) {
    auto& app = Application::sharedApplication();
    int expired = 0;
    BackgroundTaskIdentifier second = BackgroundTaskInvalid;
    // The first handler ends the second task before its turn, so the second handler, which would
    // add 100, is skipped.
    const BackgroundTaskIdentifier first = app.beginBackgroundTask([&] {
        ++expired;
        app.endBackgroundTask(second);
    });
    second = app.beginBackgroundTask([&] { expired += 100; });
    // A task with no handler is still ended on expiry, so no active task remains.
    app.beginBackgroundTask("no handler", nullptr);
    // Identifiers are handed out in increasing order.
    EXPECT_LT(first, second);
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    EXPECT_TRUE(app.activeBackgroundTasks().empty());
}

TEST(UiTesting, TapsAndTypingRefuseWhatAPersonCouldNotDo) {
    ns::Clock::useManualClock();
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    int actions = 0;
    auto button = std::make_shared<Button>(Rect{10, 10, 100, 40});
    button->addTarget([&](Control&) { ++actions; }, ControlEventTouchUpInside);
    button->setEnabled(false);
    auto inert = std::make_shared<View>(Rect{10, 60, 100, 40});
    inert->userInteractionEnabled = false;
    inert->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++actions; }));
    auto panel = std::make_shared<View>(Rect{10, 110, 100, 40});
    auto off = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++actions; });
    off->enabled = false;
    panel->addGestureRecognizer(off);
    auto pressOff = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer&) { ++actions; });
    pressOff->enabled = false;
    panel->addGestureRecognizer(pressOff);
    int panned = 0;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer&) { ++panned; });
    panel->addGestureRecognizer(pan);
    int presses = 0;
    window->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Began) ++presses;
    }));
    // Takes the first-responder status without being a text input.
    struct Focusable : View {
        using View::View;
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto focusable = std::make_shared<Focusable>(Rect{10, 160, 100, 20});
    for (const auto& v : std::vector<std::shared_ptr<View>>{button, inert, panel, focusable})
        window->addSubview(v);

    // A disabled control refuses the tap and its target does not run.
    EXPECT_FALSE(driver::tap(button));
    // With userInteractionEnabled false, the view and its recognizer are not offered the touch.
    EXPECT_FALSE(driver::tap(inert));
    // With no window, there is nothing to hit-test.
    EXPECT_FALSE(driver::tapAt(nullptr, {20, 20}));
    EXPECT_TRUE(driver::tap(panel)) << "the touch goes up the chain";
    // The panel's own long press is disabled, so the window's enabled recognizer handles it and
    // counts one press.
    EXPECT_TRUE(driver::longPress(panel)) << "the enabled one around it";
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(driver::typeText(focusable, "x")) << "not a text input";
    // Driving the recognizer directly: a change before a beginning is refused and the state stays
    // Possible.
    EXPECT_FALSE(pan->recognize(GestureRecognizerState::Changed, {20, 120})) << "a change before a beginning";
    EXPECT_EQ(pan->state(), GestureRecognizerState::Possible);
    EXPECT_TRUE(pan->recognize(GestureRecognizerState::Began, {20, 120}));
    pan->enabled = false;
    // Disabling mid-gesture refuses the next change, keeps the state at Began and leaves the
    // handler at its single call.
    EXPECT_FALSE(pan->recognize(GestureRecognizerState::Changed, {20, 130})) << "disabled on the way";
    EXPECT_EQ(pan->state(), GestureRecognizerState::Began);
    EXPECT_EQ(panned, 1);
    auto loose = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++actions; });
    // A recognizer that is not attached to any view refuses to recognize.
    EXPECT_FALSE(loose->recognize(GestureRecognizerState::Ended, {20, 20})) << "on no view";
    // None of the disabled or refused recognizers or controls ran their actions.
    EXPECT_EQ(actions, 0);
    // Restores the normal clock for later tests.
    testkit::endManualClock();
}

TEST(UiTesting, AnswersAlertsGivenMoreTextsThanFields) {
    ns::Clock::useManualClock();
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    auto alert = AlertController::alertControllerWithTitle("提示", "请输入", AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler();
    std::string answer;
    alert->addAction(AlertAction::actionWithTitle(
        "确定", AlertActionStyle::Default, [&](AlertAction&) { answer = alert->textFields()[0]->text(); }));
    root->presentViewController(alert, false);
    // Waits out the presentation transition so the alert is on screen before the driver looks for
    // it.
    driver::settle(TransitionDuration);
    // Texts beyond the alert's one field are ignored, and the first text goes to the first field.
    EXPECT_TRUE(driver::answerAlert("确定", {"kx", "extra"}));
    EXPECT_EQ(answer, "kx");

    struct Listener : AlertViewDelegate {
        long clicked = -1;
        void alertView_clickedButtonAtIndex(AlertView&, long i) override { clicked = i; }
    };
    auto listener = std::make_shared<Listener>();
    auto plain =
        std::make_shared<AlertView>("提示", "确认", listener, "取消", std::vector<std::string>{"好"});
    plain->show();
    // Given texts are ignored when the alert has no field, and the button is still tapped.
    EXPECT_TRUE(driver::answerAlert("好", {"ignored"})) << "a plain alert has no field";
    EXPECT_EQ(listener->clicked, 1);
    testkit::endManualClock();
}
