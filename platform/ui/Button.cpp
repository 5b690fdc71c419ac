#include "Button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "View.h"

namespace ui {

Button::Button(Type type, QWidget* parent) : QAbstractButton(parent), Control(this), type_(type) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(type == Type::System ? 17 : 15);
    setFont(f);
    if (type == Type::Custom) titleColors_[Normal] = Qt::white;
}

Button* Button::withBackgroundImage(const Image& image, const std::string& title, QWidget* parent) {
    auto* button = make<Button>(parent, Type::Custom);
    button->setBackgroundImage(image);
    button->setTitle(title);
    if (!image.isNull()) button->resize(image.size());
    return button;
}

template <class T>
T Button::lookup(const std::map<unsigned, T>& values, State state, const T& fallback) const {
    if (auto found = values.find(state); found != values.end()) return found->second;
    // A selected and highlighted button looks selected when nothing more is set.
    if (state & Selected) {
        if (auto found = values.find(Selected); found != values.end()) return found->second;
    }
    if (auto found = values.find(Normal); found != values.end()) return found->second;
    return fallback;
}

void Button::setTitle(const std::string& title, State state) {
    titles_[state] = title;
    if (state == Normal) setText(QString::fromStdString(title));
    update();
}

std::string Button::title(State state) const {
    return lookup(titles_, state, std::string());
}

void Button::setTitleColor(const QColor& color, State state) {
    titleColors_[state] = color;
    update();
}

QColor Button::titleColor(State state) const {
    return lookup(titleColors_, state, type_ == Type::System ? tint_ : QColor(Qt::white));
}

void Button::setImage(const Image& image, State state) {
    images_[state] = image;
    update();
}

Image Button::image(State state) const {
    return lookup(images_, state, Image());
}

void Button::setBackgroundImage(const Image& image, State state) {
    backgrounds_[state] = image;
    update();
}

Image Button::backgroundImage(State state) const {
    return lookup(backgrounds_, state, Image());
}

void Button::setTintColor(const QColor& color) {
    tint_ = color;
    update();
}

void Button::setSelected(bool selected) {
    selected_ = selected;
    update();
}

Button::State Button::state() const {
    unsigned state = Normal;
    if (isDown()) state |= Highlighted;
    if (!isEnabled()) state |= Disabled;
    if (selected_) state |= Selected;
    return static_cast<State>(state);
}

void Button::setContentEdgeInsets(const QMargins& insets) {
    contentInsets_ = insets;
    update();
}

void Button::setContentHorizontalAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSize Button::sizeHint() const {
    const State s = state();
    const Image background = backgroundImage(s);
    const Image picture = image(s);
    const QString text = QString::fromStdString(title(s));
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text) + (picture.isNull() ? 0 : picture.size().width());
    int height = std::max(metrics.height(), picture.isNull() ? 0 : picture.size().height());
    width += contentInsets_.left() + contentInsets_.right();
    height += contentInsets_.top() + contentInsets_.bottom();
    if (type_ == Type::System) height = std::max(height, 30);
    if (!background.isNull()) {
        width = std::max(width, background.size().width());
        height = std::max(height, background.size().height());
    }
    return QSize(width, height);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const State s = state();
    const bool pressed = s & Highlighted;
    const Image background = backgroundImage(s);
    if (!background.isNull()) {
        background.draw(painter, QRectF(rect()));
        // A custom button without its own pressed look darkens while pressed.
        if (pressed && backgrounds_.find(Highlighted) == backgrounds_.end())
            painter.fillRect(rect(), QColor(0, 0, 0, 50));
    }
    QColor ink = titleColor(s);
    if (type_ == Type::System) {
        if (titleColors_.find(s) == titleColors_.end() &&
            titleColors_.find(Normal) == titleColors_.end())
            ink = tint_;
        if (pressed) ink.setAlphaF(ink.alphaF() * 0.2);
        if (!isEnabled() && titleColors_.find(Disabled) == titleColors_.end())
            ink = QColor(150, 150, 150);
    } else if (pressed && titleColors_.find(Highlighted) == titleColors_.end()) {
        ink = ink.darker(130);
    }

    Image picture = image(s);
    if (!picture.isNull() && type_ == Type::System &&
        picture.renderingMode() != ImageRenderingMode::AlwaysOriginal)
        picture = picture.tinted(ink);
    const QString text = QString::fromStdString(title(s));
    const QRect area = rect().marginsRemoved(contentInsets_);
    const QFontMetrics metrics(font());
    const int textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    const int imageWidth = picture.isNull() ? 0 : picture.size().width();
    const int spacing = (textWidth && imageWidth) ? 4 : 0;
    const int contentWidth = std::min(area.width(), textWidth + imageWidth + spacing);
    int x = area.left() + (area.width() - contentWidth) / 2;
    if (alignment_ & Qt::AlignLeft) x = area.left();
    if (alignment_ & Qt::AlignRight) x = area.right() - contentWidth + 1;
    if (!picture.isNull()) {
        const QSize size = picture.size();
        if (pressed && type_ == Type::Custom && images_.find(Highlighted) == images_.end())
            painter.setOpacity(0.6);
        picture.draw(painter, QRectF(x, area.top() + (area.height() - size.height()) / 2.0,
                                     size.width(), size.height()));
        painter.setOpacity(1);
        x += imageWidth + spacing;
    }
    if (!text.isEmpty()) {
        painter.setPen(ink);
        painter.setFont(font());
        const QRect textArea(x, area.top(), std::max(0, area.right() - x + 1), area.height());
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text, Qt::ElideRight, textArea.width()));
    }
}

void Button::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    tracking_ = true;
    sendActionsForControlEvents(ControlEventTouchDown);
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasTracking = tracking_;
    tracking_ = false;
    const bool inside = hitButton(event->position().toPoint());
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !wasTracking || !isEnabled()) return;
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Button::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

}  // namespace ui
