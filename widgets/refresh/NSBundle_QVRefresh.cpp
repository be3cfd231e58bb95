/*
 * Finds the refresh resource bundle, its arrow image and its localized texts. The bundle and the
 * arrow are kept in function statics once found; a missing one is looked up again on the next
 * call. The language bundle is kept under a mutex and can be forgotten by `ScopedLanguageReset`. A
 * text lookup asks the language bundle first, then passes that result as the main bundle's
 * default.
 */
#include "widgets/refresh/NSBundle_QVRefresh.h"

#include <mutex>
#include <optional>

#include "channel/util/NSString_URLEncode.h"
#include "platform/storage/Locale.h"

namespace NSBundle_QVRefresh {
namespace {

// The language folder of the refresh bundle for the user's first preferred language.
std::string languageName() {
    auto languages = ns::Locale::preferredLanguages();
    // An empty preference list falls back to "en".
    std::string language = languages.empty() ? "en" : languages.front();
    if (language.starts_with("en")) return "en";
    // For example "zh-Hans-CN" gives "zh-Hans", while "zh-HK" or "zh-Hant-TW" give "zh-Hant"; any
    // other language gives "en".
    if (language.starts_with("zh")) return language.find("Hans") != std::string::npos ? "zh-Hans" : "zh-Hant";
    return "en";
}

// The language bundle is chosen once, at the first text asked for; a language reset forgets it.
struct LanguageCache {
    std::mutex mutex;
    // An empty optional means "not yet looked up", while a held `nullptr` means "looked up and
    // missing", so a missing folder is not searched again on each call.
    std::optional<std::shared_ptr<ns::Bundle>> bundle;
};

LanguageCache& languageCache() {
    static LanguageCache cache;
    return cache;
}

std::shared_ptr<ns::Bundle> languageBundle() {
    LanguageCache& cache = languageCache();
    std::lock_guard lock(cache.mutex);
    if (!cache.bundle) {
        auto refresh = QV_refreshBundle();
        // With no refresh bundle, or no matching .lproj folder, a `nullptr` is stored.
        auto path = refresh ? refresh->pathForResource(languageName(), "lproj") : std::nullopt;
        cache.bundle = path ? ns::Bundle::bundleWithPath(*path) : nullptr;
    }
    return *cache.bundle;
}

void forgetLanguage() {
    LanguageCache& cache = languageCache();
    std::lock_guard lock(cache.mutex);
    cache.bundle.reset();
}

}  // namespace

ScopedLanguageReset::ScopedLanguageReset() {
    forgetLanguage();
}
ScopedLanguageReset::~ScopedLanguageReset() {
    forgetLanguage();
}

std::shared_ptr<ns::Bundle> QV_refreshBundle() {
    static std::shared_ptr<ns::Bundle> bundle;
    if (!bundle) {
        // The widgets live in the application's own bundle here.
        auto path =
            ns::Bundle::main()->pathForResource(NSString_URLEncode::getImagePath("QVRefresh"), "bundle");
        // The static stays empty when the path is missing, so the next call searches again.
        if (path) bundle = ns::Bundle::bundleWithPath(*path);
    }
    return bundle;
}

std::shared_ptr<ui::Image> QV_arrowImage() {
    static std::shared_ptr<ui::Image> arrow;
    if (!arrow) {
        auto bundle = QV_refreshBundle();
        auto path = bundle ? bundle->pathForResource("arrow@2x", "png") : std::nullopt;
        // Template rendering lets the image take the tint colour of the view showing it.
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
    // Without a language bundle the text stays empty and the main bundle gets an empty default.
    if (auto bundle = languageBundle()) text = bundle->localizedStringForKey(key, value);
    return ns::Bundle::main()->localizedStringForKey(key, text);
}

}  // namespace NSBundle_QVRefresh
