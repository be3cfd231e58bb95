/*
 * Drives expat over a document held in memory and turns its callbacks into delegate calls, in
 * document order. parse() builds a Run on its stack that owns the expat parser and registers Run's
 * static callbacks with the Run as user data. It then feeds the bytes in chunks and ends with
 * either end-of-document or an Error. That Error comes from a reason the Run recorded, from an
 * abort, or from expat's own error code. Character data is buffered and flushed before every other
 * event. The atomic aborted_ flag is checked at each callback and between chunks, and the line and
 * column are read from expat only on the parsing thread.
 */
#include "platform/foundation/XMLParser.h"

#include <algorithm>
#include <cstdio>

// The library declares its entity-amplification limits only for builds with DTD support; its
// configuration header says whether the installed build has it.
#if __has_include(<expat_config.h>)
#include <expat_config.h>
#endif
#include <expat.h>

#if defined(XML_DTD) && (XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4))
// Only when this is defined are expat's amplification setters called; otherwise configure()
// refuses every entity declaration instead.
#define KX_XML_AMPLIFICATION_LIMITS 1
#endif

namespace ns {

namespace {

// Separates namespace URI, local name and prefix in the names the reader hands over; a control
// character cannot occur in a well-formed document.
constexpr char NamespaceSeparator = '\x01';

// Documents are fed in pieces so that an abort from another thread is seen between them.
constexpr std::size_t ChunkSize = 1 << 20;

// Text is handed on at the latest when this much has gathered.
constexpr std::size_t TextFlushSize = 64 * 1024;

// Entity expansion: past this many bytes of output the expansion may be at most this many times the
// input, so that a few hundred bytes cannot expand into gigabytes.
constexpr unsigned long long AmplificationThreshold = 1 << 20;
// With these values a 20 KiB document is stopped once its entity output grows past roughly 100
// times its input, about 2 MB; below 1 MiB of output no ratio is checked.
constexpr float MaximumAmplification = 100.0f;

// A name split into its parts: namespaceURI is absent for a name in no namespace, and qualified is
// "prefix:local", or the local name when there is no prefix.
struct Name {
    std::string local;
    std::optional<std::string> namespaceURI;
    std::optional<std::string> qualified;
};

// "uri\1local\1prefix", "uri\1local" or "local", as the reader reports names with namespaces on.
Name splitName(const char* raw) {
    std::string text(raw);
    // Example: "urn:x\1item\1p" gives URI "urn:x", local "item" and qualified "p:item";
    // "urn:x\1item" gives qualified "item".
    std::size_t first = text.find(NamespaceSeparator);
    // No separator means the name is in no namespace, so the whole text is both the local and the
    // qualified name.
    if (first == std::string::npos) return {text, std::nullopt, text};
    Name name;
    name.namespaceURI = text.substr(0, first);
    std::size_t second = text.find(NamespaceSeparator, first + 1);
    // With no second separator the rest of the string after the URI is the local name.
    name.local = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    name.qualified = second == std::string::npos ? name.local : text.substr(second + 1) + ":" + name.local;
    return name;
}

// Maps expat's error to this domain's code. sawElement splits "no elements": for an empty input
// the document is empty, while for "<a>" cut off after a start tag it ended early.
long codeFor(XML_Error error, bool sawElement) {
    switch (error) {
        case XML_ERROR_NO_MEMORY:
            return XMLParserOutOfMemoryError;
        case XML_ERROR_NO_ELEMENTS:
            return sawElement ? XMLParserPrematureDocumentEndError : XMLParserEmptyDocumentError;
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_PARTIAL_CHAR:
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            return XMLParserPrematureDocumentEndError;
        case XML_ERROR_INVALID_TOKEN:
            return XMLParserInvalidCharacterError;
        case XML_ERROR_UNDEFINED_ENTITY:
            return XMLParserUndeclaredEntityError;
        case XML_ERROR_TAG_MISMATCH:
            return XMLParserTagNameMismatchError;
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
            return XMLParserExtraContentError;
        // Both a recursive entity reference and a breach of the amplification limit report the
        // entity-loop code.
        case XML_ERROR_RECURSIVE_ENTITY_REF:
#ifdef KX_XML_AMPLIFICATION_LIMITS
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
#endif
            return XMLParserEntityRefLoopError;
        // Any other expat error becomes the internal error; failure() still puts expat's own
        // message in the description.
        default:
            return XMLParserInternalError;
    }
}

}  // namespace

// One parse: the reader, the text gathered since the last event, and why we stopped the reader
// ourselves, if we did.
struct XMLParser::Run {
    XMLParser& owner;
    XML_Parser expat = nullptr;
    // Character data gathered since the last other event, handed on by flushText().
    std::string text;
    // Bytes of the open CDATA section, handed on as one block when it closes.
    std::string cdata;
    bool inCDATA = false;
    // Set by the first start tag and read by codeFor() to tell an empty document from one cut
    // short.
    bool sawElement = false;
    bool halted = false;  // no more events once the reader was told to stop
    // A reason recorded by the Run itself; failure() returns it in preference to expat's error
    // code.
    std::optional<Error> stopError;

