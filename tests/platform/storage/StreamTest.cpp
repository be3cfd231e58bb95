/*
 * Tests the stream model: InputStream read from data, a file or a subclass, and OutputStream
 * writing to memory, a fixed buffer or a file. Streams move through the statuses NotOpen, Open,
 * AtEnd or Error, and Closed. Reads and writes before open or after close return -1, and a closed
 * stream stays closed when opened again. The file-offset property can be set before or during
 * reading to choose where reading goes on, and the memory stream exposes its collected bytes under
 * another key.
 */
#include "platform/storage/Stream.h"

#include <gtest/gtest.h>

#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"

namespace ns {
namespace {

// Reads up to chunk bytes at a time until no bytes are available or a read returns 0 or -1, so an
// error ends the loop instead of spinning. A chunk of 4 over "hello world" takes reads of 4, 4 and
// 3.
std::string readAll(InputStream& stream, std::size_t chunk) {
    std::string out;
    std::vector<std::uint8_t> buffer(chunk);
    while (stream.hasBytesAvailable()) {
        long n = stream.read(buffer.data(), buffer.size());
        if (n <= 0) break;
        out.append(buffer.begin(), buffer.begin() + n);
    }
    return out;
}

TEST(InputStream, DataStreamReadsInChunksAndEndsWithTheLastByte) {
    auto stream = InputStream::inputStreamWithData(dataFromString("hello world"));
    std::uint8_t buffer[4];
    EXPECT_EQ(stream->streamStatus(), StreamStatusNotOpen);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);  // not open yet
    EXPECT_FALSE(stream->hasBytesAvailable());

    stream->open();
    EXPECT_EQ(stream->streamStatus(), StreamStatusOpen);
    EXPECT_EQ(readAll(*stream, 4), "hello world");
    // The data stream turns AtEnd on the read that takes its last byte, so a further read returns
    // 0 rather than -1.
    EXPECT_EQ(stream->streamStatus(), StreamStatusAtEnd);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
    stream->close();
    EXPECT_EQ(stream->streamStatus(), StreamStatusClosed);
    EXPECT_FALSE(stream->streamError());

