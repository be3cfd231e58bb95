// QVWebImageProgressiveDecoder: the partial images of one download while its bytes arrive, plain or
// blurred; blurred ones only for progressive JPEG (after each new scan) and interlaced PNG, and only
// once the picture's bottom row has something in it. Gives up for good on formats it cannot show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/image/QVImageDecoder.h"
#include "platform/ui/Image.h"

class QVWebImageProgressiveDecoder {
public:
    explicit QVWebImageProgressiveDecoder(double scale) : scale_(scale) {}

    // A partial image of `data` (every byte received so far), or nil. `cancelled` is asked between
    // the costly steps; `expectedSize` is -1 when unknown.
    std::shared_ptr<ui::Image> partialImage(const ns::Data& data, std::int64_t expectedSize, bool blur,
                                            const std::function<bool()>& cancelled);

    // Partial decoding was given up for this download.
    bool ignored() const { return ignored_; }
    // The data was found to be progressive JPEG or interlaced PNG.
    bool detected() const { return detected_; }
    std::uint64_t displayCount() const { return displayCount_; }

private:
    void giveUp();
    bool isProgressive(QVImageFormat type);
    bool newScanArrived(const ns::Data& data);

    double scale_;
    std::unique_ptr<QVImageDecoder> decoder_;
    bool ignored_ = false;
    bool detected_ = false;
    std::uint64_t scannedLength_ = 0;  // bytes already searched for a JPEG start-of-scan marker
    std::uint64_t displayCount_ = 0;   // blurred partial images made so far
};
