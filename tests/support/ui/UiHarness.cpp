#include "UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "ActionSheet.h"
#include "AlertView.h"
#include "Animator.h"
#include "Application.h"
#include "Control.h"
#include "DesktopScrollWindow.h"
#include "HttpClient.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "Popup.h"
#include "PromptSheet.h"
#include "View.h"
#include "ViewController.h"
#include "Window.h"

namespace {

std::string describe(const QRect& r) {
    std::ostringstream text;
    text << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return text.str();
}

QString textOf(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) return field->text();
    return {};
}

bool matches(const QWidget* widget, const QString& name) {
    if (widget->objectName() == name) return true;
    if (!widget->accessibleName().isEmpty() && widget->accessibleName() == name) return true;
    const QString text = textOf(widget);
    return !text.isEmpty() && text == name;
}

// Top-most first: later siblings lie over earlier ones, children over their parent.
void collect(QWidget* widget, const QString& name, std::vector<QWidget*>& found) {
    const QObjectList& children = widget->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child || child->isWindow() || !child->isVisible()) continue;
        collect(child, name, found);
        if (matches(child, name)) found.push_back(child);
    }
}

void dumpTree(const QWidget* widget, int depth, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ')
        << widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) out << " '" << widget->objectName().toStdString() << "'";
    const QRect g = widget->geometry();
    out << " (" << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << ")";
    const QString text = textOf(widget);
    if (!text.isEmpty()) out << " \"" << text.toStdString() << "\"";
    // Self-drawn views say what they show in their accessible description.
    if (!widget->accessibleDescription().isEmpty())
        out << " [" << widget->accessibleDescription().toStdString() << "]";
    if (auto screen = ui::ViewController::owning(widget)) {
        if (screen->isViewLoaded() && screen->view() == widget)
            out << " <" << screen->className() << ">";
    }
    out << "\n";
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isVisible()) dumpTree(child, depth + 1, out);
    }
}

// A file name for the running test: a parameterised test's name holds "/" (its
// instantiation's prefix and its index), which would name a folder that is not there.
std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

}  // namespace

DeviceProfile UiHarness::phone(double screenHeight) {
    DeviceProfile profile;
    profile.screenHeight = screenHeight;
    profile.vendorIdentifier = "00000000-0000-4000-8000-000000000000";
    return profile;
}

DeviceProfile UiHarness::pad() {
    DeviceProfile profile = phone(1024);
    profile.userInterfaceIdiom = DeviceProfile::kIdiomPad;
    profile.machine = "iPad4,1";
    return profile;
}

UiHarness::UiHarness() : UiHarness(phone()) {}

UiHarness::UiHarness(const DeviceProfile& profile) {
    HttpClient::shared().cancelAllForTesting();
    MainLoop::main().resetForTesting();
    ui::PopupQueue::shared().resetForTesting();
    ui::Keyboard::shared().resetForTesting();
    DeviceProfile::setCurrent(profile);
    ui::Application::shared().resetForTesting();
    clock_ = std::make_unique<VirtualClock>(&ui::Application::shared().mainLoopDriver());
}

UiHarness::~UiHarness() {
    if (::testing::Test::HasFailure() && ui::Application::shared().hasWindow()) {
        const char* folder = std::getenv("VAZ_UI_FAILURES");
        const std::filesystem::path dir = folder && *folder ? folder : "ui-failures";
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        const auto file = dir / (testName() + ".png");
        if (screenshot().save(QString::fromStdString(file.string())))
            std::cerr << "Window at the failure: "
                      << std::filesystem::absolute(file, ignored).string() << "\n";
        else
            std::cerr << "The window at the failure could not be saved as " << file.string()
                      << "\n";
        std::cerr << dump();
    }
    ui::PopupQueue::shared().resetForTesting();
    ui::Keyboard::shared().resetForTesting();
    ui::Application::shared().resetForTesting();
    NotificationCenter::defaultCenter().resetForTesting();
    clock_->settle();
    clock_.reset();
    HttpClient::shared().cancelAllForTesting();
    MainLoop::main().resetForTesting();
    DeviceProfile::resetForTesting();
}

ui::Application& UiHarness::application() {
    return ui::Application::shared();
}

ui::Window& UiHarness::window() {
    ui::Window& window = ui::Application::shared().window();
    if (!window.isKeyAndVisible()) window.makeKeyAndVisible();
    return window;
}

bool UiHarness::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > bound.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        MainLoop::main().runUntilIdle();
    }
    return true;
}