    // An empty data stream has nothing available once open; its first read returns 0 and moves it
    // to AtEnd.
    auto empty = InputStream::inputStreamWithData({});
    empty->open();
    EXPECT_FALSE(empty->hasBytesAvailable());
    EXPECT_EQ(empty->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(empty->streamStatus(), StreamStatusAtEnd);
}

TEST(InputStream, FileStreamReadsSeeksAndReportsMissingFiles) {
    const std::string path = HomeDirectory() + "/Documents/body.txt";
    ASSERT_TRUE(writeToFile(dataFromString("0123456789"), path, true));

    auto stream = InputStream::inputStreamWithFileAtPath(path);
    // With the offset set before open, reading starts at byte 4: chunks of 3 give "456", then
    // "789", then an empty read.
    ASSERT_TRUE(stream->setProperty(Value(4), StreamFileCurrentOffsetKey));  // resume from byte 4
    stream->open();
    EXPECT_EQ(readAll(*stream, 3), "456789");
    EXPECT_EQ(stream->streamStatus(), StreamStatusAtEnd);  // after the read that found nothing
    // The offset follows the bytes consumed: 10 after reading to the end of a ten-byte file.
    EXPECT_EQ(stream->propertyForKey(StreamFileCurrentOffsetKey).longLongValue(), 10);
    // Setting the offset again after the end lets reading go on: from 8 only "89" is left.
    ASSERT_TRUE(stream->setProperty(Value(8), StreamFileCurrentOffsetKey));
    EXPECT_EQ(readAll(*stream, 16), "89");
    stream->close();

    // A missing file fails at open, not when the stream is made: the status becomes Error with
    // POSIX ENOENT, and close does not clear that status.
    auto missing = InputStream::inputStreamWithFileAtPath(path + ".missing");
    missing->open();
    EXPECT_EQ(missing->streamStatus(), StreamStatusError);
    ASSERT_TRUE(missing->streamError());
    EXPECT_EQ(missing->streamError()->domain, POSIXErrorDomain);
    EXPECT_EQ(missing->streamError()->code, ENOENT);
    std::uint8_t buffer[4];
    EXPECT_EQ(missing->read(buffer, sizeof buffer), -1);
    missing->close();
    EXPECT_EQ(missing->streamStatus(), StreamStatusError);
}

TEST(OutputStream, MemoryStreamCollectsEveryWrite) {
    auto stream = OutputStream::outputStreamToMemory();
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(stream->write(bytes, 3), -1);
    stream->open();
    EXPECT_TRUE(stream->hasSpaceAvailable());
    EXPECT_EQ(stream->write(bytes, 3), 3);
    EXPECT_EQ(stream->write(bytes, 2), 2);
    // The memory stream's data holds every write in order, "abc" then "ab", and it answers no file
    // offset.
    EXPECT_EQ(stringFromData(stream->propertyForKey(StreamDataWrittenToMemoryStreamKey).data()), "abcab");
    EXPECT_TRUE(stream->propertyForKey(StreamFileCurrentOffsetKey).isNil());
}

TEST(OutputStream, BufferStreamStopsWhenFull) {
    std::uint8_t target[5] = {};
    auto stream = OutputStream::outputStreamToBuffer(target, sizeof target);
    stream->open();
    EXPECT_EQ(stream->write(nullptr, 0), 0);  // nothing to copy from no bytes
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    EXPECT_EQ(stream->write(bytes, 4), 4);
    // Only one of the four bytes fits in the last free slot of the five-byte buffer; the short
    // count reports it, and the stream turns AtEnd once full.
    EXPECT_EQ(stream->write(bytes, 4), 1);
    EXPECT_FALSE(stream->hasSpaceAvailable());
    EXPECT_EQ(stream->streamStatus(), StreamStatusAtEnd);
    EXPECT_EQ(stream->write(bytes, 4), 0);
    // The byte that fit is bytes[0], value 1, in the last slot.
    EXPECT_EQ(target[4], 1);
}

TEST(OutputStream, FileStreamReplacesOrAppends) {
    const std::string path = HomeDirectory() + "/Documents/out.txt";
    ASSERT_TRUE(writeToFile(dataFromString("old contents"), path, true));
    // Each call opens a new stream on the path: append false replaces the old contents, append
    // true adds after them.
    auto write = [&](bool append, const std::string& text) {
        auto stream = OutputStream::outputStreamToFileAtPath(path, append);
        stream->open();
        EXPECT_EQ(stream->write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                  static_cast<long>(text.size()));
        // GE rather than EQ, because when appending the offset also counts the bytes already in
        // the file, 8 after "+more".
        EXPECT_GE(stream->propertyForKey(StreamFileCurrentOffsetKey).longLongValue(),
                  static_cast<long long>(text.size()));
        EXPECT_TRUE(stream->propertyForKey(StreamDataWrittenToMemoryStreamKey).isNil());  // only the offset
        stream->close();
    };
    write(false, "new");
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path)), "new");
    write(true, "+more");
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path)), "new+more");

    // A missing parent folder makes open fail with ENOENT; the stream does not create folders.
    auto blocked = OutputStream::outputStreamToFileAtPath(HomeDirectory() + "/no/such/dir/file", false);
    blocked->open();
    EXPECT_EQ(blocked->streamStatus(), StreamStatusError);
    EXPECT_EQ(blocked->streamError()->code, ENOENT);
}

// A subclass in the style of a multipart body: the stream model is open to other byte sources.
class CountingStream : public InputStream {
public:
    void open() override { markOpen(StreamStatusOpen); }
    void close() override { markClosed(); }
    // Produces the letters a, b, c across reads, three in all; with chunks of 2 the reads give
    // "ab", then "c" and AtEnd.
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (streamStatus() != StreamStatusOpen) return -1;
        // 3 - produced_ cannot underflow: once produced_ reaches 3 the status is AtEnd, and the
        // status check above returns -1 first.
        std::size_t n = std::min<std::size_t>(maxLength, 3 - produced_);
        for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>('a' + produced_++);
        if (produced_ == 3) setStatus(StreamStatusAtEnd);
        return static_cast<long>(n);
    }
    bool hasBytesAvailable() const override { return streamStatus() == StreamStatusOpen; }

