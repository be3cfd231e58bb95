// QVSuSubNameModel: one sub-account of the player's account with its game role, as the server lists it.
#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/Registration.h"

struct QVSuSubNameModel : ns::Object {
    std::string rolename;
    std::string zonename;
    std::string rolelevel;
    std::string lasttime;  // the last one used when its boolValue is YES
    std::string nickname;
    std::string username;  // the sub-account's own account name
    bool isShow = false;   // expanded to show the role; kept in memory only

    bool isLast() const { return ns::number::boolFromString(lasttime); }
};
RT_PROPERTIES(QVSuSubNameModel, rolename, zonename, rolelevel, lasttime, nickname, username)
