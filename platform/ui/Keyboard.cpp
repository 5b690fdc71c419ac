#include "Keyboard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "Animator.h"
#include "Application.h"
#include "DesktopScrollWindow.h"
#include "MainLoop.h"
#include "NotificationCenter.h"
#include "View.h"
#include "Window.h"

namespace ui {

namespace {

// One key of the on-screen pad. It never takes focus, so the field keeps the keyboard.
class PadKey : public QAbstractButton {
  public:
    PadKey(QWidget* parent, const QString& label, bool special)
        : QAbstractButton(parent), special_(special) {
        setText(label);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF key = QRectF(rect()).adjusted(3, 4, -3, -4);
        QColor face = special_ ? QColor(172, 179, 188) : Qt::white;
        if (isDown()) face = special_ ? Qt::white : QColor(172, 179, 188);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(136, 138, 142));
        painter.drawRoundedRect(key.translated(0, 1), 5, 5);
        painter.setBrush(face);
        painter.drawRoundedRect(key, 5, 5);
        painter.setPen(Qt::black);
        QFont f = font();
        f.setPixelSize(text().size() == 1 ? 22 : 15);
        painter.setFont(f);
        painter.drawText(key, Qt::AlignCenter, text());
    }

  private:
    bool special_;
};

// The pad: digits for the number pads, letters otherwise; the keys send to the first
// responder through the Keyboard.
class PadView : public QWidget {
  public:
    PadView(QWidget* parent, KeyboardType type, ReturnKeyType returnType) : QWidget(parent) {
        setObjectName(QStringLiteral("keyboardPad"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(209, 212, 217));
        setPalette(p);
        const bool digits = type == KeyboardType::NumberPad || type == KeyboardType::PhonePad ||
                            type == KeyboardType::DecimalPad;
        if (digits) {
            const QString corner = type == KeyboardType::DecimalPad ? QStringLiteral(",")
                                   : type == KeyboardType::PhonePad ? QStringLiteral("+")
                                                                    : QString();
            rows_ = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {corner, "0", "\u232B"}};
        } else {
            rows_ = {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
                     {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "\u00E5"},
                     {"a", "s", "d", "f", "g", "h", "j", "k", "l", "\u00F8", "\u00E6"},
                     {"z", "x", "c", "v", "b", "n", "m", ",", ".", "-", "\u232B"},
                     {"mellomrom", returnTitle(returnType)}};
        }
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            keys_.emplace_back();
            for (const QString& label : rows_[r]) {
                if (label.isEmpty()) {
                    keys_.back().push_back(nullptr);
                    continue;
                }
                const bool erase = label == QStringLiteral("\u232B");
                const bool space = label == QStringLiteral("mellomrom");
                const bool enter = !digits && r == rows_.size() - 1 && !space;
                auto* key = make<PadKey>(this, this, label, erase || enter);
                key->setObjectName(erase   ? QStringLiteral("deleteKey")
                                   : space ? QStringLiteral("spaceKey")
                                   : enter ? QStringLiteral("returnKey")
                                           : QStringLiteral("key ") + label);
                connect(key, &QAbstractButton::clicked, this, [erase, space, enter, label] {
                    if (erase)
                        Keyboard::shared().deleteKey();
                    else if (enter)
                        Keyboard::shared().returnKey();
                    else
                        Keyboard::shared().typeKey(space ? std::string(" ") : label.toStdString());
                });
                keys_.back().push_back(key);
            }
        }
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const int rowHeight = height() / static_cast<int>(rows_.size());
        for (std::size_t r = 0; r < keys_.size(); ++r) {
            const auto& row = keys_[r];
            const bool lastLetterRow = row.size() == 2;
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (!row[k]) continue;
                int x, w;
                if (lastLetterRow) {
                    w = k == 0 ? width() * 3 / 4 : width() - width() * 3 / 4;
                    x = k == 0 ? 0 : width() * 3 / 4;
                } else {
                    w = width() / static_cast<int>(row.size());
                    x = static_cast<int>(k) * w;
                }
                row[k]->setGeometry(x, static_cast<int>(r) * rowHeight, w, rowHeight);
            }
        }
    }

  private:
    static QString returnTitle(ReturnKeyType type) {
        switch (type) {
            case ReturnKeyType::Go:
                return QStringLiteral("G\u00E5");
            case ReturnKeyType::Next:
                return QStringLiteral("Neste");
            case ReturnKeyType::Search:
                return QStringLiteral("S\u00F8k");
            case ReturnKeyType::Send:
                return QStringLiteral("Send");
            case ReturnKeyType::Done:
                return QStringLiteral("Ferdig");
            case ReturnKeyType::Join:
                return QStringLiteral("Bli med");
            default:
                return QStringLiteral("retur");
        }
    }

    std::vector<std::vector<QString>> rows_;
    std::vector<std::vector<QWidget*>> keys_;
};

