/*
 * Tests XMLParser through a Recorder delegate that turns each callback into one line of a shared
 * log, so each test compares the whole event sequence with an expected list. Parse wires a parser,
 * its data and the delegate together; the parser holds the delegate only weakly, so the Recorder
 * lives only while Parse or the test owns it. The tests cover event order with and without
 * namespaces, errors for malformed input, entity limits, a delegate released mid-parse, aborting
 * and reparsing.
 */
#include "platform/foundation/XMLParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace ns {
namespace {

// Absent namespace URIs and qualified names print as "-", so "<item - -" means neither was
// reported.
std::string orDash(const std::optional<std::string>& text) {
    return text ? *text : "-";
}

// Writes every event as one line into a log that outlives the delegate.
class Recorder : public XMLParserDelegate {
public:
    explicit Recorder(std::shared_ptr<std::vector<std::string>> log) : log(std::move(log)) {}

    void parserDidStartDocument(XMLParser&) override { add("begin"); }
    void parserDidEndDocument(XMLParser&) override { add("end"); }
    void parser_didStartElement_namespaceURI_qualifiedName_attributes(XMLParser&, const std::string& name,
                                                                      const std::optional<std::string>& uri,
                                                                      const std::optional<std::string>& qName,
                                                                      const Dictionary& attributes) override {
        std::string line = "<" + name + " " + orDash(uri) + " " + orDash(qName);
        // Attributes are printed in dictionary order, which the expected logs require to match the
        // order written in the tag.
        for (const auto& [key, value] : attributes) line += " " + key + "=" + value.string();
        add(line);
    }
    void parser_didEndElement_namespaceURI_qualifiedName(XMLParser&, const std::string& name,
                                                         const std::optional<std::string>& uri,
                                                         const std::optional<std::string>& qName) override {
        add("</" + name + " " + orDash(uri) + " " + orDash(qName));
    }
    void parser_didStartMappingPrefix_toURI(XMLParser&, const std::string& prefix,
                                            const std::string& uri) override {
        add("map " + prefix + "=" + uri);
    }
    void parser_didEndMappingPrefix(XMLParser&, const std::string& prefix) override {
        add("unmap " + prefix);
    }
    void parser_foundCharacters(XMLParser&, const std::string& text) override {
        // characters counts all text, even after logging stops at 1000 characters, so the entity
        // test can bound how much expansion reached the delegate without filling the log.
        characters += text.size();
        if (characters < 1000) add("text " + text);
    }
    void parser_foundCDATA(XMLParser&, const Data& block) override { add("cdata " + stringFromData(block)); }
    void parser_parseErrorOccurred(XMLParser&, const Error& error) override {
        add("error " + std::to_string(error.code));
    }

    void add(std::string line) {
        log->push_back(std::move(line));
        // afterEvent runs after the line is stored, so a test can react to an event, for example
        // by aborting or dropping the delegate, with the triggering line already in the log.
        if (afterEvent) afterEvent(log->back());
    }

    std::shared_ptr<std::vector<std::string>> log;
    std::function<void(const std::string&)> afterEvent;
    std::size_t characters = 0;
};

struct Parse {
    // Members initialise in declaration order, so log exists before recorder is built from it, and
    // both exist before the constructor body hands recorder to the parser.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(log);
    std::shared_ptr<XMLParser> parser;

