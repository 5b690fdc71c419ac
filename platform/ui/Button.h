#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <map>
#include <string>

#include "Control.h"
#include "Image.h"

namespace ui {

// A button with a title, an image and a background image for each state, and
// target/action for touch-down and touch-up inside or outside. The system type draws its
// title in the tint colour and fades it while pressed; the custom type draws what it is
// given for each state. A tap takes no keyboard focus, so it never ends editing elsewhere;
// the window's Tab key gives a button focus without ending editing either.
class Button : public QAbstractButton, public Control {
    Q_OBJECT

  public:
    enum class Type { Custom = 0, System = 1 };
    // Button states; a state without its own title, colour or image uses the normal one.
    enum State : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

    explicit Button(Type type = Type::Custom, QWidget* parent = nullptr);
    // A custom button whose background is `image`, sized to it, with `title`.
    static Button* withBackgroundImage(const Image& image, const std::string& title,
                                       QWidget* parent = nullptr);

    Type buttonType() const { return type_; }

    void setTitle(const std::string& title, State state = Normal);
    std::string title(State state = Normal) const;
    // The title of the present state.
    std::string currentTitle() const { return title(state()); }
    void setTitleColor(const QColor& color, State state = Normal);
    QColor titleColor(State state = Normal) const;
    void setImage(const Image& image, State state = Normal);
    Image image(State state = Normal) const;
    void setBackgroundImage(const Image& image, State state = Normal);
    Image backgroundImage(State state = Normal) const;

    QFont titleFont() const { return font(); }
    void setTitleFont(const QFont& font) {
        setFont(font);
        update();
    }
    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return isDown(); }
    State state() const;

    QMargins contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const QMargins& insets);
    // Where the content sits across the button: left, centre or right.
    void setContentHorizontalAlignment(Qt::Alignment alignment);

    // The screen's main button (an action bar's): Enter in the window presses it when no
    // focused button takes the key and the first responder lets the return key through.
    void setDefaultButton(bool isDefault) { default_ = isDefault; }
    bool isDefaultButton() const { return default_; }
    // The screen's way out where no bar offers one (an end screen's "Lukk"): Escape in the
    // window presses it when no navigation bar shows a back button or a cancel item.
    void setCancelButton(bool isCancel) { cancel_ = isCancel; }
    bool isCancelButton() const { return cancel_; }

    QSize sizeHint() const override;
    // Resizes the button to fit its content.
    void sizeToFit() { resize(sizeHint()); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    template <class T>
    T lookup(const std::map<unsigned, T>& values, State state, const T& fallback) const;

    Type type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, QColor> titleColors_;
    std::map<unsigned, Image> images_;
    std::map<unsigned, Image> backgrounds_;
    QColor tint_{0, 122, 255};
    bool selected_ = false;
    QMargins contentInsets_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    bool tracking_ = false;
    bool default_ = false;
    bool cancel_ = false;
};

}  // namespace ui
