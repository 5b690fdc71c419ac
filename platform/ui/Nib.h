#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "Control.h"

class QWidget;

namespace ui {

class NavigationItem;

// What an owner of a nib or scene names: outlets (views it keeps a reference to, found by
// object name) and actions (what its controls do, found by action name).
class Outlets {
  public:
    using Handler = std::function<void(QObject* sender)>;

    template <class T>
    void outlet(const std::string& name, QPointer<T>& slot) {
        entries_.push_back({name, [&slot](QObject* object) {
                                T* typed = qobject_cast<T*>(object);
                                if (typed) slot = typed;
                                return typed != nullptr;
                            }});
    }
    void action(const std::string& name, Handler handler) {
        actions_.push_back({name, std::move(handler)});
    }

  private:
    friend class Nib;
    struct Entry {
        std::string name;
        std::function<bool(QObject*)> assign;
    };
    struct ActionEntry {
        std::string name;
        Handler handler;
    };
    std::vector<Entry> entries_;
    std::vector<ActionEntry> actions_;
};

// An object whose outlets and actions a nib or scene connects: screens, and cells or views
// that are a nib's top-level object.
class NibOwner {
  public:
    virtual ~NibOwner() = default;
    virtual void declareOutlets(Outlets& outlets) { (void)outlets; }
    // A top-level object of a loaded nib hears this once its outlets are connected.
    virtual void awakeFromNib() {}
};

// In a nib or scene builder: `sender` sends the owner's action `action` on `events`.
void connectAction(QObject* sender, const std::string& action,
                   unsigned events = ControlEventTouchUpInside);
// In a scene builder: `sender` performs the scene's segue `segue` on `events`.
void connectSegue(QObject* sender, const std::string& segue,
                  unsigned events = ControlEventTouchUpInside);

// A nib: a named builder of views, laid out in C++, whose widgets carry the outlet names
// of their owner as object names. Loading builds it anew and connects the owner's outlets
// and actions, and those of each top-level object that is itself a NibOwner.
class Nib {
  public:
    // Builds the top-level objects (widgets without parent).
    using Builder = std::function<std::vector<QObject*>()>;

    static void registerNib(const std::string& name, Builder builder);
    static bool exists(const std::string& name);

    // Builds the nib and connects `owner` (none: only the top-level objects' own outlets);
    // then each top-level object that is a NibOwner hears awakeFromNib.
    // The caller takes the top-level widgets: a widget that is neither added to a parent nor
    // kept in an OwnedView by the next turn of the main loop is released. Unknown names are
    // logged and give nothing.
    static std::vector<QObject*> loadNibNamed(const std::string& name, NibOwner* owner);

    // Connects `owner`'s outlets and actions to the objects in `roots` and below (and to
    // `item`'s bar button items); `context` names the nib or scene. Returns the names of
    // outlets it could not connect (they stay as they were: an owner may declare the
    // outlets of several nibs).
    static std::vector<std::string> connect(NibOwner& owner, const std::vector<QObject*>& roots,
                                            const std::string& context,
                                            NavigationItem* item = nullptr);

    static void resetForTesting();
};

}  // namespace ui
