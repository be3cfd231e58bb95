// QVEmoji and QVStickerDataManager: the emoji of the sticker keyboard, shown as characters and kept
// in the platform's non-lossy ASCII form ("\uD83D\uDE20"); NSString(emoji) converts between the two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/NoDestructor.h"

struct QVEmoji {
    std::string image;  // the emoji as shown and inserted
    std::string text;   // its stored ASCII form
};

namespace NSString_emoji {
// The text read in the non-lossy ASCII form: escapes become characters (empty when malformed).
std::string emojiImage(std::string_view self);
// The reverse: characters become escapes.
std::string emojiText(std::string_view self);
}  // namespace NSString_emoji

class QVStickerDataManager {
public:
    static QVStickerDataManager& sharedInstance();
    const std::vector<QVEmoji>& allEmojis() const { return allEmojis_; }
    // The stored list, in order.
    static const std::vector<std::string>& dataSource();

private:
    friend class kx::NoDestructor<QVStickerDataManager>;  // the process-wide instance
    QVStickerDataManager();
    std::vector<QVEmoji> allEmojis_;
};
