#include "Nib.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <mutex>

#include "BarButtonItem.h"
#include "MainLoop.h"
#include "NavigationItem.h"
#include "PlatformLog.h"

namespace ui {

namespace {

constexpr const char* kActions = "ui.actions";

std::map<std::string, Nib::Builder>& nibRegistry() {
    static std::map<std::string, Nib::Builder> nibs;
    return nibs;
}

void addPending(QObject* sender, const char* property, const std::string& name, unsigned events) {
    if (!sender) return;
    QStringList list = sender->property(property).toStringList();
    list << QString::number(events) + QLatin1Char(':') + QString::fromStdString(name);
    sender->setProperty(property, list);
}

// Every object in the trees, roots first.
std::vector<QObject*> allObjects(const std::vector<QObject*>& roots, NavigationItem* item) {
    std::vector<QObject*> all;
    for (QObject* root : roots) {
        if (!root) continue;
        all.push_back(root);
        for (QObject* child : root->findChildren<QObject*>()) all.push_back(child);
    }
    if (item) {
        for (const auto* list : {&item->leftBarButtonItems(), &item->rightBarButtonItems()}) {
            for (const auto& button : *list) {
                if (button) all.push_back(button.get());
            }
        }
        if (item->titleView()) all.push_back(item->titleView());
    }
    return all;
}

}  // namespace

void connectAction(QObject* sender, const std::string& action, unsigned events) {
    addPending(sender, kActions, action, events);
}

void connectSegue(QObject* sender, const std::string& segue, unsigned events) {
    addPending(sender, "ui.segues", segue, events);
}

void Nib::registerNib(const std::string& name, Builder builder) {
    nibRegistry()[name] = std::move(builder);
}

bool Nib::exists(const std::string& name) {
    return nibRegistry().count(name) > 0;
}

void Nib::resetForTesting() {
    nibRegistry().clear();
}

std::vector<std::string> Nib::connect(NibOwner& owner, const std::vector<QObject*>& roots,
                                      const std::string&, NavigationItem* item) {
    Outlets outlets;
    owner.declareOutlets(outlets);
    const std::vector<QObject*> objects = allObjects(roots, item);
    std::vector<std::string> missing;
    for (const auto& entry : outlets.entries_) {
        bool connected = false;
        for (QObject* object : objects) {
            if (object->objectName().toStdString() == entry.name && entry.assign(object)) {
                connected = true;
                break;
            }
        }
        // An owner may declare outlets of several nibs; those of another one stay empty.
        if (!connected) missing.push_back(entry.name);
    }
    for (QObject* object : objects) {
        const QStringList pending = object->property(kActions).toStringList();
        for (const QString& text : pending) {
            const auto colon = text.indexOf(QLatin1Char(':'));
            const unsigned events = text.left(colon).toUInt();
            const std::string name = text.mid(colon + 1).toStdString();
            const Outlets::ActionEntry* found = nullptr;
            for (const auto& action : outlets.actions_) {
                if (action.name == name) found = &action;
            }
            if (!found) continue;  // another owner's action
            const Outlets::Handler handler = found->handler;
            if (auto* widget = qobject_cast<QWidget*>(object); widget && Control::of(widget)) {
                Control::of(widget)->addTarget([handler](QWidget* sender) { handler(sender); },
                                               events);
            } else if (auto* button = qobject_cast<BarButtonItem*>(object)) {
                button->setAction([handler](BarButtonItem* sender) { handler(sender); });
            }
        }
    }
    return missing;
}

std::vector<QObject*> Nib::loadNibNamed(const std::string& name, NibOwner* owner) {
    const auto found = nibRegistry().find(name);
    if (found == nibRegistry().end()) {
        PlatformLog::write("No nib named '" + name + "'");
        return {};
    }
    std::vector<QObject*> objects = found->second();
    for (QObject* object : objects) {
        if (auto* own = dynamic_cast<NibOwner*>(object)) connect(*own, {object}, "Nib " + name);
    }
    if (owner) connect(*owner, objects, "Nib " + name);
    for (QObject* object : objects) {
        if (auto* own = dynamic_cast<NibOwner*>(object)) own->awakeFromNib();
    }
    // Like an autoreleased object: what the caller neither placed nor kept goes away.
    std::vector<QPointer<QWidget>> widgets;
    for (QObject* object : objects) {
        if (auto* widget = qobject_cast<QWidget*>(object)) widgets.emplace_back(widget);
    }
    MainLoop::main().post([widgets] {
        for (const auto& widget : widgets) {
            if (widget && !widget->parentWidget() && !widget->property("ui.owned").toBool())
                widget->deleteLater();
        }
    });
    return objects;
}

}  // namespace ui