QString frameText(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

std::optional<KeyboardInfo> KeyboardInfo::from(const Notification& notification) {
    if (const auto* info = std::any_cast<KeyboardInfo>(&notification.object)) return *info;
    return std::nullopt;
}

bool Responder::becomeFirstResponder() {
    return Keyboard::shared().makeFirstResponder(*this);
}
bool Responder::resignFirstResponder() {
    return Keyboard::shared().resignFirstResponder(*this);
}
bool Responder::isFirstResponder() const {
    return Keyboard::shared().firstResponder() == this;
}

Keyboard::Keyboard() = default;

Keyboard& Keyboard::shared() {
    static Keyboard* keyboard = new Keyboard;  // lives for the process
    return *keyboard;
}

QRect Keyboard::shownFrame() const {
    Window& window = Application::shared().window();
    const QSize screen = window.screenSize();
    int height = window.screen().keyboardHeight(window.interfaceOrientation());
    if (accessory_) height += accessory_->height();
    return QRect(0, window.keyboardBottom(height) - height, screen.width(), height);
}

QRect Keyboard::hiddenFrame() const {
    QRect frame = shownFrame();
    frame.moveTop(Application::shared().window().screenSize().height());
    return frame;
}

QRect Keyboard::frame() const {
    return shown_ ? shownFrame() : QRect();
}

void Keyboard::buildPad() {
    Window& window = Application::shared().window();
    QWidget* layer = window.keyboardLayer();
    if (pad_) {
        pad_->hide();
        pad_->deleteLater();
    }
    if (accessory_) {
        accessory_->hide();
        if (accessory_->property("ui.owned").toBool()) {
            accessory_->setParent(nullptr);  // its responder keeps it
        } else {
            // Its responder went while it was on the keyboard: nobody else will free it.
            accessory_->deleteLater();
        }
        accessory_ = nullptr;
    }
    padType_ = current_ ? current_->keyboardType() : KeyboardType::Default;
    const ReturnKeyType returnType = current_ ? current_->returnKeyType() : ReturnKeyType::Default;
    const int padHeight = window.screen().keyboardHeight(window.interfaceOrientation());
    const int width = window.screenSize().width();
    int top = 0;
    if (current_) {
        if (QWidget* accessory = current_->inputAccessoryView()) {
            addSubview(layer, accessory);
            // Not shown yet: its children follow the new width only through setFrame.
            setFrame(accessory, QRect(0, 0, width, accessory->height()));
            accessory_ = accessory;
            top = accessory->height();
        }
    }
    auto* pad = make<PadView>(layer, layer, padType_, returnType);
    pad->setGeometry(0, top, width, padHeight);
    pad_ = pad;
    layer->resize(width, top + padHeight);
}

void Keyboard::post(const char* name, const QRect& begin, const QRect& end) {
    KeyboardInfo info{begin, end, kAnimationDuration, 7};
    NotificationCenter::defaultCenter().post(name,
                                             {{"frameBegin", frameText(begin).toStdString()},
                                              {"frameEnd", frameText(end).toStdString()}},
                                             info);
}

void Keyboard::showKeyboard() {
    Window& window = Application::shared().window();
    buildPad();
    QWidget* layer = window.keyboardLayer();
    const QRect begin = hiddenFrame();
    const QRect end = shownFrame();
    layer->setGeometry(begin);
    setHidden(layer, false);
    layer->raise();
    window.overlayLayer()->raise();
    shown_ = true;
    slideUp(layer, begin, end);
    if (DesktopScrollWindow* desktop = window.desktopScrollWindow()) desktop->showKeyboard();
}

void Keyboard::slideUp(QWidget* layer, const QRect& begin, const QRect& end) {
    post(kWillShowNotification, begin, end);
    Animator::shared().animate(
        {kAnimationDuration, 0, AnimationCurve::EaseOut, "keyboard show"},
        [&](AnimationChanges& changes) { changes.setFrame(layer, end); },
        [this, begin, end](bool) {
            if (shown_) post(kDidShowNotification, begin, end);
        });
}

void Keyboard::screenAreaChanged() {
    if (!shown_) return;
    Window& window = Application::shared().window();
    QWidget* layer = window.keyboardLayer();
    // Turned, the keys are laid out again across the new width.
    if (pad_ && pad_->width() != window.screenSize().width()) {
        const QPoint top = layer->geometry().topLeft();
        buildPad();
        layer->setGeometry(QRect(top, shownFrame().size()));
    } else if (Animator::shared().frameAtRest(layer) == shownFrame()) {
        return;
    }
    slideUp(layer, layer->geometry(), shownFrame());
    if (DesktopScrollWindow* desktop = window.desktopScrollWindow()) desktop->showKeyboard();
}

void Keyboard::announceAgain(Responder& responder) {
    // The keyboard stays up for a new first responder and says so again, from the frame it
    // had to the one the new view's pad gives it, so that screens keep the new field clear.
    QWidget* layer = Application::shared().window().keyboardLayer();
    const QRect begin = shownFrame();
    if (responder.keyboardType() != padType_ || responder.inputAccessoryView() != accessory_) {
        buildPad();
        // A taller or lower pad slides from where the old one's top was.
        layer->setGeometry(QRect(begin.topLeft(), shownFrame().size()));
    }
    slideUp(layer, begin, shownFrame());
}

void Keyboard::hideKeyboard() {
    Window& window = Application::shared().window();
    QWidget* layer = window.keyboardLayer();
    const QRect begin = shownFrame();
    const QRect end = hiddenFrame();
    shown_ = false;
    post(kWillHideNotification, begin, end);
    QPointer<QWidget> target = layer;
    Animator::shared().animate(
        {kAnimationDuration, 0, AnimationCurve::EaseOut, "keyboard hide"},
        [&](AnimationChanges& changes) { changes.setFrame(layer, end); },
        [this, target, begin, end](bool) {
            if (shown_) return;  // shown again meanwhile
            if (target) setHidden(target, true);
            post(kDidHideNotification, begin, end);
        });
}

bool Keyboard::makeFirstResponder(Responder& responder) {
    if (current_ == &responder) return true;
    if (!responder.canBecomeFirstResponder() || !responder.shouldBecomeFirstResponder())
        return false;
    Responder* old = current_;
    if (old && !old->shouldResignFirstResponder()) return false;
    if (currentWidget_) currentWidget_->removeEventFilter(this);
    current_ = &responder;
    currentWidget_ = responder.responderWidget();
    if (currentWidget_) {
        currentWidget_->installEventFilter(this);
        currentWidget_->setFocus(Qt::OtherFocusReason);
    }
    if (old) old->didResignFirstResponder();
    responder.didBecomeFirstResponder();
    if (current_ != &responder) return false;  // its delegate moved the keyboard on
    if (!shown_)
        showKeyboard();
    else
        announceAgain(responder);
    return true;
}

bool Keyboard::resignFirstResponder(Responder& responder, bool force) {
    if (current_ != &responder) return true;
    if (!force && !responder.shouldResignFirstResponder()) return false;
    current_ = nullptr;
    if (currentWidget_) {
        currentWidget_->removeEventFilter(this);
        currentWidget_->clearFocus();
    }
    currentWidget_ = nullptr;
    responder.didResignFirstResponder();
    if (!hideScheduled_) {
        hideScheduled_ = true;
        // Another view may take the keyboard in the same turn; then it stays up.
        MainLoop::main().post([this] {
            hideScheduled_ = false;
            if (!current_ && shown_) hideKeyboard();
        });
    }
    return true;
}

void Keyboard::responderDestroyed(Responder& responder) {
    if (current_ != &responder) return;
    current_ = nullptr;
    currentWidget_ = nullptr;
    if (!hideScheduled_) {
        hideScheduled_ = true;
        MainLoop::main().post([this] {
            hideScheduled_ = false;
            if (!current_ && shown_) hideKeyboard();
        });
    }
}

bool Keyboard::endEditing(QWidget* view, bool force) {
    if (!current_ || !currentWidget_ || !isDescendant(currentWidget_, view)) return true;
    return resignFirstResponder(*current_, force);
}

bool Keyboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != currentWidget_ || !current_) return false;
    // A view that leaves the screen gives the keyboard up.
    if (event->type() == QEvent::Hide && !event->spontaneous() && !currentWidget_->isVisible())
        resignFirstResponder(*current_, true);
    // The desktop's keys go where Qt's focus is. Qt drops a view's focus when the view is put
    // on the window after it took the keyboard, or when it is disabled; the view gets it back
    // as it shows or is enabled again.
    else if ((event->type() == QEvent::Show || event->type() == QEvent::EnabledChange) &&
             currentWidget_->isVisible() && currentWidget_->isEnabled() &&
             !currentWidget_->hasFocus())
        currentWidget_->setFocus(Qt::OtherFocusReason);
    return false;
}

void Keyboard::typeKey(const std::string& text) {
    if (current_) current_->insertText(text);
}

void Keyboard::deleteKey() {
    if (current_) current_->deleteBackward();
}

void Keyboard::returnKey() {
    if (current_) current_->returnKeyPressed();
}

void Keyboard::resetForTesting() {
    if (currentWidget_) currentWidget_->removeEventFilter(this);
    current_ = nullptr;
    currentWidget_ = nullptr;
    shown_ = false;
    hideScheduled_ = false;
    pad_ = nullptr;
    accessory_ = nullptr;
    inputClicks_ = 0;
}

}  // namespace ui
