#include "app/AppMain.h"

#include "aggregator/core/AggregatorLoad.h"
#include "app/AppDelegate.h"
#include "app/ViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"

int AppMain(int argc, char* argv[]) {
    // The aggregator's own start-up runs before the loop, as the platform runs class initialisers:
    // the build's channel adapter and server client (unless others were installed first), the
    // notification bridge, the plug-ins and the network watch that starts the aggregator.
    loadAggregator();
    // The interface description the bundle's Info.plist names ("UIMainStoryboardFile" = "Main").
    ui::Storyboard::registerScene(
        "Main", "ViewController", [] { return std::make_shared<ViewController>(); }, true);
    ui::Application::registerDelegateClass("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
    return ui::ApplicationMain(argc, argv, "", "AppDelegate");
}
