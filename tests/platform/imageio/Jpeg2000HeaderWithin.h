// Reads a JPEG 2000 header on a thread of its own, under a deadline: a header reader that stops
// advancing through its input loops for ever, and a test should say so long before ctest's time-out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/imageio/Jpeg2000Header.h"

namespace jpeg2000_test {

// A header read takes microseconds; this leaves room for a loaded sanitizer build.
inline constexpr std::chrono::seconds kHeaderReadDeadline{60};

// Reads `data`'s layout into `layout`; fails when the read has not returned by the deadline. The
// reading thread keeps its own copy of the data, so it may be left running when it does not return.
inline ::testing::AssertionResult readLayoutWithin(const ns::Data& data,
                                                   std::optional<img::codec::Jpeg2000Layout>& layout) {
    auto copy = std::make_shared<const ns::Data>(data);  // a copy holds no bytes past its end
    std::promise<std::optional<img::codec::Jpeg2000Layout>> promise;
    auto read = promise.get_future();
    std::thread([copy, promise = std::move(promise)]() mutable {
        promise.set_value(img::codec::readJpeg2000Layout(*copy));
    }).detach();
    if (read.wait_for(kHeaderReadDeadline) != std::future_status::ready)
        return ::testing::AssertionFailure()
               << "reading the JPEG 2000 header of " << copy->size() << " bytes did not return within "
               << kHeaderReadDeadline.count() << " s: the reader does not advance";
    layout = read.get();
    return ::testing::AssertionSuccess();
}

}  // namespace jpeg2000_test
