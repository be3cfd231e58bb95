// Streamed "multipart/form-data" bodies: a builder collects parts made from data, files or streams,
// and a body stream produces the encoded body part by part (boundaries and part headers made on the
// fly, file and stream bodies read straight into the reader's buffer), with optional throttling.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URL.h"
#include "platform/network/URLRequest.h"
#include "platform/storage/Stream.h"
#include "platform/text/Encodings.h"

// What a multipart builder offers the caller's body closure. Names and file names go into quoted
// header parameters: a double quote in them is written as "%22", and a line break refuses the part
// (the append answers false and the request is not built), as does a name, file name, type or
// header that is not UTF-8 or that the chosen string encoding cannot write.
class SDPMultipartFormData {
public:
    virtual ~SDPMultipartFormData() = default;

    // The file's last path component as the file name, its MIME type from the extension.
    virtual bool appendPartWithFileURL(const ns::URL& fileURL, const std::string& name,
                                       std::optional<ns::Error>* error) = 0;
    // Fails (with *error) for a URL that is not a file URL, a file that cannot be reached, or one
    // whose size cannot be read.
    virtual bool appendPartWithFileURL(const ns::URL& fileURL, const std::string& name,
                                       const std::string& fileName, const std::string& mimeType,
                                       std::optional<ns::Error>* error) = 0;
    // `length` bytes of the stream, read while the body is sent.
    virtual bool appendPartWithInputStream(std::shared_ptr<ns::InputStream> inputStream,
                                           const std::string& name, const std::string& fileName,
                                           std::uint64_t length, const std::string& mimeType) = 0;
    virtual bool appendPartWithFileData(const ns::Data& data, const std::string& name,
                                        const std::string& fileName, const std::string& mimeType) = 0;
    virtual bool appendPartWithFormData(const ns::Data& data, const std::string& name) = 0;
    // A part with the caller's own headers (field -> value), written as given.
    virtual void appendPartWithHeaders(const ns::Dictionary& headers, const ns::Data& body) = 0;
    // At most `numberOfBytes` per read of the body, and a pause of `delay` seconds after each part read.
    virtual void throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes, double delay) = 0;
};

// One part of the body: encapsulation boundary, header block, body bytes, and the closing boundary
// when it is the last part. Read phase by phase; one read may cross several phases.
class SDPHTTPBodyPart {
public:
    enum class Phase : std::int32_t { EncapsulationBoundary = 1, Header = 2, Body = 3, FinalBoundary = 4 };
    using Body = std::variant<std::monostate, ns::Data, ns::URL, std::shared_ptr<ns::InputStream>>;

    SDPHTTPBodyPart();
    ~SDPHTTPBodyPart();
    SDPHTTPBodyPart(const SDPHTTPBodyPart&) = delete;
    SDPHTTPBodyPart& operator=(const SDPHTTPBodyPart&) = delete;

    ns::StringEncoding stringEncoding = ns::StringEncoding::UTF8;
    ns::Dictionary headers;
    std::string boundary;
    Body body;
    std::uint64_t bodyContentLength = 0;
    bool hasInitialBoundary = false;
    bool hasFinalBoundary = false;

    // The stream over the body, made on first use (the body stream itself for a stream body).
    const std::shared_ptr<ns::InputStream>& inputStream();
    std::string stringForHeaders() const;
    std::uint64_t contentLength() const;
    bool hasBytesAvailable();
    // Bytes delivered into the buffer, or -1 when the body's stream failed.
    long read(std::uint8_t* buffer, std::size_t length);
    Phase phase() const { return phase_; }

    // Same encoding, headers, boundary, body and length; the boundary marks are the owner's to set.
    std::unique_ptr<SDPHTTPBodyPart> copy() const;

private:
    long readData(const ns::Data& data, std::uint8_t* buffer, std::size_t length);
    void transitionToNextPhase();
    ns::Data encoded(const std::string& text) const;
    std::string openingBoundary() const;
    std::string closingBoundary() const;

    Phase phase_ = Phase::EncapsulationBoundary;
    std::shared_ptr<ns::InputStream> inputStream_;
    std::size_t phaseReadOffset_ = 0;
};

