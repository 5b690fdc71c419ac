#include "Storyboard.h"

#include <QStringList>
#include <QWidget>
#include <functional>

#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "PlatformLog.h"

namespace ui {

namespace {

std::map<std::string, std::shared_ptr<Storyboard>>& storyboardRegistry() {
    static std::map<std::string, std::shared_ptr<Storyboard>> storyboards;
    return storyboards;
}

// The child of `navigation` that holds `screen` (the screen itself when it is on the stack).
std::shared_ptr<ViewController> stackEntry(const std::shared_ptr<NavigationController>& navigation,
                                           ViewController& screen) {
    std::shared_ptr<ViewController> entry = screen.shared_from_this();
    while (entry) {
        auto parent = entry->parentViewController();
        if (parent == navigation) return entry;
        entry = parent;
    }
    return nullptr;
}

}  // namespace

SegueDefinition SegueDefinition::push(std::string identifier, std::string destination) {
    SegueDefinition d;
    d.identifier = std::move(identifier);
    d.kind = SegueKind::Push;
    d.destination = std::move(destination);
    return d;
}

SegueDefinition SegueDefinition::modal(std::string identifier, std::string destination,
                                       ModalTransitionStyle transition) {
    SegueDefinition d = push(std::move(identifier), std::move(destination));
    d.kind = SegueKind::Modal;
    d.transition = transition;
    return d;
}

SegueDefinition SegueDefinition::embed(std::string identifier, std::string destination,
                                       std::string container) {
    SegueDefinition d = push(std::move(identifier), std::move(destination));
    d.kind = SegueKind::Embed;
    d.container = std::move(container);
    return d;
}

SegueDefinition SegueDefinition::empty(std::string identifier, std::string destination) {
    SegueDefinition d = push(std::move(identifier), std::move(destination));
    d.kind = SegueKind::Empty;
    return d;
}

SegueDefinition SegueDefinition::unwind(std::string identifier, std::string action) {
    SegueDefinition d;
    d.identifier = std::move(identifier);
    d.kind = SegueKind::Unwind;
    d.unwindAction = std::move(action);
    return d;
}

std::shared_ptr<Storyboard> Storyboard::define(const std::string& name) {
    auto storyboard = std::make_shared<Storyboard>(name);
    storyboardRegistry()[name] = storyboard;
    return storyboard;
}

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    const auto found = storyboardRegistry().find(name);
    if (found == storyboardRegistry().end()) {
        PlatformLog::write("No storyboard named '" + name + "'");
        return nullptr;
    }
    return found->second;
}

void Storyboard::resetForTesting() {
    storyboardRegistry().clear();
}

Storyboard& Storyboard::addScene(const std::string& identifier, Factory factory, Layout layout) {
    scenes_[identifier] = Scene{std::move(factory), std::move(layout), {}, {}};
    return *this;
}

bool Storyboard::isKindOfScene(const ViewController& screen, const std::string& identifier) const {
    const auto found = scenes_.find(identifier);
    if (found == scenes_.end()) return false;
    if (found->second.kindTest) return found->second.kindTest(screen);
    return screen.storyboard_.get() == this && screen.sceneIdentifier_ == identifier;
}

Storyboard& Storyboard::navigationScene(const std::string& identifier, const std::string& root) {
    scenes_[identifier] =
        Scene{[] { return std::make_shared<NavigationController>(); }, {}, root, {}};
    return *this;
}

Storyboard& Storyboard::segue(const std::string& source, SegueDefinition segue) {
    segues_[source].push_back(std::move(segue));
    return *this;
}

Storyboard& Storyboard::setInitialScene(const std::string& identifier) {
    initial_ = identifier;
    return *this;
}

