// Archiving and copying the network operations.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "paysdk/net/APJSONRequestOperation.h"
#include "platform/network/URLError.h"
#include "testkit/MainLoop.h"
#include "tests/paysdk/OperationFixture.h"

namespace {

using paytest::OperationFixture;

// Encodes the operation with the keyed archiver and decodes it again. If decoding yields nil, the
// expectation fails with the error's description, and the caller's ASSERT on the result stops the
// test.
std::shared_ptr<APURLConnectionOperation> roundTrip(
    const std::shared_ptr<APURLConnectionOperation>& operation) {
    ns::Data archive = ns::KeyedArchiver::archivedDataWithRootObject(
        ns::Value(std::static_pointer_cast<ns::Object>(operation)));
    ns::Error error;
    ns::Value back = ns::KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
    EXPECT_FALSE(back.isNil()) << error.description();
    return back.objectAs<APURLConnectionOperation>();
}

TEST_F(OperationFixture, AFinishedOperationComesBackReadyWithItsResults) {
    auto operation = APJSONRequestOperation::initWithRequest(request("/plain"));
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    // Also waits until the byte count reaches 5, the length of "hello", before archiving, so the
    // count checked after the round trip is the full one.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return operation->totalBytesRead() == 5; }, testkit::kLongWait));

    auto back = roundTrip(operation);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::dynamic_pointer_cast<APJSONRequestOperation>(back)) << "the same class";
    // The decoded operation comes back ready rather than finished, while keeping its URL, body,
    // byte count and HTTP response.
    EXPECT_EQ(back->state(), APOperationReadyState);
    EXPECT_EQ(back->request().URL()->absoluteString(), server_.url("/plain"));
    EXPECT_EQ(back->responseData(), operation->responseData());
    EXPECT_EQ(back->totalBytesRead(), 5);
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(back->response());
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    EXPECT_EQ(back->responseString(), "hello");
    EXPECT_FALSE(back->isCancelled());
}

TEST_F(OperationFixture, ACancelledOperationKeepsItsErrorAndFlag) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    // Cancelled before it starts, so it finishes without loading any body.
    operation->cancel();
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));

    auto back = roundTrip(operation);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isCancelled());
    EXPECT_EQ(back->state(), APOperationReadyState) << "finished was refused before the flag came back";
    ASSERT_TRUE(back->error());
    EXPECT_EQ(back->error()->code, ns::URLErrorCancelled);
    // The cancellation error keeps the failing URL in its user info across the round trip.
    EXPECT_TRUE(back->error()->userInfo[ns::URLErrorFailingURLErrorKey].objectAs<ns::URL>());
    EXPECT_FALSE(back->responseData()) << "no body was loaded, so none comes back";
}

TEST_F(OperationFixture, ArchivingAnExecutingOperationPausesItAndStoresReady) {
    auto operation = APHTTPRequestOperation::initWithRequest(request("/large"));
    // Shared with the block: the paused transfer's last progress may reach the main queue after the
    // test has ended.
    auto total = std::make_shared<std::atomic<std::int64_t>>(0);
    // Records the block's second argument; the wait below compares it with the size of the first
    // piece.
    operation->setDownloadProgressBlock([total](std::uint64_t, std::int64_t t, std::int64_t) { *total = t; });
    operation->start();
    // The server sends kFirstPiece bytes and then holds the rest behind the fixture's gate, so the
    // operation is still executing when it is archived.
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return *total >= static_cast<std::int64_t>(paytest::kFirstPiece); }, testkit::kLongWait));

    auto back = roundTrip(operation);
    // Archiving a running operation pauses the original, and the archive stores it as ready.
    EXPECT_TRUE(operation->isPaused());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state(), APOperationReadyState);
    EXPECT_TRUE(back->request().valueForHTTPHeaderField("Range")) << "the archive asks for what is missing";
}

TEST_F(OperationFixture, ACopyHasTheRequestAndBlocksOnly) {
    auto operation = APHTTPRequestOperation::initWithRequest(request("/plain"));
    std::atomic<int> progress{0};
    // The block captures the counter by reference, so the copy's progress reports land in the same
    // counter as the original's.
    operation->setDownloadProgressBlock([&](std::uint64_t, std::int64_t, std::int64_t) { ++progress; });
    operation->setSSLPinningMode(APSSLPinningModeCertificate);
    operation->setUserInfo({{"k", "v"}});
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));

    // The copy keeps the class and the progress block, but starts ready with no pinning mode, no
    // user info and no response.
    auto copy = operation->copy();
    EXPECT_TRUE(std::dynamic_pointer_cast<APHTTPRequestOperation>(copy));
    EXPECT_NE(copy, operation);
    EXPECT_EQ(copy->state(), APOperationReadyState);
    EXPECT_EQ(copy->SSLPinningMode(), APSSLPinningModeNone);
    EXPECT_TRUE(copy->userInfo().empty());
    EXPECT_FALSE(copy->response());
    copy->setSSLPinningMode(APSSLPinningModeNone);
    copy->start();
    ASSERT_TRUE(waitUntilFinished(copy));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return progress >= 2; }, testkit::kLongWait))
        << "the copy reports through the same block";
}

// An archive that names the operation class but holds no request gives nothing.
TEST(OperationArchive, AnArchiveWithoutARequestGivesNothing) {
    // A hand-made coding object that claims the operation's class name but encodes a plain string
    // where the request belongs, along with a finished state.
    struct Forged : ns::Coding {
        std::string className() const override { return "APURLConnectionOperation"; }
        void encodeWithCoder(ns::Coder& coder) const override {
            coder.encodeInteger(APOperationFinishedState, "state");
            coder.encodeObject("not a request", "request");
        }
    };
    (void)APURLConnectionOperation::initWithRequest(ns::URLRequest());  // the class is known
    ns::Data archive = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::make_shared<Forged>()));
    ns::Error error;
    EXPECT_TRUE(ns::KeyedUnarchiver::unarchiveObjectWithData(archive, &error).isNil());
    // Decoding fails with the corrupt-data coder error instead of producing an operation without a
    // request.
    EXPECT_EQ(error.code, ns::CoderReadCorruptError);
}

}  // namespace
