// XML documents from servers, read by the event parser with a delegate that takes every event.
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/XMLParser.h"

namespace {

class Listener : public ns::XMLParserDelegate {
public:
    void parser_didStartElement_namespaceURI_qualifiedName_attributes(
        ns::XMLParser&, const std::string& name, const std::optional<std::string>&,
        const std::optional<std::string>&, const ns::Dictionary& attributes) override {
        seen += name.size() + attributes.size();
    }
    void parser_foundCharacters(ns::XMLParser&, const std::string& text) override { seen += text.size(); }
    void parser_foundCDATA(ns::XMLParser&, const ns::Data& block) override { seen += block.size(); }
    std::size_t seen = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    if (size == 0) return 0;
    // The first byte picks the namespace options, the rest is the document.
    auto listener = std::make_shared<Listener>();
    ns::XMLParser parser(kxfuzz::data(bytes + 1, size - 1));
    parser.setShouldProcessNamespaces(bytes[0] & 1);
    parser.setShouldReportNamespacePrefixes(bytes[0] & 2);
    parser.setDelegate(listener);
    parser.parse();
    return 0;
}
