/*
 * Registers the review's fields and its Id-to-"id" key mapping with the runtime, and computes the
 * reply header height lazily.
 */
#include "usercenter/reviews/QVPingModel.h"

#include "channel/util/NSString_URLEncode.h"
#include "platform/runtime/Registration.h"
#include "platform/ui/Screen.h"

RT_PROPERTIES(QVPingModel, full_name, content, createtime, plpic, avatar, number_reply, good, isgood, level,
              goldcoin, Id, vippic, paypic)
RT_OPERATIONS(QVPingModel, mm_replacedKeyFromPropertyName)

double QVPingModel::headH() {
    // Zero marks the height as not yet computed.
    if (headH_ == 0) {
        const double width = ui::Screen::mainScreen().bounds().size.width - 32;
        headH_ = NSString_URLEncode::getHeightWithText(content, width, 13) + 147.5;
    }
    return headH_;
}
