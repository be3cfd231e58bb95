// Archiving of QVAnimatedImageView: the run-loop mode, auto play and the animated images, which come
// back playing as before.
#include "imaging/view/QVAnimatedImageView.h"
#include "platform/runloop/RunLoop.h"

namespace {

// Keys shared by encodeWithCoder and the registered factory; a value comes back only if both use
// the same key.
const char* const kRunloopModeKey = "runloopMode";
const char* const kAutoPlayKey = "autoPlayAnimatedImage";
const char* const kImageKeys[2] = {"QVAnimatedImage", "QVHighlightedAnimatedImage"};

}  // namespace

void QVAnimatedImageView::encodeWithCoder(ns::Coder& coder) const {
    coder.encodeObject(runloopMode_, kRunloopModeKey);
    coder.encodeBool(autoPlay_, kAutoPlayKey);
    for (int i = 0; i < 2; ++i) {
        // Only images that archive themselves can be kept; a still one shows through the plain view.
        auto archivable = std::dynamic_pointer_cast<ns::Coding>(animated_[i]);
        // Index 0 is the image and index 1 the highlighted image, matching the order of
        // kImageKeys.
        if (archivable && animated_[i]->animatedImageFrameCount() >= 2)
            coder.encodeObject(ns::Value(std::shared_ptr<ns::Object>(archivable)), kImageKeys[i]);
    }
}

void QVAnimatedImageView::registerArchiving() {
    ns::KeyedUnarchiver::registerClass(
        "QVAnimatedImageView", [](ns::Coder& coder) -> std::shared_ptr<ns::Coding> {
            auto view = std::make_shared<QVAnimatedImageView>();
            const ns::Value mode = coder.decodeObjectForKey(kRunloopModeKey);
            // A missing, non-string or empty mode falls back to the common run-loop modes.
            view->setRunloopMode(mode.isString() && !mode.stringValue().empty()
                                     ? mode.stringValue()
                                     : std::string(ns::RunLoopCommonModes));
            // Auto play defaults to on when the key is absent, the same as the field's
            // initializer.
            view->setAutoPlayAnimatedImage(
                coder.containsValueForKey(kAutoPlayKey) ? coder.decodeBoolForKey(kAutoPlayKey) : true);
            for (int i = 0; i < 2; ++i) {
                const ns::Value object = coder.decodeObjectForKey(kImageKeys[i]);
                auto image = std::dynamic_pointer_cast<QVAnimatedImage>(object.object());
                // An absent key, or an object that is not a QVAnimatedImage, leaves that slot
                // unset.
                if (!image) continue;
                // Slot 0 goes through setImage and slot 1 through setHighlightedImage, mirroring
                // the encode loop, so the normal setter work runs on decode.
                if (i == 0)
                    view->setImage(image);
                else
                    view->setHighlightedImage(image);
            }
            return view;
        });
}
