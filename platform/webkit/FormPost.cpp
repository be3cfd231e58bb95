#include "platform/webkit/FormPost.h"

#include "platform/text/HTML.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Strings.h"

namespace wk::detail {

namespace {

std::optional<std::string> decodedFormText(std::string text) {
    for (char& c : text)
        if (c == '+') c = ' ';
    return ns::str::removingPercentEncoding(text);
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> formFields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const std::string& part : ns::str::componentsSeparatedBy(body, "&")) {
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        auto name = decodedFormText(part.substr(0, eq));
        auto value = decodedFormText(eq == std::string::npos ? std::string() : part.substr(eq + 1));
        // A form drops a field without a name; such a body is not one a form can send.
        if (!name || !value || name->empty()) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

std::optional<std::string> formPostDocument(const ns::URLRequest& request) {
    if (!request.URL() || request.HTTPMethod() != "POST" || request.HTTPBodyStream()) return std::nullopt;
    const std::string type = ns::str::lowercase(request.valueForHTTPHeaderField("Content-Type").value_or(""));
    const bool formType = type.empty() || type == "application/x-www-form-urlencoded" ||
                          type.starts_with("application/x-www-form-urlencoded;");
    if (!formType) return std::nullopt;
    const ns::Data body = request.HTTPBody().value_or(ns::Data());
    auto fields = formFields(std::string(body.begin(), body.end()));
    if (!fields) return std::nullopt;

    std::string document =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
        "<form method=\"post\" enctype=\"application/x-www-form-urlencoded\" accept-charset=\"utf-8\" "
        "action=\"" +
        ns::str::escapingHTML(request.URL()->absoluteString()) + "\">";
    for (const auto& [name, value] : *fields)
        document += "<input type=\"hidden\" name=\"" + ns::str::escapingHTML(name) + "\" value=\"" +
                    ns::str::escapingHTML(value) + "\">";
    // Sent while the document still loads, so that the page it brings takes the document's place in
    // the history instead of following it.
    document += "</form><script>document.forms[0].submit();</script></body></html>";
    return document;
}

}  // namespace wk::detail