private:
    std::size_t produced_ = 0;
};

TEST(InputStream, SubclassesPlugIntoTheSameModel) {
    auto stream = std::make_shared<CountingStream>();
    // Reading through the base pointer relies on read and hasBytesAvailable being virtual.
    std::shared_ptr<InputStream> base = stream;
    base->open();
    EXPECT_EQ(readAll(*base, 2), "abc");
    EXPECT_EQ(base->streamStatus(), StreamStatusAtEnd);
}

// Open, close and open again: the second open finds a closed stream and leaves it closed, so a file
// written before is not truncated and nothing more is read.
TEST(InputStream, AClosedStreamStaysClosed) {
    const std::string path = HomeDirectory() + "/Documents/closed.txt";
    ASSERT_TRUE(writeToFile(dataFromString("abc"), path, true));
    const std::pair<const char*, std::shared_ptr<InputStream>> streams[] = {
        {"data", InputStream::inputStreamWithData(dataFromString("abc"))},
        {"file", InputStream::inputStreamWithFileAtPath(path)},
    };
    for (const auto& [kind, stream] : streams) {
        SCOPED_TRACE(kind);
        // The second open must not bring the stream back, for both the data and the file kind.
        stream->open();
        stream->close();
        stream->open();
        EXPECT_EQ(stream->streamStatus(), StreamStatusClosed);
        EXPECT_FALSE(stream->hasBytesAvailable());
        std::uint8_t buffer[4];
        EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
        EXPECT_FALSE(stream->setProperty(Value(1), StreamFileCurrentOffsetKey));
    }
}

TEST(InputStream, DataStreamLendsItsUnreadBytes) {
    auto stream = InputStream::inputStreamWithData(dataFromString("hello"));
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    EXPECT_FALSE(stream->getBuffer(&bytes, &length)) << "not open yet";
    stream->open();
    std::uint8_t buffer[2];
    ASSERT_EQ(stream->read(buffer, sizeof buffer), 2);
    // Either null out-pointer makes getBuffer fail, even while open.
    EXPECT_FALSE(stream->getBuffer(nullptr, &length));
    EXPECT_FALSE(stream->getBuffer(&bytes, nullptr));
    ASSERT_TRUE(stream->getBuffer(&bytes, &length));
    // The lent bytes start after what was read: two bytes taken from "hello" leave "llo".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "llo");
}

// The offset property: what may be set, and what a stream answers before and after opening.
TEST(InputStream, FileStreamOffsetProperty) {
    const std::string path = HomeDirectory() + "/Documents/offset.txt";
    ASSERT_TRUE(writeToFile(dataFromString("0123456789"), path, true));
    auto stream = InputStream::inputStreamWithFileAtPath(path);
    // Refused: a negative offset, an offset given as text instead of a number, and a key the file
    // stream does not support.
    const std::pair<Value, std::string> refused[] = {
        {Value(-1), StreamFileCurrentOffsetKey},
        {Value("4"), StreamFileCurrentOffsetKey},
        {Value(4), "NSStreamSocketSecurityLevelKey"},
    };
    for (const auto& [value, key] : refused)
        EXPECT_FALSE(stream->setProperty(value, key)) << value.description() << " for " << key;
    ASSERT_TRUE(stream->setProperty(Value(3), StreamFileCurrentOffsetKey));
    EXPECT_EQ(stream->propertyForKey(StreamFileCurrentOffsetKey).longLongValue(), 3);
    EXPECT_TRUE(stream->propertyForKey("NSStreamSocketSecurityLevelKey").isNil());
    stream->open();
    // The offset set before open is kept through open, and the unsupported key still reads as nil.
    EXPECT_EQ(stream->propertyForKey(StreamFileCurrentOffsetKey).longLongValue(), 3);
    EXPECT_TRUE(stream->propertyForKey("NSStreamSocketSecurityLevelKey").isNil());
}

