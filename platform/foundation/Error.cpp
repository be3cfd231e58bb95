/*
 * Formats errors in the platform's way and builds the CocoaErrorDomain errors for files and data.
 * localizedDescription prefers the stored description and otherwise composes one from domain and
 * code. description puts that text into the one-line form. cocoaError picks a sentence by code and
 * fills the user info.
 */
#include "platform/foundation/Error.h"

namespace ns {

std::string Error::localizedDescription() const {
    // With no string under the key, domain "X" and code 4 give "The operation couldn’t be
    // completed. (X error 4.)".
    const Value& d = userInfo[LocalizedDescriptionKey];
    if (d.isString()) return d.string();
    return "The operation couldn’t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

std::optional<Error> Error::underlyingError() const {
    // Only errors stored through errorValue, as an ErrorObject, are found; any other value yields
    // nothing.
    if (auto held = userInfo[UnderlyingErrorKey].objectAs<ErrorObject>()) return held->error;
    return std::nullopt;
}

std::string Error::description() const {
    std::string out =
        "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription() + "\"";
    // The platform's one-line form: UserInfo={key=value, key=value}.
    if (!userInfo.empty()) {
        out += " UserInfo={";
        bool first = true;
        for (const auto& [key, value] : userInfo) {
            if (!first) out += ", ";
            first = false;
            out += key + "=" + value.description();
        }
        out += "}";
    }
    return out;
}

Value errorValue(Error error) {
    return Value(std::make_shared<ErrorObject>(std::move(error)));
}

Error cocoaError(long code, std::string debugDescription, std::string path) {
    // When there is no '/', npos + 1 wraps to 0 and the whole path is kept; "/a/b.txt" gives
    // "b.txt".
    std::string file = path.substr(path.find_last_of('/') + 1);
    std::string text;
    switch (code) {
        case FileReadNoSuchFileError:
            text = "The file “" + file + "” couldn’t be opened because there is no such file.";
            break;
        case FileReadUnknownError:
            text = "The file “" + file + "” couldn’t be opened.";
            break;
        case FileWriteUnknownError:
            text = "The file “" + file + "” couldn’t be saved.";
            break;
        case PropertyListReadCorruptError:
        case CoderReadCorruptError:
            text = "The data couldn’t be read because it isn’t in the correct format.";
            break;
        case PropertyListWriteInvalidError:
        case CoderInvalidValueError:
            text = "The data couldn’t be written because it isn’t in the correct format.";
            break;
        // Other codes get no description key, so localizedDescription falls back to the generic
        // sentence.
        default:
            break;
    }
    Dictionary info;
    // Empty parts are left out of the user info rather than stored as empty strings.
    if (!text.empty()) info.set(LocalizedDescriptionKey, text);
    if (!debugDescription.empty()) info.set(DebugDescriptionErrorKey, std::move(debugDescription));
    if (!path.empty()) info.set(FilePathErrorKey, std::move(path));
    return Error(CocoaErrorDomain, code, std::move(info));
}

}  // namespace ns
