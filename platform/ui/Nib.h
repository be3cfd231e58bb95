// ui::Nib and ui::Storyboard: interface files as C++ factories registered by name. A nib factory
// builds its top-level views, sets the owner's outlets and wires actions; a storyboard scene
// factory builds a view controller. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Responder;
class View;
class ViewController;

class Nib {
public:
    // Builds the top-level views; `owner` is the file's owner (may be null).
    using Factory =
        std::function<std::vector<std::shared_ptr<View>>(const std::shared_ptr<Responder>& owner)>;

    // Registers (or replaces) a nib under its name (the bundle is not part of the key: names are
    // unique in this program).
    static void registerNib(const std::string& name, Factory factory);
    static bool exists(const std::string& name);
    // The nib of that name, or none when nothing registered it.
    static std::shared_ptr<Nib> nibWithNibName(const std::string& name);

    const std::string& name() const { return name_; }
    std::vector<std::shared_ptr<View>> instantiateWithOwner(const std::shared_ptr<Responder>& owner) const;

private:
    explicit Nib(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}
    std::string name_;
    Factory factory_;
};

// Registers a nib while static objects are made, in the file that defines the view:
//   KX_REGISTER_NIB("QVLoginView", [](const auto& owner) { ... });
// The file must be linked in (reference something in it, or register from code at start-up).
#define KX_REGISTER_NIB(name, ...) KX_REGISTER_NIB_AT(name, __COUNTER__, __VA_ARGS__)
#define KX_REGISTER_NIB_AT(name, line, ...) KX_REGISTER_NIB_JOIN(name, line, __VA_ARGS__)
#define KX_REGISTER_NIB_JOIN(name, line, ...) \
    static const bool kxNibRegistered##line = (::ui::Nib::registerNib(name, __VA_ARGS__), true)

class Storyboard {
public:
    using SceneFactory = std::function<std::shared_ptr<ViewController>()>;

    // Registers a scene of a storyboard; the initial scene is what instantiateInitialViewController
    // answers.
    static void registerScene(const std::string& storyboard, const std::string& identifier,
                              SceneFactory factory, bool initial = false);
    // The storyboard of that name, or none when no scene of it is registered.
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);

    const std::string& name() const { return name_; }
    // Raises ns::InvalidArgumentException for an identifier the storyboard lacks, as the platform.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(
        const std::string& identifier) const;
    std::shared_ptr<ViewController> instantiateInitialViewController() const;  // none without one

private:
    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace ui
