#include "widgets/refresh/NSBundle_QVRefresh.h"

#include <optional>

#include "channel/util/NSString_URLEncode.h"
#include "platform/storage/Locale.h"

namespace NSBundle_QVRefresh {
namespace {

// The language folder of the refresh bundle for the user's first preferred language.
std::string languageName() {
    auto languages = ns::Locale::preferredLanguages();
    std::string language = languages.empty() ? "en" : languages.front();
    if (language.starts_with("en")) return "en";
    if (language.starts_with("zh")) return language.find("Hans") != std::string::npos ? "zh-Hans" : "zh-Hant";
    return "en";
}

std::shared_ptr<ns::Bundle> languageBundle() {
    static const std::shared_ptr<ns::Bundle> bundle = []() -> std::shared_ptr<ns::Bundle> {
        auto refresh = QV_refreshBundle();
        if (!refresh) return nullptr;
        auto path = refresh->pathForResource(languageName(), "lproj");
        return path ? ns::Bundle::bundleWithPath(*path) : nullptr;
    }();
    return bundle;
}

}  // namespace

std::shared_ptr<ns::Bundle> QV_refreshBundle() {
    static std::shared_ptr<ns::Bundle> bundle;
    if (!bundle) {
        // The widgets live in the application's own bundle here.
        auto path =
            ns::Bundle::main()->pathForResource(NSString_URLEncode::getImagePath("QVRefresh"), "bundle");
        if (path) bundle = ns::Bundle::bundleWithPath(*path);
    }
    return bundle;
}

std::shared_ptr<ui::Image> QV_arrowImage() {
    static std::shared_ptr<ui::Image> arrow;
    if (!arrow) {
        auto bundle = QV_refreshBundle();
        auto path = bundle ? bundle->pathForResource("arrow@2x", "png") : std::nullopt;
        if (auto image = path ? ui::Image::imageWithContentsOfFile(*path) : nullptr)
            arrow = image->imageWithRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
    }
    return arrow;
}

std::string QV_localizedStringForKey(std::string_view key) {
    return QV_localizedStringForKey(key, {});
}

std::string QV_localizedStringForKey(std::string_view key, std::string_view value) {
    std::string text;
    if (auto bundle = languageBundle()) text = bundle->localizedStringForKey(key, value);
    return ns::Bundle::main()->localizedStringForKey(key, text);
}

}  // namespace NSBundle_QVRefresh