TEST(InputStream, FileStreamEndsOnceAndReportsReadErrors) {
    const std::string path = HomeDirectory() + "/Documents/grows.txt";
    ASSERT_TRUE(writeToFile(dataFromString("abc"), path, true));
    auto stream = InputStream::inputStreamWithFileAtPath(path);
    stream->open();
    std::uint8_t buffer[8];
    // A read of zero bytes returns 0 but, unlike a read at the end, does not end the stream.
    EXPECT_EQ(stream->read(buffer, 0), 0);
    EXPECT_EQ(stream->streamStatus(), StreamStatusOpen) << "a read of no bytes is not the end";
    EXPECT_EQ(readAll(*stream, 8), "abc");
    EXPECT_EQ(stream->streamStatus(), StreamStatusAtEnd);
    EXPECT_FALSE(stream->hasBytesAvailable());
    // What is written to the file after the end is not read: the stream has ended.
    ASSERT_TRUE(writeToFile(dataFromString("abcdef"), path, false));
    // Once AtEnd the stream does not read the file again, so the newly written bytes are not
    // returned and the read gives 0.
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);

    // A folder opens for reading, but the read fails.
    auto folder = InputStream::inputStreamWithFileAtPath(HomeDirectory() + "/Documents");
    folder->open();
    // Opening a folder succeeds; the failure comes at the read, with -1, status Error and EISDIR.
    EXPECT_EQ(folder->read(buffer, sizeof buffer), -1);
    EXPECT_EQ(folder->streamStatus(), StreamStatusError);
    ASSERT_TRUE(folder->streamError());
    EXPECT_EQ(folder->streamError()->code, EISDIR);
}

// Before it opens, no stream has space or takes bytes, and a failed write fails the stream.
TEST(OutputStream, StreamsWriteOnlyWhileOpen) {
    const std::string path = HomeDirectory() + "/Documents/unopened.txt";
    std::uint8_t target[4] = {};
    const std::pair<const char*, std::shared_ptr<OutputStream>> streams[] = {
        {"memory", OutputStream::outputStreamToMemory()},
        {"buffer", OutputStream::outputStreamToBuffer(target, sizeof target)},
        {"file", OutputStream::outputStreamToFileAtPath(path, false)},
    };
    const std::uint8_t bytes[] = {1, 2};
    for (const auto& [kind, stream] : streams) {
        SCOPED_TRACE(kind);
        // Every kind follows the same rule before open: no space, writes return -1, the status
        // stays NotOpen, and unknown keys read as nil.
        EXPECT_FALSE(stream->hasSpaceAvailable());
        EXPECT_EQ(stream->write(bytes, sizeof bytes), -1);
        EXPECT_EQ(stream->streamStatus(), StreamStatusNotOpen);
        EXPECT_TRUE(stream->propertyForKey("NSStreamSocketSecurityLevelKey").isNil());
    }
    // The buffer stream did not touch its target before open.
    EXPECT_EQ(target[0], 0);

    // /dev/full opens but fails every write with ENOSPC, so this reaches the error path at write
    // rather than at open.
    auto full = OutputStream::outputStreamToFileAtPath("/dev/full", false);
    full->open();
    ASSERT_EQ(full->streamStatus(), StreamStatusOpen);
    EXPECT_EQ(full->write(bytes, sizeof bytes), -1);
    EXPECT_EQ(full->streamStatus(), StreamStatusError);
    ASSERT_TRUE(full->streamError());
    EXPECT_EQ(full->streamError()->code, ENOSPC);

    auto none = OutputStream::outputStreamToBuffer(target, 0);
    none->open();
    EXPECT_EQ(none->streamStatus(), StreamStatusAtEnd) << "a buffer of no bytes is full at once";
    EXPECT_FALSE(none->hasSpaceAvailable());
}

TEST(OutputStream, OpeningAClosedFileStreamAgainKeepsTheFile) {
    const std::string path = HomeDirectory() + "/Documents/kept.txt";
    auto stream = OutputStream::outputStreamToFileAtPath(path, false);
    stream->open();
    const std::uint8_t bytes[] = {'k', 'e', 'p', 't'};
    ASSERT_EQ(stream->write(bytes, sizeof bytes), 4);
    stream->close();
    // Reopening a closed output file stream leaves it closed, so the file is not replaced again
    // and still holds "kept".
    stream->open();
    EXPECT_EQ(stream->streamStatus(), StreamStatusClosed);
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path)), "kept");
}

}  // namespace
}  // namespace ns
