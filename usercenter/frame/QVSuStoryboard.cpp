/*
 * Keeps two registries for the user centre's screens. Storyboard scenes are registered with the
 * platform storyboard once, on the first call to storyboard(), and are then instantiated by
 * identifier. Screens made by class name live in a process-wide map. The first registerScreen or
 * makeScreen call loads the record screens before doing anything else, so any later registration
 * under the same name replaces theirs.
 */
#include "usercenter/frame/QVSuStoryboard.h"

#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "usercenter/accounts/QVSuSubNameVC.h"
#include "usercenter/coupons/QVSuCouponVC.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/home/QVSuUserVC.h"
#include "usercenter/records/QVSuRecordScreens.h"
#include "usercenter/welfare/QVGiftVC.h"
#include "usercenter/welfare/QVServerVC.h"
#include "usercenter/welfare/QVWelfareVC.h"

namespace QVSuStoryboard {
namespace {

// A function-local static, so the map exists before the first registration whatever the order of
// static initialisation.
std::map<std::string, ScreenFactory>& screens() {
    static std::map<std::string, ScreenFactory> table;
    return table;
}

void registerScenes() {
    ui::Storyboard::registerScene(kName, "QVSuUserVC", [] { return std::make_shared<QVSuUserVC>(); });
    ui::Storyboard::registerScene(kName, "QVSuWebVC", [] { return std::make_shared<QVSuWebVC>(); });
    ui::Storyboard::registerScene(kName, "QVSuCouponVC", [] { return std::make_shared<QVSuCouponVC>(); });
    ui::Storyboard::registerScene(kName, "QVSuSubNameVC", [] { return std::make_shared<QVSuSubNameVC>(); });
    ui::Storyboard::registerScene(kName, "QVWelfareVC", [] { return std::make_shared<QVWelfareVC>(); });
    ui::Storyboard::registerScene(kName, "QVGiftVC", [] { return std::make_shared<QVGiftVC>(); });
    ui::Storyboard::registerScene(kName, "QVServerVC", [] { return std::make_shared<QVServerVC>(); });
}

// The screens the centre's own parts register by class name, in before any other registration so
// that one made later (a test's or an embedder's) takes their place.
void registerOwnScreens() {
    static bool done = false;  // main thread only
    if (done) return;
    // done is set before registerAll runs, so a registerScreen call made from inside it does not
    // start this registration again.
    done = true;
    QVSuRecordScreens::registerAll();
}

}  // namespace

std::shared_ptr<ui::Storyboard> storyboard() {
    static std::once_flag once;
    // call_once registers the scenes exactly once, even when several threads ask at the same time;
    // every call then looks the storyboard up by name.
    std::call_once(once, registerScenes);
    return ui::Storyboard::storyboardWithName(kName);
}

std::shared_ptr<ui::ViewController> instantiate(const std::string& identifier) {
    return storyboard()->instantiateViewControllerWithIdentifier(identifier);
}

void registerScreen(const std::string& className, ScreenFactory factory) {
    registerOwnScreens();
    screens()[className] = std::move(factory);
}

std::shared_ptr<ui::ViewController> makeScreen(const std::string& className, const ScreenOptions& options) {
    registerOwnScreens();
    auto found = screens().find(className);
    // An entry holding an empty factory counts as missing, so registering an empty function under
    // a name hides that screen.
    if (found == screens().end() || !found->second) {
        ns::Log("QVSuStoryboard: no screen " + className + " in this build");
        return nullptr;
    }
    return found->second(options);
}

}  // namespace QVSuStoryboard