void UiHarness::showRoot(const std::shared_ptr<ui::ViewController>& root) {
    ui::Window& w = ui::Application::shared().window();
    w.setRootViewController(root);
    if (!w.isKeyAndVisible()) w.makeKeyAndVisible();
    settle();
}

std::vector<std::string> UiHarness::presentedChain() const {
    std::vector<std::string> names;
    if (!ui::Application::shared().hasWindow()) return names;
    for (const auto& screen : ui::Application::shared().window().presentationChain())
        names.push_back(screen->className());
    return names;
}

std::shared_ptr<ui::NavigationController> UiHarness::visibleNavigationController() const {
    if (!ui::Application::shared().hasWindow()) return nullptr;
    const auto chain = ui::Application::shared().window().presentationChain();
    if (chain.empty()) return nullptr;
    std::shared_ptr<ui::ViewController> screen = chain.back();
    // Down through containers to the first navigation controller.
    while (screen) {
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen))
            return navigation;
        const auto& children = screen->childViewControllers();
        screen = children.empty() ? nullptr : children.front();
    }
    return nullptr;
}

std::vector<std::string> UiHarness::navigationStack() const {
    std::vector<std::string> names;
    if (auto navigation = visibleNavigationController()) {
        for (const auto& screen : navigation->viewControllers())
            names.push_back(screen->className());
    }
    return names;
}

std::vector<QWidget*> UiHarness::findAll(const std::string& name) const {
    std::vector<QWidget*> found;
    if (!ui::Application::shared().hasWindow()) return found;
    collect(&ui::Application::shared().window(), QString::fromStdString(name), found);
    return found;
}

QWidget* UiHarness::find(const std::string& name) const {
    const auto all = findAll(name);
    // A control before a label of the same text.
    for (QWidget* widget : all) {
        if (qobject_cast<QAbstractButton*>(widget) || ui::Control::of(widget)) return widget;
    }
    return all.empty() ? nullptr : all.front();
}

QWidget* UiHarness::hitTarget(QWidget* widget, QPoint& local) const {
    ui::Window& w = ui::Application::shared().window();
    const QPoint centre = widget->mapTo(&w, widget->rect().center());
    local = centre;
    QWidget* target = w.childAt(centre);
    if (!target || !ui::isDescendant(target, widget)) return nullptr;
    return target;
}

QPoint UiHarness::onDesktop(QWidget* widget, QPoint inWindow) const {
    ui::Window& w = ui::Application::shared().window();
    QWidget* desktop = w.desktopWindow();
    if (desktop == &w) return inWindow;
    const QPoint at = w.mapTo(desktop, inWindow);
    if (!desktop->rect().contains(at))
        ADD_FAILURE() << "'" << widget->objectName().toStdString()
                      << "' lies outside the part of the screen its desktop window shows";
    return at;
}

bool UiHarness::tap(QWidget* widget) {
    if (!widget) return false;
    QPoint at;
    if (!hitTarget(widget, at)) {
        ADD_FAILURE() << "Cannot tap " << widget->metaObject()->className() << " '"
                      << widget->objectName().toStdString() << "': something else lies on top";
        return false;
    }
    QWidget* desktop = window().desktopWindow();
    QTest::mouseClick(desktop->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      onDesktop(widget, at));
    settle();
    return true;
}

bool UiHarness::tap(const std::string& name) {
    QWidget* widget = find(name);
    if (!widget) {
        ADD_FAILURE() << "Nothing visible is named \"" << name << "\"\n" << dump();
        return false;
    }
    return tap(widget);
}

bool UiHarness::touchDown(const std::string& name) {
    QWidget* widget = find(name);
    QPoint at;
    if (!widget || !hitTarget(widget, at)) {
        ADD_FAILURE() << "Cannot touch \"" << name << "\"\n" << dump();
        return false;
    }
    QTest::mousePress(window().desktopWindow()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      onDesktop(widget, at));
    pressed_ = widget;
    settle();
    return true;
}

bool UiHarness::touchUp(const std::string& name, bool inside) {
    // The finger lifts from what it went down on, though something of the same name (an
    // alert's title) may have come up over it meanwhile.
    QWidget* widget = nullptr;
    for (QWidget* named : findAll(name)) {
        if (named == pressed_) widget = named;
    }
    if (!widget) {
        ADD_FAILURE() << "\"" << name << "\" was not touched down";
        return false;
    }
    ui::Window& w = window();
    QPoint at = widget->mapTo(&w, widget->rect().center());
    if (!inside) at = widget->mapTo(&w, QPoint(widget->width() + 40, widget->height() + 40));
    QTest::mouseRelease(w.desktopWindow()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        onDesktop(widget, at));
    pressed_ = nullptr;
    settle();
    return true;
}

