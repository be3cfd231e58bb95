// QVPingModel: a review of the game or a reply to one, as the review lists give it.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

struct QVPingModel : ns::Object {
    std::string full_name;  // the author's display name
    std::string content;
    std::string createtime;  // as sent
    std::string plpic;
    std::string avatar;
    ns::Value number_reply;
    ns::Value good;      // like count
    ns::Value isgood;    // 1 once the player liked it
    ns::Value level;     // the author's title level; 1 and above shows the reward badge
    ns::Value goldcoin;  // coins of the reward badge
    ns::Value Id;        // "id"
    std::string vippic;  // the VIP badge's address; empty for none
    ns::Value paypic;    // the payment badge: "pic" holds its address; empty for none
    double headH_ = 0;

    // The reply screen's header height: the text's height at the screen width - 32 in the 13-pt
    // font, plus 147.5; computed once.
    double headH();

    static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"Id", "id"}}; }
};
