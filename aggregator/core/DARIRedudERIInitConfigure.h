// DARIRedudERIInitConfigure: the product code and key the game hands the aggregator at start-up.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

class DARIRedudERIInitConfigure : public ns::Object {
public:
    std::string productCode;
    // Also keys the request cipher and the request signature; never logged.
    std::string productKey;
};
