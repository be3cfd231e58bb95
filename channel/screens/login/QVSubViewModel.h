// QVSubViewModel: one game sub-account of the signed-in platform account, as the sub-account lists
// of the server give it. The game is told the sub-account's user name, sign and login time.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"

struct QVSubViewModel {
    long long xiaohao_id = 0;  // from "id"
    std::string nickname;
    std::string username;
    std::string sign;
    std::string login_time;
    std::string lasttime;  // true when this sub-account was the one used last

    // Property name -> reply key where they differ.
    static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"xiaohao_id", "id"}}; }
    // One model per dictionary of a reply's list, through the model mapping; none for no list.
    static std::vector<QVSubViewModel> modelsWithArray(const ns::Value& rows);
};
