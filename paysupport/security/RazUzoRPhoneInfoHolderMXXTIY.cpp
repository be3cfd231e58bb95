#include "paysupport/security/RazUzoRPhoneInfoHolderMXXTIY.h"

RazUzoRPhoneInfoHolderMXXTIY& RazUzoRPhoneInfoHolderMXXTIY::sharedInstance() {
    static RazUzoRPhoneInfoHolderMXXTIY* holder = new RazUzoRPhoneInfoHolderMXXTIY();  // never released
    return *holder;
}

std::optional<std::string> RazUzoRPhoneInfoHolderMXXTIY::currentRadioAccessTechnology() const {
    return dev::DeviceProfile::current().radioAccessTechnology;
}

std::optional<dev::Carrier> RazUzoRPhoneInfoHolderMXXTIY::subscriberCellularProvider() const {
    return dev::DeviceProfile::current().carrier;
}
