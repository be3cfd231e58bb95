/*
 * Tests kx::NoDestructor, which builds its object inside its own storage from the arguments passed
 * to it and never runs that object's destructor. One test watches a Probe's flag after the holder
 * leaves scope. The other uses function-local statics to show that one object is shared for the
 * whole process, and that the holder type is trivially destructible.
 */
#include "platform/base/NoDestructor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Records its destruction, which a never-destroyed holder must not cause.
struct Probe {
    Probe(bool* destroyed, std::string name) : destroyed(destroyed), name(std::move(name)) {}
    // If this ever runs, the flag flips; the flag still being false after the holder's scope shows
    // the destructor was skipped.
    ~Probe() { *destroyed = true; }
    bool* destroyed;
    std::string name;
};

TEST(NoDestructor, BuildsInPlaceWithTheGivenArgumentsAndNeverDestroys) {
    bool destroyed = false;
    {
        kx::NoDestructor<Probe> holder(&destroyed, "registry");
        EXPECT_EQ(holder->name, "registry");
        EXPECT_EQ(&*holder, holder.get());
        // The object sits inside the holder, not on the heap.
        auto* begin = reinterpret_cast<const unsigned char*>(&holder);
        auto* object = reinterpret_cast<const unsigned char*>(holder.get());
        // The object's address lies within the holder's own bytes, from its start up to start plus
        // sizeof(holder).
        EXPECT_GE(object, begin);
        EXPECT_LT(object, begin + sizeof(holder));
    }
    EXPECT_FALSE(destroyed);
}

TEST(NoDestructor, FunctionLocalStaticIsOneObjectForTheProcess) {
    auto table = []() -> std::map<std::string, int>& {
        static kx::NoDestructor<std::map<std::string, int>> t;
        return *t;
    };
    table()["a"] = 1;
    table()["b"] = 2;
    EXPECT_EQ(&table(), &table());
    EXPECT_EQ(table().size(), 2u);

    static const kx::NoDestructor<std::shared_ptr<int>> shared(std::make_shared<int>(7));
    EXPECT_EQ(**shared, 7);
    // The holder is trivially destructible even around std::string, so a static of this type needs
    // no destruction at program exit.
    EXPECT_TRUE(std::is_trivially_destructible_v<kx::NoDestructor<std::string>>);
}

}  // namespace