std::string UiHarness::dump() const {
    std::ostringstream out;
    if (ui::Application::shared().hasWindow())
        dumpTree(&ui::Application::shared().window(), 0, out);
    return out.str();
}

QImage UiHarness::screenshot() const {
    if (!ui::Application::shared().hasWindow()) return {};
    return ui::Application::shared().window().grab().toImage();
}

std::optional<std::filesystem::path> UiHarness::snapshot(const std::string& name) const {
    const char* folder = std::getenv("VAZ_UI_SCREENSHOTS");
    if (!folder || !*folder) return std::nullopt;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto file = std::filesystem::path(folder) / (name + ".png");
    QImage image = screenshot();
    // In a desktop window that shows part of the screen, what a person sees of it.
    if (!image.isNull() && ui::Application::shared().window().desktopScrollWindow()) {
        const double scale = image.width() / double(ui::Application::shared().window().width());
        const QRect part = shownPart();
        image = image.copy(QRect(int(part.x() * scale), int(part.y() * scale),
                                 int(part.width() * scale), int(part.height() * scale)));
    }
    if (!image.save(QString::fromStdString(file.string()))) return std::nullopt;
    return file;
}

std::optional<UiHarness::ShownPopup> UiHarness::shownPopup() const {
    const auto current = ui::PopupQueue::shared().current();
    if (!current) return std::nullopt;
    ShownPopup shown;
    if (auto alert = std::dynamic_pointer_cast<ui::AlertView>(current)) {
        shown.kind = "alert";
        shown.title = alert->title();
        shown.message = alert->message();
        shown.tag = alert->tag();
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            shown.buttons.push_back(alert->buttonTitleAtIndex(i));
    } else if (auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(current)) {
        shown.kind = "sheet";
        shown.title = sheet->title();
        shown.tag = sheet->tag();
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            shown.buttons.push_back(sheet->buttonTitleAtIndex(i));
    } else if (auto prompt = std::dynamic_pointer_cast<ui::PromptSheet>(current)) {
        shown.kind = "prompt";
        shown.title = prompt->title();
        shown.buttons = prompt->buttons();
    } else {
        shown.kind = "other";
    }
    return shown;
}

std::size_t UiHarness::waitingPopups() const {
    return ui::PopupQueue::shared().waiting().size();
}

bool UiHarness::pressPopupButton(const std::string& title) {
    const auto current = ui::PopupQueue::shared().current();
    if (!current || !current->widget()) {
        ADD_FAILURE() << "No alert or sheet shows";
        return false;
    }
    std::vector<QWidget*> found;
    collect(current->widget(), QString::fromStdString(title), found);
    for (QWidget* widget : found) {
        if (qobject_cast<QAbstractButton*>(widget)) return tap(widget);
    }
    ADD_FAILURE() << "The shown alert or sheet has no button \"" << title << "\"";
    return false;
}

bool UiHarness::pressPopupButton(int index) {
    const auto shown = shownPopup();
    if (!shown || index < 0 || index >= static_cast<int>(shown->buttons.size())) {
        ADD_FAILURE() << "No button at index " << index;
        return false;
    }
    return pressPopupButton(shown->buttons[static_cast<std::size_t>(index)]);
}

namespace {

QWidget* responderWidget() {
    ui::Responder* responder = ui::Keyboard::shared().firstResponder();
    return responder ? responder->responderWidget() : nullptr;
}

}  // namespace

std::string UiHarness::firstResponder() const {
    QWidget* widget = responderWidget();
    if (!widget) return {};
    return widget->objectName().isEmpty() ? widget->metaObject()->className()
                                          : widget->objectName().toStdString();
}

