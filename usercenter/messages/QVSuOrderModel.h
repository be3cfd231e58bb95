// QVSuOrderModel: a game that can be booked ahead of release, as the booking lists send it.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/runtime/Registration.h"

struct QVSuOrderModel : ns::Object {
    ns::Value gid;  // "id"
    std::string pic1;
    std::string welfare;
    std::string booking;
    std::string box_discount;
    ns::Value downloadnum;
    std::string gamesize;
    std::string gamename;
    std::vector<std::string> fuli;  // welfare labels, up to three shown

    static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"gid", "id"}}; }
};
RT_PROPERTIES(QVSuOrderModel, gid, pic1, welfare, booking, box_discount, downloadnum, gamesize, gamename,
              fuli)
RT_OPERATIONS(QVSuOrderModel, mm_replacedKeyFromPropertyName)