    explicit Parse(std::string_view document)
        : parser(std::make_shared<XMLParser>(dataFromString(document))) {
        parser->setDelegate(recorder);
    }
};

// The shared document mixes a prefixed root, a default namespace on item, escaped entities in
// attributes and text, non-ASCII text, a CDATA block, and an empty prefixed element followed by
// text.
constexpr const char* Document =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<r:root xmlns:r=\"urn:r\" id=\"7\"><item xmlns=\"urn:d\" a=\"1\" b=\"x &amp; y\">Tea &lt;hot&gt; "
    "茶</item>"
    "<![CDATA[<raw> & ]]><r:empty r:k=\"v\"/>tail</r:root>";

TEST(XMLParser, ReportsEventsInDocumentOrderWithNamesAsWritten) {
    Parse p(Document);
    EXPECT_FALSE(p.parser->shouldProcessNamespaces());
    EXPECT_FALSE(p.parser->shouldResolveExternalEntities());
    ASSERT_TRUE(p.parser->parse());
    EXPECT_FALSE(p.parser->parserError());
    const std::vector<std::string> expected = {
        "begin",
        "<r:root - - xmlns:r=urn:r id=7",
        "<item - - xmlns=urn:d a=1 b=x & y",
        "text Tea <hot> 茶",
        "</item - -",
        "cdata <raw> & ",
        "<r:empty - - r:k=v",
        "</r:empty - -",
        "text tail",
        "</r:root - -",
        "end",
    };
    EXPECT_EQ(*p.log, expected);
}

TEST(XMLParser, WithNamespacesReportsLocalNamesURIsAndPrefixMappings) {
    Parse p(Document);
    p.parser->setShouldProcessNamespaces(true);
    p.parser->setShouldReportNamespacePrefixes(true);
    ASSERT_TRUE(p.parser->parse());
    // With namespaces, elements report local name, URI and qualified name, and xmlns attributes
    // disappear; each mapping opens before its element and closes after its end, the default
    // namespace under the empty prefix.
    const std::vector<std::string> expected = {
        "begin",
        "map r=urn:r",
        "<root urn:r r:root id=7",
        "map =urn:d",
        "<item urn:d item a=1 b=x & y",
        "text Tea <hot> 茶",
        "</item urn:d item",
        "unmap ",
        "cdata <raw> & ",
        "<empty urn:r r:empty r:k=v",
        "</empty urn:r r:empty",
        "text tail",
        "</root urn:r r:root",
        "unmap r",
        "end",
    };
    EXPECT_EQ(*p.log, expected);

    // Without prefix reporting the mappings are left out.
    Parse quiet(Document);
    quiet.parser->setShouldProcessNamespaces(true);
    ASSERT_TRUE(quiet.parser->parse());
    EXPECT_EQ(quiet.log->at(1), "<root urn:r r:root id=7");
    EXPECT_EQ(quiet.log->size(), expected.size() - 4);
}

TEST(XMLParser, MalformedDocumentsAreRefusedWithWhereAndWhy) {
    struct Case {
        const char* document;
        long code;
        long line;
    };
    const Case cases[] = {
        {"", XMLParserEmptyDocumentError, 1},
        {"<a>\n<b>\n</a>", XMLParserTagNameMismatchError, 3},
        {"<a>\n  <b></b>", XMLParserPrematureDocumentEndError, 2},
        {"<a/>\n<b/>", XMLParserExtraContentError, 2},
        {"<a>\n&nope;</a>", XMLParserUndeclaredEntityError, 2},
        {"<a>\x01</a>", XMLParserInvalidCharacterError, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        Parse p(c.document);
        EXPECT_FALSE(p.parser->parse());
        auto error = p.parser->parserError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, "NSXMLParserErrorDomain");
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(p.parser->lineNumber(), c.line);
        EXPECT_EQ(error->userInfo[XMLParserErrorLineNumberKey].integerValue(), c.line);
        EXPECT_NE(error->localizedDescription().find("Line " + std::to_string(c.line) + ", column "),
                  std::string::npos);
        // The delegate hears the error as its last event and never hears the document end.
        EXPECT_EQ(p.log->back(), "error " + std::to_string(c.code));
        EXPECT_EQ(std::count(p.log->begin(), p.log->end(), "end"), 0);
    }
}

TEST(XMLParser, EntityExpansionIsLimitedAndExternalEntitiesAreNeverRead) {
    std::string bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lollollollollollollollollollol\">\n";
    // Each lolN entity holds ten references to lol(N-1), so lol9 expands to 10^9 copies of the
    // 30-character lol0, about 30 GB.
    for (int i = 1; i <= 9; ++i)
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k) refs += "&lol" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">\n";
    bomb += "]>\n<lolz>&lol9;</lolz>";
    Parse p(bomb);
    EXPECT_FALSE(p.parser->parse());
    ASSERT_TRUE(p.parser->parserError());
    EXPECT_EQ(p.parser->parserError()->code, XMLParserEntityRefLoopError);
    // 16u << 20 is 16 × 2^20 characters, 16 MiB.
    EXPECT_LT(p.recorder->characters, 16u << 20);  // stopped long before the 30 GB it asks for

