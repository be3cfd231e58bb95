/*
 * Keeps named script-message handlers in a vector, in the order they were added. Names must be
 * unique: adding a name twice throws. Lookups and removals compare names exactly and scan the list
 * in order.
 */
#include "platform/webkit/UserContentController.h"

#include <algorithm>

#include "platform/foundation/Error.h"

namespace wk {

void UserContentController::addScriptMessageHandler(const std::shared_ptr<ScriptMessageHandler>& handler,
                                                    const std::string& name) {
    // A null handler is ignored, and no name is registered for it.
    if (!handler) return;
    if (handlerForName(name))
        throw ns::Exception(
            ns::InvalidArgumentException,
            "Attempt to add script message handler with name '" + name + "' when one already exists.");
    handlers_.emplace_back(name, handler);
}

void UserContentController::removeScriptMessageHandlerForName(const std::string& name) {
    // A name that was never added leaves the list unchanged.
    std::erase_if(handlers_, [&](const auto& entry) { return entry.first == name; });
}

std::vector<std::string> UserContentController::scriptMessageHandlerNames() const {
    std::vector<std::string> names;
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
}

std::shared_ptr<ScriptMessageHandler> UserContentController::handlerForName(const std::string& name) const {
    for (const auto& entry : handlers_)
        if (entry.first == name) return entry.second;
    return nullptr;
}

}  // namespace wk
