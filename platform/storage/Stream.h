// ns::InputStream / ns::OutputStream: the platform's byte streams over data, files and memory, with
// its status, error and property model. Subclasses (body streams) override the virtuals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

enum StreamStatus : unsigned {
    StreamStatusNotOpen = 0,
    StreamStatusOpening = 1,
    StreamStatusOpen = 2,
    StreamStatusReading = 3,
    StreamStatusWriting = 4,
    StreamStatusAtEnd = 5,
    StreamStatusClosed = 6,
    StreamStatusError = 7,
};

enum StreamEvent : unsigned {
    StreamEventNone = 0,
    StreamEventOpenCompleted = 1,
    StreamEventHasBytesAvailable = 2,
    StreamEventHasSpaceAvailable = 4,
    StreamEventErrorOccurred = 8,
    StreamEventEndEncountered = 16,
};

// The bytes a memory output stream holds (Data).
inline constexpr const char* StreamDataWrittenToMemoryStreamKey = "NSStreamDataWrittenToMemoryStreamKey";
// A file stream's position (integer); settable on file input streams before or while reading.
inline constexpr const char* StreamFileCurrentOffsetKey = "NSStreamFileCurrentOffsetKey";

class Stream : public Object {
public:
    virtual void open() = 0;
    virtual void close() = 0;
    virtual StreamStatus streamStatus() const { return status_; }
    // Set when the status is StreamStatusError (errors are in POSIXErrorDomain).
    virtual std::optional<Error> streamError() const { return error_; }
    // nil for keys the stream does not know.
    virtual Value propertyForKey(const std::string& key) const;
    virtual bool setProperty(const Value& property, const std::string& key);

protected:
    void setStatus(StreamStatus status) { status_ = status; }
    // Moves to the error status with a POSIX error.
    void failWith(int posixError);
    bool isReadyForIO() const;               // open, reading, writing or at end
    void markOpen(StreamStatus openStatus);  // only from "not open"
    void markClosed();                       // an error stays visible after closing

private:
    StreamStatus status_ = StreamStatusNotOpen;
    std::optional<Error> error_;
};

class InputStream : public Stream {
public:
    static std::shared_ptr<InputStream> inputStreamWithData(Data data);
    // Opening a missing or unreadable file puts the stream in the error status.
    static std::shared_ptr<InputStream> inputStreamWithFileAtPath(std::string path);

    // Bytes read (0 at the end, -1 on error or when the stream is not open).
    virtual long read(std::uint8_t* buffer, std::size_t maxLength) = 0;
    virtual bool getBuffer(std::uint8_t** buffer, std::size_t* length);
    virtual bool hasBytesAvailable() const = 0;
};

class OutputStream : public Stream {
public:
    // Grows without bound; its bytes are the StreamDataWrittenToMemoryStreamKey property.
    static std::shared_ptr<OutputStream> outputStreamToMemory();
    // Writes into the caller's buffer (which must outlive the stream) until it is full.
    static std::shared_ptr<OutputStream> outputStreamToBuffer(std::uint8_t* buffer, std::size_t capacity);
    // Replaces the file, or appends to it.
    static std::shared_ptr<OutputStream> outputStreamToFileAtPath(std::string path, bool append);

    // Bytes written (0 when a fixed buffer is full, -1 on error or when the stream is not open).
    virtual long write(const std::uint8_t* buffer, std::size_t length) = 0;
    virtual bool hasSpaceAvailable() const = 0;
};

}  // namespace ns