// The encoded body as a readable stream over its parts. A part whose stream fails puts the body
// stream in the error status (reads answer -1), so that no body with a hole is ever sent.
class SDPMultipartBodyStream : public ns::InputStream {
public:
    explicit SDPMultipartBodyStream(ns::StringEncoding encoding);  // initWithStringEncoding:

    ns::StringEncoding stringEncoding() const { return stringEncoding_; }
    // The largest signed 64-bit value unless throttled.
    std::uint64_t numberOfBytesInPacket =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    double delay = 0;

    void appendHTTPBodyPart(std::unique_ptr<SDPHTTPBodyPart> part);
    // The first part opens with the initial boundary, the last closes the body.
    void setInitialAndFinalBoundaries();
    const std::vector<std::unique_ptr<SDPHTTPBodyPart>>& HTTPBodyParts() const { return parts_; }
    std::uint64_t contentLength() const;
    bool isEmpty() const { return parts_.empty(); }

    void open() override;
    void close() override;
    long read(std::uint8_t* buffer, std::size_t maxLength) override;
    bool hasBytesAvailable() const override;
    std::optional<ns::Error> streamError() const override { return streamError_; }

    // A fresh stream over copies of the parts, to send the body again.
    std::shared_ptr<SDPMultipartBodyStream> copy() const;

private:
    ns::StringEncoding stringEncoding_;
    std::vector<std::unique_ptr<SDPHTTPBodyPart>> parts_;
    std::size_t nextPart_ = 0;
    SDPHTTPBodyPart* currentHTTPBodyPart_ = nullptr;
    std::optional<ns::Error> streamError_;
};

// The builder behind a multipart request.
class SDPStreamingMultipartFormData : public SDPMultipartFormData {
public:
    // Keeps a copy of the request; the boundary is "SDPBoundary+" and 16 random hex digits.
    SDPStreamingMultipartFormData(const ns::URLRequest& request, ns::StringEncoding encoding);

    const ns::URLRequest& request() const { return request_; }
    void setRequest(const ns::URLRequest& request) { request_ = request; }
    ns::StringEncoding stringEncoding() const { return stringEncoding_; }
    const std::string& boundary() const { return boundary_; }
    const std::shared_ptr<SDPMultipartBodyStream>& bodyStream() const { return bodyStream_; }
    // Why the first refused part was refused, if one was.
    const std::optional<ns::Error>& refusal() const { return refusal_; }

    bool appendPartWithFileURL(const ns::URL& fileURL, const std::string& name,
                               std::optional<ns::Error>* error) override;
    bool appendPartWithFileURL(const ns::URL& fileURL, const std::string& name, const std::string& fileName,
                               const std::string& mimeType, std::optional<ns::Error>* error) override;
    bool appendPartWithInputStream(std::shared_ptr<ns::InputStream> inputStream, const std::string& name,
                                   const std::string& fileName, std::uint64_t length,
                                   const std::string& mimeType) override;
    bool appendPartWithFileData(const ns::Data& data, const std::string& name, const std::string& fileName,
                                const std::string& mimeType) override;
    bool appendPartWithFormData(const ns::Data& data, const std::string& name) override;
    void appendPartWithHeaders(const ns::Dictionary& headers, const ns::Data& body) override;
    void throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes, double delay) override;

    // The request with the body stream, "Content-Type: multipart/form-data; boundary=..." and the
    // body's exact "Content-Length"; unchanged when no part was appended.
    ns::URLRequest requestByFinalizingMultipartFormData();

private:
    // The part headers of a file, stream or data part; nullopt (and a refusal) for a line break.
    std::optional<ns::Dictionary> fileHeaders(const std::string& name, const std::string& fileName,
                                              const std::string& mimeType, std::optional<ns::Error>* error);
    void appendPart(ns::Dictionary headers, SDPHTTPBodyPart::Body body, std::uint64_t length);
    // Every text is UTF-8 that the builder's string encoding can write.
    bool writable(std::initializer_list<std::string_view> texts) const;
    void refuse(const ns::Error& error, std::optional<ns::Error>* out);
    // The attributes of the file a path leads to, through links: its size is what the part sends.
    static std::optional<ns::Dictionary> attributesOfFile(const std::string& path, ns::Error* error);

    ns::URLRequest request_;
    ns::StringEncoding stringEncoding_;
    std::string boundary_;
    std::shared_ptr<SDPMultipartBodyStream> bodyStream_;
    std::optional<ns::Error> refusal_;
};
