/*
 * Maps path extensions to MIME types: matching ignores case and a leading dot, and an unknown or
 * empty extension gives application/octet-stream.
 */
#include "platform/storage/MimeType.h"

#include <gtest/gtest.h>

namespace ns {
namespace {

TEST(MimeType, KnownExtensionsAndTheFallback) {
    const std::pair<const char*, const char*> cases[] = {
        {"png", "image/png"},
        {"JPG", "image/jpeg"},
        {".json", "application/json"},
        {"txt", "text/plain"},
        {"html", "text/html"},
        {"zip", "application/zip"},
        {"xyz", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(MIMETypeForPathExtension(extension), type) << extension;
}

}  // namespace
}  // namespace ns
