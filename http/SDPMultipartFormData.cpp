/*
 * Builds multipart/form-data request bodies that are read as a stream rather than held whole.
 * SDPStreamingMultipartFormData checks each appended part's names, types and headers, records the
 * first refusal, and adds an SDPHTTPBodyPart (headers plus a data, file or stream body) to one
 * SDPMultipartBodyStream under a shared random boundary. Finalizing marks the first and last
 * parts' boundaries and sets the stream, its Content-Type and its Content-Length on the request.
 * Reading walks part by part, each through opening boundary, headers, body and closing boundary.
 * The serializer's multipart method refuses the whole request when any part was refused, and
 * another method copies a request's body stream into a file in the background.
 */
#include "http/SDPMultipartFormData.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "http/SDPNetworkingLocalization.h"
#include "http/SDPURLRequestSerialization.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Random.h"
#include "platform/network/URLError.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/MimeType.h"
#include "platform/text/Format.h"
#include "platform/text/Utf16.h"

namespace {

// Every boundary and header line ends with CR LF, which multipart syntax requires.
const char* const kCRLF = "\r\n";

// Two random 32-bit words printed as 8 hex digits each, so the boundary is always "SDPBoundary+"
// plus 16 hex digits, 28 characters.
std::string createMultipartFormBoundary() {
    std::uint32_t random[2];
    ns::randomBytes(random, sizeof random);
    return ns::format("SDPBoundary+%08X%08X", random[0], random[1]);
}

ns::Error requestSerializationError(std::string_view reason) {
    return ns::Error(SDPURLRequestSerializationErrorDomain, ns::URLErrorBadURL,
                     {{ns::LocalizedFailureReasonErrorKey, SDPNetworkingLocalizedString(reason)}});
}

// A name or file name as it may stand between the quotes of a header parameter: quotes escaped as
// browsers escape them; a line break would end the header early, so it is refused.
std::optional<std::string> quotedParameter(std::string_view text) {
    // Either CR or LF alone is refused, not only the pair.
    if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    std::string out;
    for (char c : text) {
        // For example a name `a"b` is written as `a%22b`.
        if (c == '"')
            out += "%22";
        else
            out += c;
    }
    return out;
}

constexpr const char* kLineBreakRefusal = "Multipart names and file names may not contain line breaks.";
constexpr const char* kEncodingRefusal =
    "Multipart names, file names, types and headers must be text the request's encoding can write.";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// SDPHTTPBodyPart

SDPHTTPBodyPart::SDPHTTPBodyPart() = default;

// Closes only a stream this part actually opened or was handed through inputStream().
SDPHTTPBodyPart::~SDPHTTPBodyPart() {
    if (inputStream_) inputStream_->close();
}

// Made once and cached, so every read continues the same stream. A file body is read from its
// URL's path; a null stream body, or any other body, reads as empty data.
const std::shared_ptr<ns::InputStream>& SDPHTTPBodyPart::inputStream() {
    if (!inputStream_) {
        if (auto* data = std::get_if<ns::Data>(&body))
            inputStream_ = ns::InputStream::inputStreamWithData(*data);
        else if (auto* url = std::get_if<ns::URL>(&body))
            inputStream_ = ns::InputStream::inputStreamWithFileAtPath(url->path());
        else if (auto* stream = std::get_if<std::shared_ptr<ns::InputStream>>(&body); stream && *stream)
            inputStream_ = *stream;
        else
            inputStream_ = ns::InputStream::inputStreamWithData({});
    }
    return inputStream_;
}

// Text the encoding cannot write counts as no bytes, both in contentLength and in read, so the two
// stay equal.
ns::Data SDPHTTPBodyPart::encoded(const std::string& text) const {
    return ns::str::encode(text, stringEncoding).value_or(ns::Data());
}

// Only the first part starts with "--" and the boundary; every later part first writes the CR LF
// that ends the previous body. With the 28-character boundary in UTF-8 that is 32 bytes for the
// first part and 34 for the others.
std::string SDPHTTPBodyPart::openingBoundary() const {
    return hasInitialBoundary ? ns::format("--%@%@", boundary, kCRLF)
                              : ns::format("%@--%@%@", kCRLF, boundary, kCRLF);
}

// Only the last part writes the closing "--boundary--", 36 bytes with a 28-character boundary;
// other parts add nothing here.
std::string SDPHTTPBodyPart::closingBoundary() const {
    return hasFinalBoundary ? ns::format("%@--%@--%@", kCRLF, boundary, kCRLF) : std::string();
}

// One "Field: value" line per header, then an empty line that separates headers from body; no
// headers gives just CR LF.
std::string SDPHTTPBodyPart::stringForHeaders() const {
    std::string out;
    for (const auto& [field, value] : headers) out += ns::format("%@: %@%@", field, value, kCRLF);
    out += kCRLF;
    return out;
}

// The body is counted by bodyContentLength as given, not by measuring the stream, so the total
// matches the bytes read only if the body yields exactly that many.
std::uint64_t SDPHTTPBodyPart::contentLength() const {
    return encoded(openingBoundary()).size() + encoded(stringForHeaders()).size() + bodyContentLength +
           encoded(closingBoundary()).size();
}

// Below StreamStatusAtEnd means the body has not finished; the opening boundary and headers are
// counted while the body stream is still unopened.
bool SDPHTTPBodyPart::hasBytesAvailable() {
    // The closing boundary is still to come even though the body's stream is done.
    if (phase_ == Phase::FinalBoundary) return true;
    return inputStream()->streamStatus() < ns::StreamStatusAtEnd;
}

// One call can run through several phases in order, each step filling what is left of the buffer.
// A body read that does not reach the stream's end leaves the phase at Body, so the
// closing-boundary step is skipped until a later call.
long SDPHTTPBodyPart::read(std::uint8_t* buffer, std::size_t length) {
    std::size_t total = 0;
    if (phase_ == Phase::EncapsulationBoundary)
        total +=
            static_cast<std::size_t>(readData(encoded(openingBoundary()), buffer + total, length - total));
    if (phase_ == Phase::Header)
        total +=
            static_cast<std::size_t>(readData(encoded(stringForHeaders()), buffer + total, length - total));
    // Any -1 from the body stream is passed up at once so the multipart stream can report it.
    if (phase_ == Phase::Body) {
        long n = inputStream()->read(buffer + total, length - total);
        if (n == -1) return -1;
        total += static_cast<std::size_t>(n);
        if (inputStream()->streamStatus() >= ns::StreamStatusAtEnd) transitionToNextPhase();
    }
    if (phase_ == Phase::FinalBoundary)
        total +=
            static_cast<std::size_t>(readData(encoded(closingBoundary()), buffer + total, length - total));
    return static_cast<long>(total);
}

// phaseReadOffset_ lets a small buffer resume inside the current phase's bytes. For example a
// 32-byte opening boundary read 10 bytes at a time copies 10, 10, 10 and then 2, and only that
// last call moves on to the headers.
long SDPHTTPBodyPart::readData(const ns::Data& data, std::uint8_t* buffer, std::size_t length) {
    std::size_t count = std::min(data.size() - phaseReadOffset_, length);
    if (count > 0) std::memcpy(buffer, data.data() + phaseReadOffset_, count);
    phaseReadOffset_ += count;
    if (phaseReadOffset_ >= data.size()) transitionToNextPhase();
    return static_cast<long>(count);
}

// Runs on the reading thread: hopping to the main queue here would deadlock a main thread that
// waits for the upload.
void SDPHTTPBodyPart::transitionToNextPhase() {
    // The body stream is opened on entering Body and closed on leaving it, so it is open only
    // while its bytes are being read. After the closing boundary the phase wraps to
    // EncapsulationBoundary; hasBytesAvailable then reports on the body stream, which is past its
    // end.
    switch (phase_) {
        case Phase::EncapsulationBoundary:
            phase_ = Phase::Header;
            break;
        case Phase::Header:
            phase_ = Phase::Body;
            inputStream()->open();
            break;
        case Phase::Body:
            phase_ = Phase::FinalBoundary;
            inputStream()->close();
            break;
        case Phase::FinalBoundary:
        default:
            phase_ = Phase::EncapsulationBoundary;
            break;
    }
    // Each phase's bytes are read from their start.
    phaseReadOffset_ = 0;
}

// Only the part's definition is copied: the phase, offset, boundary flags and cached stream start
// fresh, so the copy reads from the beginning. A stream body's shared_ptr is copied, so both parts
// hold the same stream object.
std::unique_ptr<SDPHTTPBodyPart> SDPHTTPBodyPart::copy() const {
    auto out = std::make_unique<SDPHTTPBodyPart>();
    out->stringEncoding = stringEncoding;
    out->headers = headers;
    out->bodyContentLength = bodyContentLength;
    out->body = body;
    out->boundary = boundary;
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPMultipartBodyStream

SDPMultipartBodyStream::SDPMultipartBodyStream(ns::StringEncoding encoding) : stringEncoding_(encoding) {}

// The stream takes ownership; parts are read in the order appended.
void SDPMultipartBodyStream::appendHTTPBodyPart(std::unique_ptr<SDPHTTPBodyPart> part) {
    parts_.push_back(std::move(part));
}

// With one part, that part gets both boundaries; with none, nothing is set. It must run before
// lengths are summed, since the flags change each part's byte count.
void SDPMultipartBodyStream::setInitialAndFinalBoundaries() {
    if (parts_.empty()) return;
    for (auto& part : parts_) {
        part->hasInitialBoundary = false;
        part->hasFinalBoundary = false;
    }
    parts_.front()->hasInitialBoundary = true;
    parts_.back()->hasFinalBoundary = true;
}

// Correct only once setInitialAndFinalBoundaries has run, as finalizing and copy do.
std::uint64_t SDPMultipartBodyStream::contentLength() const {
    std::uint64_t length = 0;
    for (const auto& part : parts_) length += part->contentLength();
    return length;
}

// Opening an already open stream does nothing; otherwise reading restarts from the first part.
void SDPMultipartBodyStream::open() {
    if (streamStatus() == ns::StreamStatusOpen) return;
    setStatus(ns::StreamStatusOpen);
    setInitialAndFinalBoundaries();
    nextPart_ = 0;
    currentHTTPBodyPart_ = nullptr;
}

void SDPMultipartBodyStream::close() {
    setStatus(ns::StreamStatusClosed);
}

// True for an open stream even after every part is read; read then returns 0.
bool SDPMultipartBodyStream::hasBytesAvailable() const {
    return streamStatus() == ns::StreamStatusOpen;
}

// Closed reads give 0 and a stream in error gives -1 again on every later call.
long SDPMultipartBodyStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    if (streamStatus() == ns::StreamStatusClosed) return 0;
    if (streamStatus() == ns::StreamStatusError) return -1;

    // Each call returns at most numberOfBytesInPacket bytes: a 4096-byte buffer with 1024-byte
    // packets gets at most 1024.
    const std::size_t limit =
        static_cast<std::size_t>(std::min<std::uint64_t>(maxLength, numberOfBytesInPacket));
    std::size_t total = 0;
    while (total < limit) {
        // A part with nothing left hands over to the next; when none is left the call returns what
        // it has, which is 0 at the end of the body.
        if (!currentHTTPBodyPart_ || !currentHTTPBodyPart_->hasBytesAvailable()) {
            if (nextPart_ >= parts_.size()) break;
            currentHTTPBodyPart_ = parts_[nextPart_++].get();
            continue;
        }
        long n = currentHTTPBodyPart_->read(buffer + total, limit - total);
        if (n == -1) {
            // The rest of this part cannot be had: going on would send a body with a hole in it.
            auto failure = currentHTTPBodyPart_->inputStream()->streamError();
            streamError_ = failure ? *failure : ns::Error(ns::POSIXErrorDomain, EIO);
            setStatus(ns::StreamStatusError);
            return -1;
        }
        total += static_cast<std::size_t>(n);
        // The throttling pause follows each chunk a part yields, not each call.
        if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    }
    return static_cast<long>(total);
}

// The copy's parts are fresh copies, so it can be read from the start independently of this
// stream.
std::shared_ptr<SDPMultipartBodyStream> SDPMultipartBodyStream::copy() const {
    auto out = std::make_shared<SDPMultipartBodyStream>(stringEncoding_);
    for (const auto& part : parts_) out->appendHTTPBodyPart(part->copy());
    out->setInitialAndFinalBoundaries();
    return out;
}

// ---------------------------------------------------------------------------------------------------
// SDPStreamingMultipartFormData

SDPStreamingMultipartFormData::SDPStreamingMultipartFormData(const ns::URLRequest& request,
                                                             ns::StringEncoding encoding)
    : request_(request),
      stringEncoding_(encoding),
      boundary_(createMultipartFormBoundary()),
      bodyStream_(std::make_shared<SDPMultipartBodyStream>(encoding)) {}

// Only the first refusal is kept for the request; the caller's error slot, when given, gets every
// one.
void SDPStreamingMultipartFormData::refuse(const ns::Error& error, std::optional<ns::Error>* out) {
    if (!refusal_) refusal_ = error;
    if (out) *out = error;
}

// An empty list is writable; any text that is not valid UTF-8 or not encodable fails the whole
// list.
bool SDPStreamingMultipartFormData::writable(std::initializer_list<std::string_view> texts) const {
    for (std::string_view text : texts)
        if (!ns::str::isValidUtf8(text) || !ns::str::encode(text, stringEncoding_)) return false;
    return true;
}

// Line breaks are checked before encodability, so text with both gets the line-break error.
std::optional<ns::Dictionary> SDPStreamingMultipartFormData::fileHeaders(const std::string& name,
                                                                         const std::string& fileName,
                                                                         const std::string& mimeType,
                                                                         std::optional<ns::Error>* error) {
    auto quotedName = quotedParameter(name);
    auto quotedFileName = quotedParameter(fileName);
    // The MIME type is not quoted, so it is only checked for line breaks.
    if (!quotedName || !quotedFileName || mimeType.find_first_of("\r\n") != std::string::npos) {
        refuse(requestSerializationError(kLineBreakRefusal), error);
        return std::nullopt;
    }
    if (!writable({name, fileName, mimeType})) {
        refuse(requestSerializationError(kEncodingRefusal), error);
        return std::nullopt;
    }
    ns::Dictionary headers;
    headers.set("Content-Disposition",
                ns::format("form-data; name=\"%@\"; filename=\"%@\"", *quotedName, *quotedFileName));
    headers.set("Content-Type", mimeType);
    return headers;
}

// Every part shares the one boundary made for this form.
void SDPStreamingMultipartFormData::appendPart(ns::Dictionary headers, SDPHTTPBodyPart::Body body,
                                               std::uint64_t length) {
    auto part = std::make_unique<SDPHTTPBodyPart>();
    part->stringEncoding = stringEncoding_;
    part->headers = std::move(headers);
    part->boundary = boundary_;
    part->body = std::move(body);
    part->bodyContentLength = length;
    bodyStream_->appendHTTPBodyPart(std::move(part));
}

// The file name is the URL's last path component and the type comes from its extension.
bool SDPStreamingMultipartFormData::appendPartWithFileURL(const ns::URL& fileURL, const std::string& name,
                                                          std::optional<ns::Error>* error) {
    return appendPartWithFileURL(fileURL, name, fileURL.lastPathComponent(),
                                 ns::MIMETypeForPathExtension(fileURL.pathExtension()), error);
}

// Checks run in order (file URL, file exists, attributes read, headers valid) and the first
// failing one is the one recorded.
bool SDPStreamingMultipartFormData::appendPartWithFileURL(const ns::URL& fileURL, const std::string& name,
                                                          const std::string& fileName,
                                                          const std::string& mimeType,
                                                          std::optional<ns::Error>* error) {
    if (!fileURL.isFileURL()) {
        refuse(requestSerializationError("Expected URL to be a file URL"), error);
        return false;
    }
    const std::string path = fileURL.path();
    if (!ns::FileManager::defaultManager().fileExistsAtPath(path)) {
        refuse(requestSerializationError("File URL not reachable."), error);
        return false;
    }
    ns::Error attributesError;
    auto attributes = attributesOfFile(path, &attributesError);
    if (!attributes) {
        refuse(attributesError, error);
        return false;
    }
    auto headers = fileHeaders(name, fileName, mimeType, error);
    if (!headers) return false;
    // The length is the file size at append time; the file is opened only when its body is read.
    appendPart(std::move(*headers), fileURL, (*attributes)[ns::FileSize].unsignedLongLongValue());
    return true;
}

// The caller's length is trusted as the body length; refusals are only recorded, with no error
// handed back.
bool SDPStreamingMultipartFormData::appendPartWithInputStream(std::shared_ptr<ns::InputStream> inputStream,
                                                              const std::string& name,
                                                              const std::string& fileName,
                                                              std::uint64_t length,
                                                              const std::string& mimeType) {
    auto headers = fileHeaders(name, fileName, mimeType, nullptr);
    if (!headers) return false;
    appendPart(std::move(*headers), std::move(inputStream), length);
    return true;
}

bool SDPStreamingMultipartFormData::appendPartWithFileData(const ns::Data& data, const std::string& name,
                                                           const std::string& fileName,
                                                           const std::string& mimeType) {
    // Goes through appendPartWithHeaders, which checks the headers once more before appending.
    auto headers = fileHeaders(name, fileName, mimeType, nullptr);
    if (!headers) return false;
    appendPartWithHeaders(*headers, data);
    return true;
}

// A plain form field: only a Content-Disposition header, no Content-Type.
bool SDPStreamingMultipartFormData::appendPartWithFormData(const ns::Data& data, const std::string& name) {
    auto quotedName = quotedParameter(name);
    if (!quotedName) {
        refuse(requestSerializationError(kLineBreakRefusal), nullptr);
        return false;
    }
    if (!writable({name})) {
        refuse(requestSerializationError(kEncodingRefusal), nullptr);
        return false;
    }
    ns::Dictionary headers;
    headers.set("Content-Disposition", ns::format("form-data; name=\"%@\"", *quotedName));
    appendPartWithHeaders(headers, data);
    return true;
}

void SDPStreamingMultipartFormData::appendPartWithHeaders(const ns::Dictionary& headers,
                                                          const ns::Data& body) {
    // One unwritable field or value refuses the whole part, and nothing is appended.
    for (const auto& [field, value] : headers) {
        if (!writable({field, value.description()})) {
            // Headers that cannot be written would vanish from the part: no request rather than that.
            refuse(requestSerializationError(kEncodingRefusal), nullptr);
            return;
        }
    }
    appendPart(headers, body, body.size());
}

// Takes effect on reads of the body stream that finalizing installs.
void SDPStreamingMultipartFormData::throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes,
                                                                    double delay) {
    bodyStream_->numberOfBytesInPacket = numberOfBytes;
    bodyStream_->delay = delay;
}

