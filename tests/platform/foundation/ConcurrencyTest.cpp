// The foundation's process-wide state (the unarchiver's class registry, the log) used from several
// threads at once; this suite also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UUID.h"

namespace ns {
namespace {

// A coding class whose only encoded key is "text"; the factory registered below rebuilds it from
// that key.
class Tag : public Coding {
public:
    explicit Tag(std::string text) : text(std::move(text)) {}
    std::string className() const override { return "KxTag"; }
    void encodeWithCoder(Coder& coder) const override { coder.encodeObject(Value(text), "text"); }
    std::string text;
};

TEST(FoundationThreads, ArchivingAndRegisteringRunSideBySide) {
    // Registered before any thread starts, so every reader finds the factory while the last thread
    // adds only unrelated names.
    KeyedUnarchiver::registerClass(
        "KxTag", [](Coder& c) { return std::make_shared<Tag>(c.decodeObjectForKey("text").string()); });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 40; ++i) {
                // The UUID plus the thread number makes each text unique, so a result crossed
                // between threads fails the comparison.
                std::string text = UUID().UUIDString() + std::to_string(t);
                Value root = Value::dictionary(
                    {{"tag", Value(std::shared_ptr<Object>(std::make_shared<Tag>(text)))}, {"n", i}});
                Value back =
                    KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(root));
                auto tag = back["tag"].objectAs<Tag>();
                Value json = JSONSerialization::JSONObjectWithString(
                    JSONSerialization::stringWithJSONObject(Value::array({text, i})).value_or(""));
                // A pass counts only when the archive and the JSON round trip both return exactly
                // what went in.
                if (tag && tag->text == text && back["n"].intValue() == i && json[0].string() == text) ++good;
            }
        });
    }
    // Registering other classes meanwhile must not disturb the readers.
    threads.emplace_back([] {
        // A hundred new names, each with a factory that builds nothing, registered while the other
        // threads read.
        for (int i = 0; i < 100; ++i)
            KeyedUnarchiver::registerClass("KxOther" + std::to_string(i), [](Coder&) { return nullptr; });
    });
    for (auto& t : threads) t.join();
    // Six threads of forty passes each means 240 passes must succeed.
    EXPECT_EQ(good.load(), 6 * 40);
}

}  // namespace
}  // namespace ns