    // The owner must outlive the Run; parse() keeps both alive for the whole parse.
    explicit Run(XMLParser& owner) : owner(owner) {}
    ~Run() {
        // expat is still null when configure() could not create it.
        if (expat) XML_ParserFree(expat);
    }

    // Calls the delegate if it is still there; the lock keeps it alive for the call.
    template <class F>
    void tell(F&& call) {
        // The delegate is held weakly; once it is gone, events are dropped without any call.
        if (auto delegate = owner.delegate_.lock()) call(*delegate);
    }

    // False (and the reader stopped) once the parse was aborted.
    bool proceed() {
        // Once halted, every later callback returns at once, so nothing reaches the delegate after
        // an abort.
        if (halted) return false;
        // An abort flagged from another thread takes effect here, at the first event after it.
        if (owner.aborted_) halt();
        return !halted;
    }
    void halt() {
        // Guards against asking expat to stop a second time.
        if (halted) return;
        halted = true;
        // A non-resumable stop: the XML_Parse call in progress returns an error, which feed()
        // reports as false.
        XML_StopParser(expat, XML_FALSE);
    }
    void stopWith(Error error) {
        stopError = std::move(error);
        halt();
    }

    void flushText() {
        if (text.empty()) return;
        std::string pending;
        // Swapping empties text before the delegate runs, so each piece is handed on exactly once
        // and without a copy.
        pending.swap(text);
        tell([&](XMLParserDelegate& d) { d.parser_foundCharacters(owner, pending); });
    }

    static Run& of(void* userData) { return *static_cast<Run*>(userData); }

    static void startElement(void* userData, const XML_Char* rawName, const XML_Char** attributes) {
        Run& run = of(userData);
        if (!run.proceed()) return;
        // Text before the tag goes out first, keeping document order.
        run.flushText();
        run.sawElement = true;
        bool namespaces = run.owner.shouldProcessNamespaces_;
        Dictionary attributeValues;
        // expat passes attributes as name/value pairs ending at a null name; with namespaces on,
        // each name is split and the attribute is keyed by its qualified name.
        for (const XML_Char** a = attributes; a[0]; a += 2)
            attributeValues.set(namespaces ? *splitName(a[0]).qualified : std::string(a[0]), a[1]);
        // flushText() may have run the delegate, which may have aborted; the element is then not
        // reported.
        if (!run.proceed()) return;
        if (namespaces) {
            Name name = splitName(rawName);
            run.tell([&](XMLParserDelegate& d) {
                d.parser_didStartElement_namespaceURI_qualifiedName_attributes(
                    run.owner, name.local, name.namespaceURI, name.qualified, attributeValues);
            });
        } else {
            // Without namespace processing the name is passed as written and both optional parts
            // are absent.
            run.tell([&](XMLParserDelegate& d) {
                d.parser_didStartElement_namespaceURI_qualifiedName_attributes(
                    run.owner, rawName, std::nullopt, std::nullopt, attributeValues);
            });
        }
    }

    static void endElement(void* userData, const XML_Char* rawName) {
        Run& run = of(userData);
        if (!run.proceed()) return;
        run.flushText();
        // As in startElement, the flush may have triggered an abort.
        if (!run.proceed()) return;
        if (run.owner.shouldProcessNamespaces_) {
            Name name = splitName(rawName);
            run.tell([&](XMLParserDelegate& d) {
                d.parser_didEndElement_namespaceURI_qualifiedName(run.owner, name.local, name.namespaceURI,
                                                                  name.qualified);
            });
        } else {
            run.tell([&](XMLParserDelegate& d) {
                d.parser_didEndElement_namespaceURI_qualifiedName(run.owner, rawName, std::nullopt,
                                                                  std::nullopt);
            });
        }
    }

    static void characters(void* userData, const XML_Char* s, int length) {
        Run& run = of(userData);
        if (!run.proceed()) return;
        // Inside a CDATA section text is kept apart and never flushed early; the whole section
        // goes out at its end.
        if (run.inCDATA) {
            run.cdata.append(s, static_cast<std::size_t>(length));
            return;
        }
        run.text.append(s, static_cast<std::size_t>(length));
        // A 200 KiB run of text reaches the delegate in pieces of at least 64 KiB each, with the
        // remainder in the last piece.
        if (run.text.size() >= TextFlushSize) run.flushText();
    }