    // A plain internal entity is still expanded.
    Parse small("<!DOCTYPE r [<!ENTITY who \"world\">]><r>hello &who;</r>");
    ASSERT_TRUE(small.parser->parse());
    EXPECT_EQ(small.log->at(2), "text hello world");

    // An external entity stays unread even when the caller asks for resolution.
    Parse external("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>[&x;]</r>");
    external.parser->setShouldResolveExternalEntities(true);
    external.parser->parse();
    // The parse result is ignored; only whether text from the referenced file reached the delegate
    // is checked.
    for (const std::string& line : *external.log) EXPECT_EQ(line.find("root:"), std::string::npos) << line;
}

TEST(XMLParser, ADelegateGoneMidParseIsToldNothingMore) {
    Parse p("<a><b>text</b><c/></a>");
    p.recorder->afterEvent = [&](const std::string& line) {
        if (line.starts_with("<b")) p.recorder.reset();  // the last owner lets go during the callback
    };
    EXPECT_TRUE(p.parser->parse());
    // Parsing still succeeds, but no event after the one whose callback released the delegate is
    // logged, since the parser's weak reference has expired.
    const std::vector<std::string> expected = {"begin", "<a - -", "<b - -"};
    EXPECT_EQ(*p.log, expected);
    EXPECT_TRUE(p.parser->delegate().expired());
}

TEST(XMLParser, AbortingStopsTheParseWithTheAbortError) {
    Parse p("<a><b/><c/><d/></a>");
    p.recorder->afterEvent = [&](const std::string& line) {
        if (line.starts_with("<b")) p.parser->abortParsing();
    };
    EXPECT_FALSE(p.parser->parse());
    ASSERT_TRUE(p.parser->parserError());
    EXPECT_EQ(p.parser->parserError()->code, XMLParserDelegateAbortedParseError);
    // The log shows the abort code, 512, as reported through parser_parseErrorOccurred, and no
    // events after the aborting callback.
    const std::vector<std::string> expected = {"begin", "<a - -", "<b - -", "error 512"};
    EXPECT_EQ(*p.log, expected);
    EXPECT_EQ(p.parser->lineNumber(), 1);

    // From another thread the abort is seen at the next event.
    p.recorder->afterEvent = [&](const std::string& line) {
        // The helper thread is joined inside the callback, so the abort is already requested when
        // the parser resumes; the line before the error is therefore the "<c" start.
        if (line.starts_with("<c")) std::thread([&] { p.parser->abortParsing(); }).join();
    };
    p.log->clear();
    EXPECT_FALSE(p.parser->parse());
    EXPECT_EQ(p.parser->parserError()->code, XMLParserDelegateAbortedParseError);
    EXPECT_EQ(p.log->at(p.log->size() - 2), "<c - -");

    // The next parse reads the document again from the start.
    p.recorder->afterEvent = nullptr;
    p.log->clear();
    // The same parser clears the earlier abort error and runs to the end with the same delegate.
    EXPECT_TRUE(p.parser->parse());
    EXPECT_FALSE(p.parser->parserError());
    EXPECT_EQ(p.log->back(), "end");
}

}  // namespace
}  // namespace ns
