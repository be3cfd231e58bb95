// RazUzoRPhoneInfoHolderMXXTIY: the process's one telephony object: the current radio access
// technology and the subscriber's cellular provider.
#pragma once

#include <optional>
#include <string>

#include "platform/base/NoDestructor.h"
#include "platform/device/DeviceProfile.h"

class RazUzoRPhoneInfoHolderMXXTIY {
public:
    static RazUzoRPhoneInfoHolderMXXTIY& sharedInstance();

    std::optional<std::string> currentRadioAccessTechnology() const;
    std::optional<dev::Carrier> subscriberCellularProvider() const;

private:
    friend class kx::NoDestructor<RazUzoRPhoneInfoHolderMXXTIY>;  // the process-wide instance
    RazUzoRPhoneInfoHolderMXXTIY() = default;
};