bool UiHarness::type(const std::string& text) {
    QWidget* widget = responderWidget();
    if (!widget) {
        ADD_FAILURE() << "Nothing has the keyboard to type \"" << text << "\" into";
        return false;
    }
    // A person's keys go to the widget with Qt's focus; an enabled first responder without
    // it looks ready but hears nothing. (A disabled one never has the focus: what it does
    // with keys sent straight to it is its own test.)
    QWidget* focused = QApplication::focusWidget();
    if (widget->isEnabled() && focused != widget && (!focused || focused->focusProxy() != widget)) {
        ADD_FAILURE() << "The first responder " << firstResponder()
                      << " does not have the keyboard's focus (it is with "
                      << (focused ? focused->metaObject()->className() : "nothing") << ")";
        return false;
    }
    for (const QChar c : QString::fromStdString(text)) {
        QKeyEvent press(QEvent::KeyPress,
                        c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, Qt::NoModifier,
                        QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
    settle();
    return true;
}

bool UiHarness::paste(const std::string& text) {
    QWidget* widget = responderWidget();
    if (!widget) {
        ADD_FAILURE() << "Nothing has the keyboard to paste into";
        return false;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    QTest::keySequence(widget, QKeySequence::Paste);
    settle();
    return true;
}

bool UiHarness::backspace(int times) {
    QWidget* widget = responderWidget();
    if (!widget) return false;
    for (int i = 0; i < times; ++i) QTest::keyClick(widget, Qt::Key_Backspace);
    settle();
    return true;
}

bool UiHarness::pressReturn() {
    QWidget* widget = responderWidget();
    if (!widget) return false;
    QTest::keyClick(widget, Qt::Key_Return);
    settle();
    return true;
}

void UiHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : window().desktopWindow(), key, modifiers);
    settle();
}

void UiHarness::pressKeyAt(Qt::Key key, unsigned long timestamp) {
    QWidget* focused = QApplication::focusWidget();
    QWidget* target = focused ? focused : window().desktopWindow();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    press.setTimestamp(timestamp);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    release.setTimestamp(timestamp);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target,
                            &release);
    settle();
}

std::string UiHarness::focused() const {
    const QWidget* widget = QApplication::focusWidget();
    if (!widget) return {};
    if (!widget->objectName().isEmpty()) return widget->objectName().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().toStdString();
    return widget->metaObject()->className();
}

bool UiHarness::typeOnPad(const std::string& text) {
    for (const QChar c : QString::fromStdString(text)) {
        const std::string name =
            c == QLatin1Char('\b') ? std::string("deleteKey") : "key " + QString(c).toStdString();
        if (!tap(name)) return false;
    }
    return true;
}

QRect UiHarness::shownPart() const {
    ui::Window& screen = ui::Application::shared().window();
    const ui::DesktopScrollWindow* desktop = screen.desktopScrollWindow();
    if (!desktop) return screen.rect();
    return QRect(QPoint(desktop->horizontalScrollBar()->value(),
                        desktop->verticalScrollBar()->value()),
                 desktop->viewport()->size())
        .intersected(screen.rect());
}

::testing::AssertionResult UiHarness::seenWhole(QWidget* widget) const {
    if (!widget) return ::testing::AssertionFailure() << "no such view";
    if (!widget->isVisible()) return ::testing::AssertionFailure() << "not shown";
    ui::Window* screen = ui::Window::of(widget);
    if (!screen) return ::testing::AssertionFailure() << "not on the window";
    const QRect frame(widget->mapTo(screen, QPoint(0, 0)), widget->size());
    for (QWidget* view = widget->parentWidget(); view && view != screen;
         view = view->parentWidget()) {
        const QRect inside(view->mapTo(screen, QPoint(0, 0)), view->size());
        if (!inside.contains(frame))
            return ::testing::AssertionFailure()
                   << "at " << describe(frame) << ", cut by " << view->metaObject()->className()
                   << " \"" << view->objectName().toStdString() << "\" at " << describe(inside);
    }
    const QRect shown = shownPart();
    if (!shown.contains(frame))
        return ::testing::AssertionFailure()
               << "at " << describe(frame) << ", beyond the part shown, " << describe(shown);
    const QRect keys = ui::Keyboard::shared().frame();
    if (!keys.isNull() && !ui::isDescendant(widget, screen->keyboardLayer()) &&
        keys.intersects(frame))
        return ::testing::AssertionFailure()
               << "at " << describe(frame) << ", under the keys at " << describe(keys);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult UiHarness::seenWhole(const std::string& name) const {
    QWidget* widget = find(name);
    if (!widget) return ::testing::AssertionFailure() << "no view \"" << name << "\" shows";
    return seenWhole(widget) << " (\"" << name << "\")";
}

bool UiHarness::scrollTo(const std::string& name) {
    QWidget* widget = find(name);
    if (!widget) return false;
    if (ui::DesktopScrollWindow* desktop =
            ui::Application::shared().window().desktopScrollWindow()) {
        desktop->ensureWidgetVisible(widget, 0, 0);
        settle();
    }
    return true;
}