const SegueDefinition* Storyboard::segueDefinition(const std::string& source,
                                                   const std::string& identifier) const {
    const auto found = segues_.find(source);
    if (found == segues_.end()) return nullptr;
    for (const auto& definition : found->second) {
        if (definition.identifier == identifier) return &definition;
    }
    return nullptr;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    if (initial_.empty()) {
        PlatformLog::write("Storyboard '" + name_ + "' has no initial scene");
        return nullptr;
    }
    return instantiateViewControllerWithIdentifier(initial_);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) {
    const auto found = scenes_.find(identifier);
    if (found == scenes_.end()) {
        PlatformLog::write("Storyboard '" + name_ + "' has no scene '" + identifier + "'");
        return nullptr;
    }
    const Scene& scene = found->second;
    std::shared_ptr<ViewController> screen = scene.factory();
    prepareScreen(screen, identifier, scene.layout);
    if (!scene.navigationRoot.empty()) {
        if (auto root = instantiateViewControllerWithIdentifier(scene.navigationRoot)) {
            if (auto navigation = std::dynamic_pointer_cast<NavigationController>(screen))
                navigation->setViewControllers({root}, false);
        }
    }
    return screen;
}

void Storyboard::prepareScreen(const std::shared_ptr<ViewController>& screen,
                               const std::string& identifier, const Layout& layout) {
    screen->storyboard_ = shared_from_this();
    screen->sceneIdentifier_ = identifier;
    if (layout) screen->viewBuilder_ = layout;
    std::weak_ptr<Storyboard> weak = shared_from_this();
    screen->viewLoadedHook_ = [weak](ViewController& loaded) {
        if (auto storyboard = weak.lock()) storyboard->viewLoaded(loaded);
    };
}

void Storyboard::viewLoaded(ViewController& screen) {
    const std::string context = "Scene " + name_ + "/" + screen.sceneIdentifier_;
    Nib::connect(screen, {screen.view()}, context, &screen.navigationItem());

    // Controls that trigger segues.
    std::vector<QObject*> objects{screen.view()};
    for (QObject* child : screen.view()->findChildren<QObject*>()) objects.push_back(child);
    for (const auto* list : {&screen.navigationItem().leftBarButtonItems(),
                             &screen.navigationItem().rightBarButtonItems()}) {
        for (const auto& item : *list) {
            if (item) objects.push_back(item.get());
        }
    }
    std::weak_ptr<ViewController> weakScreen = screen.weak_from_this();
    for (QObject* object : objects) {
        for (const QString& text : object->property("ui.segues").toStringList()) {
            const auto colon = text.indexOf(QLatin1Char(':'));
            const unsigned events = text.left(colon).toUInt();
            const std::string identifier = text.mid(colon + 1).toStdString();
            auto trigger = [weakScreen, identifier](QObject* sender) {
                if (auto s = weakScreen.lock()) s->performSegueFromControl(identifier, sender);
            };
            if (auto* widget = qobject_cast<QWidget*>(object); widget && Control::of(widget))
                Control::of(widget)->addTarget([trigger](QWidget* sender) { trigger(sender); },
                                               events);
            else if (auto* item = qobject_cast<BarButtonItem*>(object))
                item->setAction([trigger](BarButtonItem* sender) { trigger(sender); });
        }
    }

    // Embedded screens come while the view loads, before the screen's viewDidLoad.
    const auto found = segues_.find(screen.sceneIdentifier_);
    if (found == segues_.end()) return;
    const auto definitions = found->second;
    for (const auto& definition : definitions) {
        if (definition.kind == SegueKind::Embed) perform(screen, definition, nullptr);
    }
}

