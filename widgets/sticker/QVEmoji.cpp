#include "widgets/sticker/QVEmoji.h"

#include <cstdio>

#include "platform/base/NoDestructor.h"
#include "platform/text/Encodings.h"

std::string NSString_emoji::emojiImage(std::string_view self) {
    // A stored form that fails to convert gives an empty string.
    return ns::str::fromNonLossyASCII(self).value_or("");
}

std::string NSString_emoji::emojiText(std::string_view self) {
    return ns::str::toNonLossyASCII(self);
}

QVStickerDataManager& QVStickerDataManager::sharedInstance() {
    static kx::NoDestructor<QVStickerDataManager> instance;  // lives until the process ends
    return *instance;
}

QVStickerDataManager::QVStickerDataManager() {
    for (const auto& stored : dataSource())
        allEmojis_.push_back(QVEmoji{NSString_emoji::emojiImage(stored), stored});
}

const std::vector<std::string>& QVStickerDataManager::dataSource() {
    // Built once, on the first call, under the static's one-time initialisation.
    static const std::vector<std::string> list = [] {
        const char32_t codePoints[] = {
            0x1F620, 0x1F629, 0x1F632, 0x1F61E, 0x1F635, 0x1F630, 0x1F60B, 0x1F61D, 0x1F61C, 0x1F624,
            0x1F60D, 0x1F612, 0x1F618, 0x1F61A, 0x1F637, 0x1F633, 0x1F603, 0x1F605, 0x1F622, 0x1F604,
            0x1F60A, 0x1F601, 0x1F606, 0x1F62D, 0x1F628, 0x1F623, 0x1F621, 0x1F60C, 0x1F616, 0x1F625,
            0x1F613, 0x1F60F, 0x1F62A, 0x1F631, 0x1F614, 0x1F62B, 0x1F609,
        };
        std::vector<std::string> stored;
        for (char32_t cp : codePoints) {
            const unsigned v = cp - 0x10000;
            char text[16];
            std::snprintf(text, sizeof text, "\\u%04X\\u%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            stored.emplace_back(text);
        }
        return stored;
    }();
    return list;
}
