// ns::XMLParser: the platform's event-driven XML reader (expat underneath). It reads a document held
// in memory and tells a weak delegate what it meets, in document order.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

inline constexpr const char* XMLParserErrorDomain = "NSXMLParserErrorDomain";

// XMLParserErrorDomain codes (the platform's numbering; faults without a code of their own report the
// internal error, with the reader's own message in the description).
inline constexpr long XMLParserInternalError = 1;
inline constexpr long XMLParserOutOfMemoryError = 2;
inline constexpr long XMLParserEmptyDocumentError = 4;
inline constexpr long XMLParserPrematureDocumentEndError = 5;
inline constexpr long XMLParserInvalidCharacterError = 9;
inline constexpr long XMLParserUndeclaredEntityError = 26;
inline constexpr long XMLParserTagNameMismatchError = 76;
inline constexpr long XMLParserExtraContentError = 86;
inline constexpr long XMLParserEntityRefLoopError = 89;  // also entity expansion beyond the limit
inline constexpr long XMLParserDelegateAbortedParseError = 512;

// User-info keys of a parse error beside the description: where it happened and the reader's message.
inline constexpr const char* XMLParserErrorLineNumberKey = "NSXMLParserErrorLineNumber";
inline constexpr const char* XMLParserErrorColumnKey = "NSXMLParserErrorColumn";
inline constexpr const char* XMLParserErrorMessageKey = "NSXMLParserErrorMessage";

class XMLParser;

// What the parser tells as it reads; every operation is optional (an empty body is what "the delegate
// does not respond" means). Element names: with namespace processing off, `elementName` is the name as
// written and the namespace URI and qualified name are absent; with it on, `elementName` is the local
// name, `namespaceURI` the element's namespace (absent for none) and `qualifiedName` "prefix:local"
// (the local name when unprefixed). Attributes are keyed by the name as written (qualified name).
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    virtual void parserDidStartDocument(XMLParser& /*parser*/) {}
    virtual void parserDidEndDocument(XMLParser& /*parser*/) {}
    virtual void parser_didStartElement_namespaceURI_qualifiedName_attributes(
        XMLParser& /*parser*/, const std::string& /*elementName*/,
        const std::optional<std::string>& /*namespaceURI*/,
        const std::optional<std::string>& /*qualifiedName*/, const Dictionary& /*attributes*/) {}
    virtual void parser_didEndElement_namespaceURI_qualifiedName(
        XMLParser& /*parser*/, const std::string& /*elementName*/,
        const std::optional<std::string>& /*namespaceURI*/,
        const std::optional<std::string>& /*qualifiedName*/) {}
    // Only with namespace processing and prefix reporting both on; the empty prefix is the default
    // namespace.
    virtual void parser_didStartMappingPrefix_toURI(XMLParser& /*parser*/, const std::string& /*prefix*/,
                                                    const std::string& /*namespaceURI*/) {}
    virtual void parser_didEndMappingPrefix(XMLParser& /*parser*/, const std::string& /*prefix*/) {}
    // Text between markup, entities expanded: one call per run of text between two other events (a
    // very long run comes in pieces).
    virtual void parser_foundCharacters(XMLParser& /*parser*/, const std::string& /*string*/) {}
    // The bytes of one CDATA section (UTF-8).
    virtual void parser_foundCDATA(XMLParser& /*parser*/, const Data& /*CDATABlock*/) {}
    // The parse stopped on `parseError` (also after abortParsing); no end-of-document follows.
    virtual void parser_parseErrorOccurred(XMLParser& /*parser*/, const Error& /*parseError*/) {}
};

class XMLParser : public Object {
public:
    explicit XMLParser(const Data& data);
    ~XMLParser() override;
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    std::weak_ptr<XMLParserDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<XMLParserDelegate> delegate) { delegate_ = std::move(delegate); }

    bool shouldProcessNamespaces() const { return shouldProcessNamespaces_; }
    void setShouldProcessNamespaces(bool on) { shouldProcessNamespaces_ = on; }
    bool shouldReportNamespacePrefixes() const { return shouldReportNamespacePrefixes_; }
    void setShouldReportNamespacePrefixes(bool on) { shouldReportNamespacePrefixes_ = on; }
    // Kept for callers that set it, but external entities are never fetched: a document must not make
    // the device read files or the network.
    bool shouldResolveExternalEntities() const { return shouldResolveExternalEntities_; }
    void setShouldResolveExternalEntities(bool on) { shouldResolveExternalEntities_ = on; }

    // Reads the whole document on the calling thread, telling the delegate as it goes. True when the
    // document was well formed and the parse was not aborted; otherwise parserError() says why.
    // Entity expansion is limited, so a small document cannot expand into gigabytes of text.
    bool parse();
    // Stops the parse in progress (from a delegate callback or another thread) with
    // XMLParserDelegateAbortedParseError; before parse() it makes the next parse stop at once.
    void abortParsing();

    std::optional<Error> parserError() const { return parserError_; }
    // Where the reader is (during a parse) or stopped (after it); lines and columns count from 1.
    long lineNumber() const;
    long columnNumber() const;

    std::string description() const override;

private:
    struct Run;  // the state of one parse (the expat parser and pending text)
    friend struct Run;

    Data data_;
    std::weak_ptr<XMLParserDelegate> delegate_;
    bool shouldProcessNamespaces_ = false;
    bool shouldReportNamespacePrefixes_ = false;
    bool shouldResolveExternalEntities_ = false;
    std::atomic<bool> aborted_{false};
    std::optional<Error> parserError_;
    Run* run_ = nullptr;  // set while parse() runs; used on the parsing thread only
    std::atomic<std::thread::id> parsingThread_{};
    long lineNumber_ = 0;
    long columnNumber_ = 0;
};

}  // namespace ns
