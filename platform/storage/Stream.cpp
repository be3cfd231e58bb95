/*
 * Implements the base stream's status rules and five concrete streams behind factory functions:
 * data and file input, and output to growing memory, a caller's fixed buffer or a file. A stream
 * must be opened before I/O. open moves the status only from NotOpen, isReadyForIO gates every
 * read and write, and close moves to Closed unless an error is recorded. The file streams share
 * FileHandle, which closes its descriptor on reset or destruction and reports the current offset
 * for the offset property.
 */
#include "platform/storage/Stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ns {

// The base answers nil for every key and refuses every set; subclasses override these for the keys
// they know.
Value Stream::propertyForKey(const std::string&) const {
    return {};
}

bool Stream::setProperty(const Value&, const std::string&) {
    return false;
}

// Records errno as a POSIX-domain error with strerror's text. The Error status then sticks,
// because markClosed leaves it and markOpen changes only NotOpen.
void Stream::failWith(int posixError) {
    status_ = StreamStatusError;
    error_ = Error(POSIXErrorDomain, posixError, {{LocalizedDescriptionKey, std::strerror(posixError)}});
}

void Stream::markOpen(StreamStatus openStatus) {
    // Only a stream never opened moves; opening a closed or failed stream again does nothing.
    if (status_ == StreamStatusNotOpen) status_ = openStatus;
}

void Stream::markClosed() {
    if (status_ != StreamStatusError) status_ = StreamStatusClosed;
}

// AtEnd counts as ready, so reads and writes at the end answer 0 rather than -1. NotOpen, Closed
// and Error answer -1.
bool Stream::isReadyForIO() const {
    return status_ == StreamStatusOpen || status_ == StreamStatusReading || status_ == StreamStatusWriting ||
           status_ == StreamStatusAtEnd;
}

// The base has no bytes in memory to expose.
bool InputStream::getBuffer(std::uint8_t**, std::size_t*) {
    return false;
}

namespace {

// A stream over bytes it holds: at its end as soon as the last byte is read.
class DataInputStream : public InputStream {
public:
    explicit DataInputStream(Data data) : data_(std::move(data)) {}

    void open() override { markOpen(StreamStatusOpen); }
    void close() override { markClosed(); }
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (!isReadyForIO()) return -1;
        // position_ never passes the size, so the subtraction cannot wrap. With 10 bytes at
        // position 8, a request for 4 copies 2, reaches 10 and marks AtEnd.
        std::size_t n = std::min(maxLength, data_.size() - position_);
        if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        // With empty data, status stays Open after open until the first read, which answers 0 and
        // marks AtEnd.
        if (position_ == data_.size()) setStatus(StreamStatusAtEnd);
        return static_cast<long>(n);
    }
    // Exposes the unread bytes without moving position_.
    bool getBuffer(std::uint8_t** buffer, std::size_t* length) override {
        if (!isReadyForIO() || !buffer || !length) return false;
        *buffer = data_.data() + position_;
        *length = data_.size() - position_;
        return true;
    }
    bool hasBytesAvailable() const override { return isReadyForIO() && position_ < data_.size(); }

private:
    Data data_;
    std::size_t position_ = 0;
};

// A file descriptor owned by a stream; both file streams report and move its offset.
class FileHandle {
public:
    ~FileHandle() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    void set(int fd) { fd_ = fd; }
    // Answers nil when there is no descriptor or lseek fails.
    Value offset() const {
        if (fd_ < 0) return {};
        off_t at = ::lseek(fd_, 0, SEEK_CUR);
        return at < 0 ? Value() : Value(static_cast<long long>(at));
    }

private:
    int fd_ = -1;
};

// A file read in place: at its end when a read finds no more bytes.
class FileInputStream : public InputStream {
public:
    explicit FileInputStream(std::string path) : path_(std::move(path)) {}

    void open() override {
        if (streamStatus() != StreamStatusNotOpen) return;
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return failWith(errno);
        file_.set(fd);
        // An offset set before open is applied here. If the seek fails, the descriptor stays held
        // until close or destruction.
        if (pendingOffset_ > 0 && ::lseek(fd, pendingOffset_, SEEK_SET) < 0) return failWith(errno);
        setStatus(StreamStatusOpen);
    }
    void close() override {
        file_.reset();
        markClosed();
    }
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (!isReadyForIO()) return -1;
        // Once at the end, reads answer 0 without calling read again until a seek clears AtEnd.
        if (streamStatus() == StreamStatusAtEnd) return 0;
        ssize_t n;
        do {
            n = ::read(file_.fd(), buffer, maxLength);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            failWith(errno);
            return -1;
        }
        // A zero-length request answers 0 without being taken as end of file.
        if (n == 0 && maxLength > 0) setStatus(StreamStatusAtEnd);
        return static_cast<long>(n);
    }
    bool hasBytesAvailable() const override { return isReadyForIO() && streamStatus() != StreamStatusAtEnd; }

    Value propertyForKey(const std::string& key) const override {
        if (key != StreamFileCurrentOffsetKey) return {};
        // Before open, and after close, the answer is the offset kept for open.
        return file_.fd() >= 0 ? file_.offset() : Value(static_cast<long long>(pendingOffset_));
    }
    bool setProperty(const Value& property, const std::string& key) override {
        if (key != StreamFileCurrentOffsetKey || !property.isNumber() || property.longLongValue() < 0)
            return false;
        off_t offset = static_cast<off_t>(property.longLongValue());
        // Without a descriptor the offset is kept either way, but it is accepted only before open:
        // setting 100 and then opening seeks to 100.
        if (file_.fd() < 0) {
            pendingOffset_ = offset;
            return streamStatus() == StreamStatusNotOpen;
        }
        if (::lseek(file_.fd(), offset, SEEK_SET) < 0) return false;
        // Seeking clears AtEnd, so rewinding to 0 after the end lets reads resume.
        if (streamStatus() == StreamStatusAtEnd) setStatus(StreamStatusOpen);
        return true;
    }