    static void startCDATA(void* userData) {
        Run& run = of(userData);
        if (!run.proceed()) return;
        // Text before the section goes out as characters first.
        run.flushText();
        run.inCDATA = true;
        run.cdata.clear();
    }

    static void endCDATA(void* userData) {
        Run& run = of(userData);
        // Cleared before the abort check, so the flag never stays set after the section's end.
        run.inCDATA = false;
        if (!run.proceed()) return;
        Data block(run.cdata.begin(), run.cdata.end());
        run.cdata.clear();
        run.tell([&](XMLParserDelegate& d) { d.parser_foundCDATA(run.owner, block); });
    }

    static void startNamespace(void* userData, const XML_Char* prefix, const XML_Char* uri) {
        Run& run = of(userData);
        if (!run.proceed()) return;
        run.flushText();
        if (!run.proceed()) return;
        run.tell([&](XMLParserDelegate& d) {
            // expat passes a null prefix for the default namespace and a null URI when a prefix is
            // undeclared; both become empty strings.
            d.parser_didStartMappingPrefix_toURI(run.owner, prefix ? prefix : "", uri ? uri : "");
        });
    }

    static void endNamespace(void* userData, const XML_Char* prefix) {
        Run& run = of(userData);
        if (!run.proceed()) return;
        run.flushText();
        if (!run.proceed()) return;
        run.tell(
            [&](XMLParserDelegate& d) { d.parser_didEndMappingPrefix(run.owner, prefix ? prefix : ""); });
    }

#ifndef KX_XML_AMPLIFICATION_LIMITS
    // Without the reader's amplification limits, no entity may be declared at all: that is what
    // nested expansion needs.
    static void entityDeclaration(void* userData, const XML_Char* entityName, int, const XML_Char*, int,
                                  const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        Run& run = of(userData);
        // After a stop, later declarations leave the first recorded error in place.
        if (run.halted) return;
        std::string message = std::string("entity declarations are refused: ") + entityName;
        // The recorded error takes precedence over expat's own code in failure().
        run.stopWith(Error(XMLParserErrorDomain, XMLParserEntityRefLoopError,
                           {{LocalizedDescriptionKey, message}, {XMLParserErrorMessageKey, message}}));
    }
#endif

