#pragma once

#include <QLabel>
#include <QPointer>
#include <string>

#include "Nib.h"
#include "View.h"

namespace ui {

class ImageView;
class TableView;

// One row of a table: a content view for the row's subviews, and for the standard styles
// a text label, a detail label and an image. Cells are reused: a cell that leaves the
// table waits under its reuse identifier and hears prepareForReuse before it is handed
// out again.
class TableViewCell : public View, public NibOwner {
    Q_OBJECT

  public:
    enum class Style { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
    enum class AccessoryType {
        None = 0,
        DisclosureIndicator = 1,
        DetailDisclosureButton = 2,
        Checkmark = 3
    };
    enum class SelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

    explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }

    // Where a cell's own subviews go.
    QWidget* contentView() const { return content_; }
    QLabel* textLabel();
    QLabel* detailTextLabel();
    ImageView* imageView();

    AccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(AccessoryType type);
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle style) { selectionStyle_ = style; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);

    // Before the cell is handed out again; subclasses clear what they showed.
    virtual void prepareForReuse() {}

    // The row height this cell needs at `width` when the table asks the cells.
    virtual int heightForWidth(int width) const override;

    // The table the cell is in, or null.
    TableView* tableView() const;

  protected:
    void layoutSubviews() override;
    void draw(QPainter& painter, const QRect& dirty) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Style style_;
    std::string reuseIdentifier_;
    QWidget* content_;
    QPointer<QLabel> text_;
    QPointer<QLabel> detail_;
    QPointer<ImageView> image_;
    AccessoryType accessory_ = AccessoryType::None;
    SelectionStyle selectionStyle_ = SelectionStyle::Default;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace ui
