#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ViewController.h"

namespace ui {

// How a segue shows its destination.
enum class SegueKind {
    Push,    // onto the source's navigation stack (presented when it has none)
    Modal,   // presented over the source
    Embed,   // a child inside the source's container view, while the source's view loads
    Empty,   // made and prepared only; the source shows it itself
    Unwind,  // back to the nearest screen below that handles the action
};

// One segue of a scene.
struct SegueDefinition {
    std::string identifier;
    SegueKind kind = SegueKind::Push;
    // The destination scene (all kinds but unwind).
    std::string destination;
    // Embed: the object name of the container view in the source's view.
    std::string container;
    // Unwind: the action the destination handles.
    std::string unwindAction;
    ModalTransitionStyle transition = ModalTransitionStyle::CoverVertical;
    bool animated = true;

    static SegueDefinition push(std::string identifier, std::string destination);
    static SegueDefinition modal(
        std::string identifier, std::string destination,
        ModalTransitionStyle transition = ModalTransitionStyle::CoverVertical);
    static SegueDefinition embed(std::string identifier, std::string destination,
                                 std::string container);
    static SegueDefinition empty(std::string identifier, std::string destination);
    static SegueDefinition unwind(std::string identifier, std::string action);
};

// A segue on its way: what prepareForSegue and the unwind action see.
class StoryboardSegue {
  public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)) {}

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const {
        return destination_;
    }

  private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

// A named set of scenes: each scene an identifier, the screen class it makes and a builder
// of its view (C++, with the screen's outlet names as object names), plus the segues that
// lead from it. The application defines its storyboards once at start; screens find them
// by name.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
  public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;
    using Layout = std::function<QWidget*(ViewController&)>;

    // Registers a new, empty storyboard under `name`, replacing one of that name.
    static std::shared_ptr<Storyboard> define(const std::string& name);
    // The storyboard of that name, or null (logged).
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);
    static void resetForTesting();

    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // A scene making `VC` (default-constructed), its view built by `layout` (none: the
    // screen's own loadView).
    template <class VC>
    Storyboard& scene(const std::string& identifier, std::function<QWidget*(VC&)> layout = {}) {
        Layout erased;
        if (layout)
            erased = [layout](ViewController& screen) { return layout(static_cast<VC&>(screen)); };
        addScene(
            identifier, [] { return std::make_shared<VC>(); }, std::move(erased));
        scenes_[identifier].kindTest = [](const ViewController& screen) {
            return dynamic_cast<const VC*>(&screen) != nullptr;
        };
        return *this;
    }
    Storyboard& addScene(const std::string& identifier, Factory factory, Layout layout = {});
    // A navigation controller scene whose root is the scene `root`.
    Storyboard& navigationScene(const std::string& identifier, const std::string& root);
    Storyboard& segue(const std::string& source, SegueDefinition segue);
    Storyboard& setInitialScene(const std::string& identifier);

    // A new screen of the scene, or null (logged) for an unknown identifier.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(
        const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitialViewController();

    const SegueDefinition* segueDefinition(const std::string& source,
                                           const std::string& identifier) const;

    // Whether `screen` is of the scene's class, a subclass counting as the class: what a
    // screen asks when it must know whether the scene already shows. A scene added with a
    // bare factory knows no class: there only a screen made from this very scene counts.
    // False for an unknown identifier.
    bool isKindOfScene(const ViewController& screen, const std::string& identifier) const;

  private:
    friend class ViewController;

    struct Scene {
        Factory factory;
        Layout layout;
        std::string navigationRoot;
        std::function<bool(const ViewController&)> kindTest;
    };

    void prepareScreen(const std::shared_ptr<ViewController>& screen, const std::string& identifier,
                       const Layout& layout);
    void viewLoaded(ViewController& screen);
    void perform(ViewController& source, const SegueDefinition& definition, QObject* sender);
    void unwind(ViewController& source, const SegueDefinition& definition, QObject* sender);

    std::string name_;
    std::map<std::string, Scene> scenes_;
    std::map<std::string, std::vector<SegueDefinition>> segues_;
    std::string initial_;
};

}  // namespace ui