void Storyboard::perform(ViewController& source, const SegueDefinition& definition,
                         QObject* sender) {
    if (definition.kind == SegueKind::Unwind) {
        unwind(source, definition, sender);
        return;
    }
    auto destination = instantiateViewControllerWithIdentifier(definition.destination);
    if (!destination) return;
    if (definition.kind == SegueKind::Modal)
        destination->setModalTransitionStyle(definition.transition);
    StoryboardSegue segue(definition.identifier, source.shared_from_this(), destination);
    source.prepareForSegue(segue, sender);
    switch (definition.kind) {
        case SegueKind::Push:
            if (auto navigation = source.navigationController())
                navigation->pushViewController(destination, definition.animated);
            else
                source.presentViewController(destination, definition.animated);
            break;
        case SegueKind::Modal:
            source.presentViewController(destination, definition.animated);
            break;
        case SegueKind::Embed: {
            QWidget* container = source.view();
            if (!definition.container.empty() &&
                container->objectName().toStdString() != definition.container) {
                container = source.view()->findChild<QWidget*>(
                    QString::fromStdString(definition.container));
            }
            if (!container) {
                PlatformLog::write("Segue '" + definition.identifier + "': no container view '" +
                                   definition.container + "'");
                return;
            }
            source.showChildViewController(destination, container, container->rect());
            setAutoresizingMask(destination->view(), FlexibleWidth | FlexibleHeight);
            break;
        }
        case SegueKind::Empty:
        case SegueKind::Unwind:
            break;
    }
}

void Storyboard::unwind(ViewController& source, const SegueDefinition& definition,
                        QObject* sender) {
    const auto from = source.shared_from_this();
    std::shared_ptr<ViewController> target;
    // A screen's embedded children are asked before the screen itself, as a menu inside a
    // home screen may be the one that opened the source. A navigation controller's own
    // children are its stack, which the walk below takes in order.
    std::function<void(const std::shared_ptr<ViewController>&)> consider =
        [&](const std::shared_ptr<ViewController>& screen) {
            if (target || !screen || screen == from) return;
            if (!std::dynamic_pointer_cast<NavigationController>(screen)) {
                for (const auto& child : screen->childViewControllers()) consider(child);
                if (target) return;
            }
            if (screen->canPerformUnwindSegueAction(definition.unwindAction, source, sender))
                target = screen;
        };
    // Down the way a person came: the navigation stack below the screen, then the screen
    // that presented it, and so on.
    ViewController* current = &source;
    while (current && !target) {
        if (auto navigation = current->navigationController()) {
            const auto& stack = navigation->viewControllers();
            const auto entry = stackEntry(navigation, *current);
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                if (*it == entry) {
                    for (auto below = it + 1; below != stack.rend(); ++below) consider(*below);
                    break;
                }
            }
        }
        if (target) break;
        const auto presenter = current->presentingViewController();
        if (!presenter) break;
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(presenter)) {
            const auto top = navigation->topViewController();
            consider(top);
            current = top.get();
        } else {
            consider(presenter);
            current = presenter.get();
        }
    }
    if (!target) {
        PlatformLog::write("Unwind '" + definition.identifier + "': no screen handles '" +
                           definition.unwindAction + "'");
        return;
    }
    StoryboardSegue segue(definition.identifier, from, target);
    source.prepareForSegue(segue, sender);
    target->unwindAction(definition.unwindAction, segue);
    const bool dismissing = static_cast<bool>(target->presentedViewController());
    if (auto navigation = target->navigationController()) {
        const auto entry = stackEntry(navigation, *target);
        if (entry && navigation->topViewController() != entry)
            navigation->popToViewController(entry, definition.animated && !dismissing);
    }
    if (dismissing) target->dismissViewController(definition.animated);
}

void ViewController::performSegueWithIdentifier(const std::string& identifier, QObject* sender) {
    const SegueDefinition* definition =
        storyboard_ ? storyboard_->segueDefinition(sceneIdentifier_, identifier) : nullptr;
    if (!definition) {
        PlatformLog::write(className() + " has no segue '" + identifier + "'");
        return;
    }
    const SegueDefinition copy = *definition;
    auto keep = storyboard_;
    keep->perform(*this, copy, sender);
}

void ViewController::performSegueFromControl(const std::string& identifier, QObject* sender) {
    if (shouldPerformSegueWithIdentifier(identifier, sender))
        performSegueWithIdentifier(identifier, sender);
}

}  // namespace ui
