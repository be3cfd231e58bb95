/*
 * Returns the process-wide holder, created on first use and never destroyed. Its two getters read
 * fresh values from the current device profile on every call instead of caching them.
 */
#include "paysupport/security/RazUzoRPhoneInfoHolderMXXTIY.h"

#include "platform/base/NoDestructor.h"

RazUzoRPhoneInfoHolderMXXTIY& RazUzoRPhoneInfoHolderMXXTIY::sharedInstance() {
    static kx::NoDestructor<RazUzoRPhoneInfoHolderMXXTIY> holder;  // never released
    return *holder;
}

std::optional<std::string> RazUzoRPhoneInfoHolderMXXTIY::currentRadioAccessTechnology() const {
    return dev::DeviceProfile::current().radioAccessTechnology;
}

std::optional<dev::Carrier> RazUzoRPhoneInfoHolderMXXTIY::subscriberCellularProvider() const {
    return dev::DeviceProfile::current().carrier;
}
