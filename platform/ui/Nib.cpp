/*
 * Keeps process-wide tables of nib factories and storyboard scene factories, filled by name from
 * registration calls and read by the lookup and instantiate methods. Every table access takes the
 * one registry lock. Lookups hand back light handles (a Nib holding a copy of its factory, a
 * Storyboard holding only its name), and the actual building happens later, outside the lock, when
 * the caller instantiates.
 */
#include "platform/ui/Nib.h"

#include <map>

#include "platform/base/Mutex.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {

// Scenes of one storyboard by identifier; an empty `initial` means no scene was marked initial.
struct Scenes {
    std::map<std::string, Storyboard::SceneFactory> byId;
    std::string initial;
};

// Registration may run from static initialisers of any file, so the tables are built on first use
// and guarded.
struct Registry {
    ns::Lock lock;
    std::map<std::string, Nib::Factory> nibs KX_GUARDED_BY(lock);
    std::map<std::string, Scenes> storyboards KX_GUARDED_BY(lock);
};

// Function-local static, so it is built on the first call from any static initialiser, whatever
// the order in which files are initialised.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

// A second registration under the same name replaces the first.
void Nib::registerNib(const std::string& name, Factory factory) {
    ns::Locker guard(registry().lock);
    registry().nibs[name] = std::move(factory);
}

bool Nib::exists(const std::string& name) {
    ns::Locker guard(registry().lock);
    return registry().nibs.count(name) > 0;
}

std::shared_ptr<Nib> Nib::nibWithNibName(const std::string& name) {
    ns::Locker guard(registry().lock);
    auto it = registry().nibs.find(name);
    if (it == registry().nibs.end()) return nullptr;
    // The Nib keeps its own copy of the factory, so a later re-registration under this name does
    // not change a Nib already handed out.
    return std::shared_ptr<Nib>(new Nib(name, it->second));
}

std::vector<std::shared_ptr<View>> Nib::instantiateWithOwner(const std::shared_ptr<Responder>& owner) const {
    // An empty factory yields no views rather than a call on an empty std::function.
    return factory_ ? factory_(owner) : std::vector<std::shared_ptr<View>>{};
}

void Storyboard::registerScene(const std::string& storyboard, const std::string& identifier,
                               SceneFactory factory, bool initial) {
    ns::Locker guard(registry().lock);
    // The storyboard entry is created by its first scene; this is what makes storyboardWithName
    // find it.
    Scenes& scenes = registry().storyboards[storyboard];
    scenes.byId[identifier] = std::move(factory);
    // A later scene registered as initial takes over; registering with initial false leaves the
    // current initial scene as it is.
    if (initial) scenes.initial = identifier;
}

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    ns::Locker guard(registry().lock);
    if (!registry().storyboards.count(name)) return nullptr;
    return std::shared_ptr<Storyboard>(new Storyboard(name));
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& id) const {
    // The factory is copied out under the lock and called after the lock is released, so the scene
    // runs without the registry locked and may use the registry itself.
    SceneFactory factory;
    {
        ns::Locker guard(registry().lock);
        const Scenes& scenes = registry().storyboards[name_];
        auto it = scenes.byId.find(id);
        if (it != scenes.byId.end()) factory = it->second;
    }
    if (!factory)
        throw ns::Exception(
            ns::InvalidArgumentException,
            "Storyboard (" + name_ + ") doesn't contain a view controller with identifier '" + id + "'");
    auto controller = factory();
    // Each controller made from a storyboard is tagged with the storyboard's name.
    if (controller) controller->storyboardName_ = name_;
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    std::string initial;
    {
        ns::Locker guard(registry().lock);
        initial = registry().storyboards[name_].initial;
    }
    return initial.empty() ? nullptr : instantiateViewControllerWithIdentifier(initial);
}

}  // namespace ui