// An empty form returns the request unchanged, with no body stream and no multipart headers.
ns::URLRequest SDPStreamingMultipartFormData::requestByFinalizingMultipartFormData() {
    if (bodyStream_->isEmpty()) return request_;
    // The flags are set before Content-Length is computed, because they change the boundary byte
    // counts.
    bodyStream_->setInitialAndFinalBoundaries();
    request_.setHTTPBodyStream(bodyStream_);
    request_.setValue(ns::format("multipart/form-data; boundary=%@", boundary_), "Content-Type");
    request_.setValue(ns::format("%llu", bodyStream_->contentLength()), "Content-Length");
    return request_;
}

// ---------------------------------------------------------------------------------------------------
// The request serializer's multipart operations

std::optional<ns::URLRequest> SDPHTTPRequestSerializer::multipartFormRequestWithMethod(
    const std::string& method, const std::string& URLString, const ns::Value& parameters,
    const std::function<void(SDPMultipartFormData&)>& block, std::optional<ns::Error>* error) const {
    // The parameters are left out of this request so they can become form parts below instead.
    auto request = requestWithMethod(method, URLString, ns::Value(), error);
    if (!request) return std::nullopt;

    // Form parts are written in UTF-8 whatever the serializer's own encoding.
    SDPStreamingMultipartFormData formData(*request, ns::StringEncoding::UTF8);
    if (!parameters.isNil()) {
        for (const SDPQueryStringPair& pair : SDPFlattenQueryPairs(ns::Value(), parameters)) {
            std::optional<ns::Data> data;
            // Data values go in as they are, null becomes an empty part, and anything else is its
            // description in the serializer's encoding.
            if (pair.value.isData())
                data = pair.value.data();
            else if (pair.value.isNull())
                data = ns::Data();
            else
                data = ns::str::encode(pair.value.description(), stringEncoding());
            if (data) formData.appendPartWithFormData(*data, pair.field.description());
        }
    }
    // The caller's block runs after the parameter parts, so its parts follow them in the body.
    if (block) block(formData);

    // A refused part would leave the body without it: no request rather than a wrong one.
    if (formData.refusal()) {
        if (error) *error = formData.refusal();
        return std::nullopt;
    }
    return formData.requestByFinalizingMultipartFormData();
}

