/*
 * Builds the token-exchange model from a server reply and turns it back into the four-key
 * dictionary and JSON text that ASSStorageAccesser seals. The key names here must match the ones
 * loadStorageModelFromKeychain reads.
 */
#include "paysupport/security/ASSStorageModel.h"

#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSJsonWrapper.h"

namespace {

// A reply member as it comes: texts are kept, other kinds by their description, absent stays unset.
std::optional<std::string> member(const ns::Value& response, const char* key) {
    const ns::Value& value = response[key];
    if (value.isNilOrNull()) return std::nullopt;
    // A numeric member, for example a time given as a number, is kept as its description text, so
    // every field holds text.
    return value.isString() ? value.string() : value.description();
}

}  // namespace

ASSStorageModel ASSStorageModel::storageModelWithResponse(const ns::Value& response,
                                                          const std::string& hash) {
    ASSStorageModel model;
    model.apdid = member(response, "apdid");
    model.timeStamp = member(response, "time");
    model.localToken = member(response, "token");
    // The hash comes from the caller, not from the reply.
    model.staticInfoHash = hash;
    return model;
}

ns::Dictionary ASSStorageModel::dictionaryDescription() const {
    return {{"apdid", ASSCommonUtils::getValueFromProperty(apdid)},
            {"statichash", ASSCommonUtils::getValueFromProperty(staticInfoHash)},
            {"token", ASSCommonUtils::getValueFromProperty(localToken)},
            {"time", ASSCommonUtils::getValueFromProperty(timeStamp)}};
}

std::optional<std::string> ASSStorageModel::jsonDescription() const {
    return ASSJsonWrapper::convertToJsonStringWithDictionary(ns::Value(dictionaryDescription()));
}
