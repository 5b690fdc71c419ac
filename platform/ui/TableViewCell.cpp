#include "TableViewCell.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ImageView.h"
#include "TableView.h"

namespace ui {

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    resize(320, 44);
    setAttribute(Qt::WA_StyledBackground, false);
    content_ = make<QWidget>(this);
    content_->setObjectName(QStringLiteral("contentView"));
    content_->setGeometry(rect());
    setAutoresizingMask(content_, FlexibleWidth | FlexibleHeight);
}

QLabel* TableViewCell::textLabel() {
    if (!text_) {
        text_ = make<QLabel>(content_);
        text_->setObjectName(QStringLiteral("textLabel"));
        QFont f = text_->font();
        f.setPixelSize(17);
        text_->setFont(f);
        layoutSubviews();
    }
    return text_;
}

QLabel* TableViewCell::detailTextLabel() {
    if (style_ == Style::Default) return nullptr;
    if (!detail_) {
        detail_ = make<QLabel>(content_);
        detail_->setObjectName(QStringLiteral("detailTextLabel"));
        QFont f = detail_->font();
        f.setPixelSize(style_ == Style::Subtitle ? 12 : 17);
        detail_->setFont(f);
        QPalette p = detail_->palette();
        p.setColor(QPalette::WindowText, QColor(142, 142, 147));
        detail_->setPalette(p);
        if (style_ == Style::Value1) detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layoutSubviews();
    }
    return detail_;
}

ImageView* TableViewCell::imageView() {
    if (!image_) {
        image_ = make<ImageView>(content_);
        image_->setContentMode(ImageView::ContentMode::Center);
        layoutSubviews();
    }
    return image_;
}

void TableViewCell::setAccessoryType(AccessoryType type) {
    accessory_ = type;
    layoutSubviews();
    update();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    update();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    update();
}

int TableViewCell::heightForWidth(int) const {
    return 44;
}

TableView* TableViewCell::tableView() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* table = qobject_cast<TableView*>(w)) return table;
    }
    return nullptr;
}

void TableViewCell::layoutSubviews() {
    const int accessoryWidth = accessory_ == AccessoryType::None ? 0 : 30;
    content_->setGeometry(0, 0, width() - accessoryWidth, height());
    int x = 15;
    if (image_ && !image_->image().isNull()) {
        const QSize size = image_->image().size();
        image_->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x += size.width() + 15;
    }
    const int right = content_->width() - 15;
    if (!text_) return;
    switch (style_) {
        case Style::Subtitle:
            text_->setGeometry(x, 4, right - x, height() / 2 - 2);
            if (detail_) detail_->setGeometry(x, height() / 2, right - x, height() / 2 - 4);
            break;
        case Style::Value1:
        case Style::Value2:
            text_->setGeometry(x, 0, (right - x) / 2, height());
            if (detail_)
                detail_->setGeometry(x + (right - x) / 2, 0, (right - x) - (right - x) / 2,
                                     height());
            break;
        case Style::Default:
            text_->setGeometry(x, 0, right - x, height());
            break;
    }
}

void TableViewCell::draw(QPainter& painter, const QRect&) {
    const bool lit = (selected_ || highlighted_) && selectionStyle_ != SelectionStyle::None;
    // A cell with a background colour of its own shows it (drawn beneath); others are white.
    if (lit) {
        painter.fillRect(rect(), QColor(217, 217, 217));
    } else if (!backgroundColor(this).isValid()) {
        painter.fillRect(rect(), Qt::white);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() - 18, height() / 2.0);
    if (accessory_ == AccessoryType::DisclosureIndicator ||
        accessory_ == AccessoryType::DetailDisclosureButton) {
        QPainterPath chevron;
        chevron.moveTo(centre + QPointF(-3, -6));
        chevron.lineTo(centre + QPointF(3, 0));
        chevron.lineTo(centre + QPointF(-3, 6));
        painter.setPen(QPen(QColor(199, 199, 204), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(chevron);
    } else if (accessory_ == AccessoryType::Checkmark) {
        QPainterPath tick;
        tick.moveTo(centre + QPointF(-6, 0));
        tick.lineTo(centre + QPointF(-2, 5));
        tick.lineTo(centre + QPointF(6, -6));
        painter.setPen(QPen(QColor(0, 122, 255), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
    }
    if (property("ui.separator").toBool()) {
        if (TableView* table = tableView()) {
            const int inset = table->separatorInset().left();
            painter.fillRect(QRect(inset, height() - 1, width() - inset, 1),
                             table->separatorColor());
        }
    }
}

void TableViewCell::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    TableView* table = tableView();
    if (table && table->allowsSelection()) setHighlighted(true, false);
}

void TableViewCell::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const bool inside = rect().contains(event->position().toPoint());
    if (highlighted_) setHighlighted(false, false);
    if (!inside) return;
    if (TableView* table = tableView()) table->cellTapped(*this);
}

}  // namespace ui