// Returns at once with the request minus its body stream; the copy into the file runs on a global
// queue, and the handler later gets nullopt or the error on the main queue.
ns::URLRequest SDPHTTPRequestSerializer::requestWithMultipartFormRequest(
    const ns::URLRequest& request, const ns::URL& fileURL,
    std::function<void(std::optional<ns::Error>)> completionHandler) const {
    std::shared_ptr<ns::InputStream> inputStream = request.HTTPBodyStream();
    std::shared_ptr<ns::OutputStream> outputStream =
        ns::OutputStream::outputStreamToFileAtPath(fileURL.path(), false);

    dispatch::Queue::global(dispatch::Priority::Default)
        ->async([inputStream, outputStream, completionHandler] {
            // Every failure ends with an error for the caller, also one a stream did not describe.
            auto failure = [](const std::shared_ptr<ns::Stream>& stream) {
                auto error = stream->streamError();
                return error ? *error : ns::Error(ns::POSIXErrorDomain, EIO);
            };
            std::optional<ns::Error> error;
            if (inputStream) inputStream->open();
            outputStream->open();
            std::uint8_t buffer[1024];
            // A request without a body stream still opens and closes the file, leaving it empty.
            while (inputStream && inputStream->hasBytesAvailable() && outputStream->hasSpaceAvailable()) {
                long bytesRead = inputStream->read(buffer, sizeof buffer);
                if (bytesRead < 0 || inputStream->streamError()) {
                    error = failure(inputStream);
                    break;
                }
                // A file stream may take fewer bytes than offered; what it leaves is offered again.
                for (long written = 0; written < bytesRead && !error;) {
                    long n =
                        outputStream->write(buffer + written, static_cast<std::size_t>(bytesRead - written));
                    if (n <= 0 || outputStream->streamError())
                        error = failure(outputStream);
                    else
                        written += n;
                }
                // A read of 0 bytes ends the loop, which would otherwise spin on a stream that
                // keeps reporting bytes available.
                if (error || bytesRead == 0) break;
            }
            // A stream that could not even open ends the loop before it starts.
            if (!error && outputStream->streamError()) error = failure(outputStream);
            if (!error && inputStream && inputStream->streamError()) error = failure(inputStream);
            // Both streams are closed on every path, error or not, before the handler is queued.
            outputStream->close();
            if (inputStream) inputStream->close();
            if (completionHandler)
                dispatch::Queue::main()->async([completionHandler, error] { completionHandler(error); });
        });

    ns::URLRequest out = request;
    out.setHTTPBodyStream(nullptr);
    return out;
}

// A link's own size is not the size of the file read through it.
std::optional<ns::Dictionary> SDPStreamingMultipartFormData::attributesOfFile(const std::string& path,
                                                                              ns::Error* error) {
    // When the path cannot be resolved, its own attributes are read instead.
    std::error_code failed;
    const auto target = std::filesystem::canonical(path, failed);
    return ns::FileManager::defaultManager().attributesOfItemAtPath(failed ? path : target.string(), error);
}