private:
    std::string path_;
    FileHandle file_;
    off_t pendingOffset_ = 0;
};

class MemoryOutputStream : public OutputStream {
public:
    void open() override { markOpen(StreamStatusOpen); }
    void close() override { markClosed(); }
    long write(const std::uint8_t* buffer, std::size_t length) override {
        if (!isReadyForIO()) return -1;
        // Grows without limit and always takes all `length` bytes.
        data_.insert(data_.end(), buffer, buffer + length);
        return static_cast<long>(length);
    }
    bool hasSpaceAvailable() const override { return isReadyForIO(); }
    Value propertyForKey(const std::string& key) const override {
        // The property holds every byte written so far.
        return key == StreamDataWrittenToMemoryStreamKey ? Value(data_) : Value();
    }

private:
    Data data_;
};

// Writes into a caller's fixed buffer; at its end when the buffer is full.
class BufferOutputStream : public OutputStream {
public:
    BufferOutputStream(std::uint8_t* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    // Zero capacity starts at the end, so hasSpaceAvailable is false at once and writes answer 0.
    void open() override { markOpen(capacity_ == 0 ? StreamStatusAtEnd : StreamStatusOpen); }
    void close() override { markClosed(); }
    long write(const std::uint8_t* buffer, std::size_t length) override {
        if (!isReadyForIO()) return -1;
        // With capacity 8 and 6 used, a 5-byte write copies 2, marks AtEnd and answers 2; later
        // writes answer 0.
        std::size_t n = std::min(length, capacity_ - used_);
        if (n > 0) std::memcpy(buffer_ + used_, buffer, n);
        used_ += n;
        if (used_ == capacity_) setStatus(StreamStatusAtEnd);
        return static_cast<long>(n);
    }
    bool hasSpaceAvailable() const override { return isReadyForIO() && used_ < capacity_; }

private:
    std::uint8_t* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

class FileOutputStream : public OutputStream {
public:
    FileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}
    void open() override {
        if (streamStatus() != StreamStatusNotOpen) return;
        // Append keeps the existing contents and writes at the end; otherwise the file is
        // truncated. A new file is created with 0644 less the umask.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? O_APPEND : O_TRUNC);
        int fd = ::open(path_.c_str(), flags, 0644);
        if (fd < 0) return failWith(errno);
        file_.set(fd);
        setStatus(StreamStatusOpen);
    }
    void close() override {
        file_.reset();
        markClosed();
    }
    long write(const std::uint8_t* buffer, std::size_t length) override {
        if (!isReadyForIO()) return -1;
        ssize_t n;
        do {
            // Retries only on EINTR. A short write is answered as is, and the caller writes the
            // rest.
            n = ::write(file_.fd(), buffer, length);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            failWith(errno);
            return -1;
        }
        return static_cast<long>(n);
    }
    bool hasSpaceAvailable() const override { return isReadyForIO(); }
    Value propertyForKey(const std::string& key) const override {
        return key == StreamFileCurrentOffsetKey ? file_.offset() : Value();
    }

private:
    std::string path_;
    bool append_;
    FileHandle file_;
};

}  // namespace

// Each factory answers a new stream in NotOpen; open must be called before any I/O.
std::shared_ptr<InputStream> InputStream::inputStreamWithData(Data data) {
    return std::make_shared<DataInputStream>(std::move(data));
}

std::shared_ptr<InputStream> InputStream::inputStreamWithFileAtPath(std::string path) {
    return std::make_shared<FileInputStream>(std::move(path));
}

std::shared_ptr<OutputStream> OutputStream::outputStreamToMemory() {
    return std::make_shared<MemoryOutputStream>();
}

std::shared_ptr<OutputStream> OutputStream::outputStreamToBuffer(std::uint8_t* buffer, std::size_t capacity) {
    return std::make_shared<BufferOutputStream>(buffer, capacity);
}

std::shared_ptr<OutputStream> OutputStream::outputStreamToFileAtPath(std::string path, bool append) {
    return std::make_shared<FileOutputStream>(std::move(path), append);
}

}  // namespace ns
