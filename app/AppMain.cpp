#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "app/ViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"

int AppMain(int argc, char* argv[]) {
    // The interface description the bundle's Info.plist names ("UIMainStoryboardFile" = "Main").
    ui::Storyboard::registerScene(
        "Main", "ViewController", [] { return std::make_shared<ViewController>(); }, true);
    ui::Application::registerDelegateClass("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
    return ui::ApplicationMain(argc, argv, "", "AppDelegate");
}
