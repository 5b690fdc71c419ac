#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QWidget>
#include <string>

#include "Action.h"
#include "Image.h"
#include "View.h"

namespace ui {

// One button of a navigation bar: a title, an image or a custom view, and an action.
// Shared (std::shared_ptr) between the screen that owns it and the bar that shows it; it
// is a QObject so that it can be a segue's or an action's sender.
class BarButtonItem : public QObject {
    Q_OBJECT

  public:
    enum class Style { Plain = 0, Bordered = 1, Done = 2 };

    explicit BarButtonItem(const std::string& title = {}, Style style = Style::Plain,
                           Action<BarButtonItem> action = {});
    // An item showing `image`.
    static std::shared_ptr<BarButtonItem> withImage(const Image& image, Style style,
                                                    Action<BarButtonItem> action = {});
    // An item showing `view` (an activity indicator, say); the item keeps the view.
    static std::shared_ptr<BarButtonItem> withCustomView(QWidget* view);
    ~BarButtonItem() override;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    // Tinted with the bar's colour unless its rendering mode keeps its own colours.
    const Image& image() const { return image_; }
    void setImage(const Image& image);
    QWidget* customView() const { return customView_.get(); }
    Style style() const { return style_; }
    void setStyle(Style style);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Invalid: the bar's tint colour.
    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor& color);
    // The title's font and colour in the normal state; unset values come from the bar.
    void setTitleTextAttributes(const QFont& font, const QColor& color);
    const QFont* titleFont() const { return hasTitleFont_ ? &titleFont_ : nullptr; }
    QColor titleColor() const { return titleColor_; }

    // The screen's cancel (an "Avbryt" in place of a back button): Escape presses it when
    // the bar shows no back button.
    bool isCancelItem() const { return cancelItem_; }
    void setCancelItem(bool cancelItem);

    void setAction(Action<BarButtonItem> action) { action_ = std::move(action); }
    // What a tap on the item does: the action, when the item is enabled.
    void trigger();

  signals:
    void changed();

  private:
    std::string title_;
    Image image_;
    OwnedView<QWidget> customView_;
    Style style_;
    bool enabled_ = true;
    bool cancelItem_ = false;
    QColor tintColor_;
    QFont titleFont_;
    bool hasTitleFont_ = false;
    QColor titleColor_;
    Action<BarButtonItem> action_;
};

}  // namespace ui
