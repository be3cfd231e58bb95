// NSBundle(QVRefresh): the refresh widgets' resource bundle, its arrow image and its texts in the
// user's language (the application's own localizations take precedence).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/storage/Bundle.h"
#include "platform/ui/Image.h"

namespace NSBundle_QVRefresh {

// "QVRefresh.bundle" inside the SDK bundle (or the main bundle); none when missing. Kept once found.
std::shared_ptr<ns::Bundle> QV_refreshBundle();
// "arrow@2x.png" of the refresh bundle as a template image; none when missing. Kept once read.
std::shared_ptr<ui::Image> QV_arrowImage();
std::string QV_localizedStringForKey(std::string_view key);
std::string QV_localizedStringForKey(std::string_view key, std::string_view value);

// The texts' language is read once, at the first text asked for, and kept. While one of these lives
// (and after it ends) the next text reads the preferred language again: for a test that changes it.
class ScopedLanguageReset {
public:
    ScopedLanguageReset();
    ~ScopedLanguageReset();
    ScopedLanguageReset(const ScopedLanguageReset&) = delete;
    ScopedLanguageReset& operator=(const ScopedLanguageReset&) = delete;
};

}  // namespace NSBundle_QVRefresh
