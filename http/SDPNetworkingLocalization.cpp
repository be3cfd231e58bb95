/*
 * Localizes English text through the main bundle's SDPNetworking table, returning it unchanged
 * when there is no bundle.
 */
#include "http/SDPNetworkingLocalization.h"

#include "platform/storage/Bundle.h"

std::string SDPNetworkingLocalizedString(std::string_view english) {
    auto bundle = ns::Bundle::main();
    if (!bundle) return std::string(english);
    return bundle->localizedStringForKey(english, english, "SDPNetworking");
}