    // False only when expat could not be created.
    bool configure() {
        bool namespaces = owner.shouldProcessNamespaces_;
        // The namespace-aware parser joins URI, local name and prefix with NamespaceSeparator,
        // which splitName() takes apart.
        expat = namespaces ? XML_ParserCreateNS(nullptr, NamespaceSeparator) : XML_ParserCreate(nullptr);
        if (!expat) return false;
        // The static callbacks recover this Run through of(); the Run must stay at this address
        // while expat runs.
        XML_SetUserData(expat, this);
        XML_SetElementHandler(expat, startElement, endElement);
        XML_SetCharacterDataHandler(expat, characters);
        XML_SetCdataSectionHandler(expat, startCDATA, endCDATA);
        if (namespaces) {
            XML_SetReturnNSTriplet(expat, XML_TRUE);
            // Prefix-mapping events come only when both namespace processing and prefix reporting
            // are on.
            if (owner.shouldReportNamespacePrefixes_)
                XML_SetNamespaceDeclHandler(expat, startNamespace, endNamespace);
        }
        // External entities and the external DTD subset are never read, whatever the caller asked.
        XML_SetParamEntityParsing(expat, XML_PARAM_ENTITY_PARSING_NEVER);
#ifdef KX_XML_AMPLIFICATION_LIMITS
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(expat, MaximumAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(expat, AmplificationThreshold);
#else
        // Refusing every declaration leaves no entity that could expand in a nested way.
        XML_SetEntityDeclHandler(expat, entityDeclaration);
#endif
        return true;
    }

    // Feeds the whole document; true when the reader accepted it.
    bool feed(const Data& data) {
        // Example: a 2.5 MiB document is fed as 1 MiB, 1 MiB and 0.5 MiB, and only the third is
        // marked final. Empty data still runs the loop once with length 0 marked final, so expat
        // reports that no element was found.
        std::size_t offset = 0;
        do {
            // Between chunks an abort from another thread is noticed even when no callback fires.
            if (!proceed()) return false;
            std::size_t length = std::min(ChunkSize, data.size() - offset);
            bool last = offset + length == data.size();
            const char* bytes = reinterpret_cast<const char*>(data.data()) + offset;
            if (XML_Parse(expat, bytes, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK)
                return false;
            offset += length;
        } while (offset < data.size());
        // A halt recorded in the last chunk still makes the feed fail.
        return !halted;
    }

    long line() const {
        // expat counts lines from 1.
        return static_cast<long>(XML_GetCurrentLineNumber(expat));
    }
    long column() const {
        // expat counts columns from 0; adding 1 makes them count from 1, as the header promises.
        return static_cast<long>(XML_GetCurrentColumnNumber(expat)) + 1;
    }

    // Order of precedence: a reason the Run recorded, then an abort, then expat's own error code.
    Error failure() {
        if (stopError) return *stopError;
        long line = this->line();
        long column = this->column();
        XML_Error code = XML_GetErrorCode(expat);
        std::string message;
        long errorCode;
        // Example: abortParsing() from another thread makes the next callback halt, expat then
        // reports that it was aborted, and the code becomes 512 with "parsing aborted". An abort
        // after a clean last chunk leaves expat with no error and takes the same path.
        if (owner.aborted_ && (halted || code == XML_ERROR_NONE || code == XML_ERROR_ABORTED)) {
            errorCode = XMLParserDelegateAbortedParseError;
            message = "parsing aborted";
        } else {
            errorCode = codeFor(code, sawElement);
            const XML_LChar* text = XML_ErrorString(code);
            message = text ? text : "unknown error";
        }
        std::string description =
            "Line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
        return Error(XMLParserErrorDomain, errorCode,
                     {{LocalizedDescriptionKey, description},
                      {XMLParserErrorMessageKey, message},
                      {XMLParserErrorLineNumberKey, line},
                      {XMLParserErrorColumnKey, column}});
    }
};

XMLParser::XMLParser(const Data& data) : data_(data) {}

XMLParser::~XMLParser() = default;

// Each call starts clean: any earlier error and position are dropped before the new Run is made.
bool XMLParser::parse() {
    parserError_.reset();
    lineNumber_ = 0;
    columnNumber_ = 0;
    Run run(*this);
    bool ok = false;
    // If the reader cannot be created, the delegate gets only the error, with no
    // start-of-document.
    if (!run.configure()) {
        run.stopError = Error(XMLParserErrorDomain, XMLParserOutOfMemoryError,
                              {{LocalizedDescriptionKey, "the XML reader could not be created"}});
    } else {
        // Published so that abortParsing() and the position getters, when called on this thread,
        // reach the live Run.
        run_ = &run;
        parsingThread_ = std::this_thread::get_id();
        // Start-of-document is told before any byte is fed, so an abort made here stops the feed
        // at its first check.
        run.tell([&](XMLParserDelegate& d) { d.parserDidStartDocument(*this); });
        ok = run.feed(data_);
        // Text still buffered after the last chunk goes out before end-of-document.
        if (ok) run.flushText();
        // An abort that arrived after the last callback still makes the parse fail.
        ok = ok && !aborted_;
        // Saved because the Run and its expat parser are destroyed when parse() returns.
        lineNumber_ = run.line();
        columnNumber_ = run.column();
    }
    if (ok) {
        run.tell([&](XMLParserDelegate& d) { d.parserDidEndDocument(*this); });
    } else {
        parserError_ = run.failure();
        run.tell([&](XMLParserDelegate& d) { d.parser_parseErrorOccurred(*this, *parserError_); });
    }
    run_ = nullptr;
    parsingThread_ = std::thread::id();
    // Reset so that the next parse starts unaborted; an abort that arrives after this line makes
    // the next parse stop at once.
    aborted_ = false;
    return ok;
}

// The flag is atomic, so any thread may set it.
void XMLParser::abortParsing() {
    aborted_ = true;
    // From a callback the reader stops right away; another thread's request is seen at the next event.
    if (parsingThread_.load() == std::this_thread::get_id() && run_) run_->halt();
}

long XMLParser::lineNumber() const {
    // Off the parsing thread run_ is never touched, and the saved values are returned instead:
    // zero while a parse runs elsewhere, or the last parse's final position.
    return parsingThread_.load() == std::this_thread::get_id() && run_ ? run_->line() : lineNumber_;
}

long XMLParser::columnNumber() const {
    return parsingThread_.load() == std::this_thread::get_id() && run_ ? run_->column() : columnNumber_;
}

std::string XMLParser::description() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "<NSXMLParser: %p>", static_cast<const void*>(this));
    return buf;
}

}  // namespace ns
