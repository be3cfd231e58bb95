/*
 * Maps four screen class names to factories for QVSuStoryboard. Two of the factories copy values
 * from the options into the new screen.
 */
#include "usercenter/records/QVSuRecordScreens.h"

#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/messages/QVSuOrderVC.h"
#include "usercenter/messages/QVUserMsgVC.h"
#include "usercenter/records/QVSuBillVC.h"
#include "usercenter/records/QVSuMyCouponVC.h"

namespace QVSuRecordScreens {

void registerAll() {
    using QVSuStoryboard::ScreenOptions;
    QVSuStoryboard::registerScreen("QVSuMyCouponVC",
                                   [](const ScreenOptions&) { return std::make_shared<QVSuMyCouponVC>(); });
    QVSuStoryboard::registerScreen("QVSuBillVC", [](const ScreenOptions& options) {
        auto screen = std::make_shared<QVSuBillVC>();
        // Both flags are read as booleans from the options' properties.
        screen->isPtb = options.properties["isPtb"].boolValue();
        screen->isStars = options.properties["isStars"].boolValue();
        return screen;
    });
    QVSuStoryboard::registerScreen("QVUserMsgVC", [](const ScreenOptions& options) {
        auto screen = std::make_shared<QVUserMsgVC>();
        // The opener's refresh callback is handed to the message screen as given.
        screen->refreshBlock = options.refreshBlock;
        return screen;
    });
    QVSuStoryboard::registerScreen("QVSuOrderVC",
                                   [](const ScreenOptions&) { return std::make_shared<QVSuOrderVC>(); });
}

}  // namespace QVSuRecordScreens
