/*
 * Builds the merchant picker once, in the constructor: the skins list is filled first, then
 * createSubviews lays out the bar, the header and the table from the view's width and the number
 * of skins. The table pulls its rows through DataSource, which reads the owner's list on each
 * call, so a changed list shows after the next reloadData. The positions and the table's height
 * are worked out only at construction and do not follow later changes.
 */
#include "QXSkinSelectorView.h"

#include <QLabel>
#include <QPalette>

#include "ImageView.h"
#include "Layer.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "UITextViewFixed.h"

namespace {

// Works on a copy of the widget's palette, so the other colour roles keep their values.
void paintSelectorText(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace

// The owner is held through a QPointer: once the view is gone the pointer reads null and the table
// gets zero rows instead of a dangling list.
class QXSkinSelectorView::DataSource : public ui::TableViewDataSource {
  public:
    explicit DataSource(QXSkinSelectorView& owner) : owner_(&owner) {}

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override {
        return owner_ ? static_cast<int>(owner_->skins_.size()) : 0;
    }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override {
        ui::TableViewCell* cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
        if (!cell)
            cell = ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Default,
                                               kCellIdentifier);
        // skins() hands out the list for editing, so it can shrink before the table reloads. A row
        // past its end gets a cell without new content rather than an out-of-range read.
        if (!owner_ || indexPath.row < 0 ||
            indexPath.row >= static_cast<int>(owner_->skins_.size()))
            return cell;
        const QXSelectionSkin& skin = owner_->skins_[static_cast<std::size_t>(indexPath.row)];
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
        cell->textLabel()->setText(QString::fromStdString(skin.title));
        paintSelectorText(cell->textLabel(), QPalette::WindowText, QXUIUtil::profileColorMain());
        ui::setBackgroundColor(cell, QXUIUtil::profileColorMain15());
        // A reused cell must not keep another merchant's logo.
        cell->imageView()->setImage(skin.logo);
        return cell;
    }

  private:
    QPointer<QXSkinSelectorView> owner_;
};

QXSkinSelectorView::QXSkinSelectorView(const QRect& frame, QWidget* parent) : ui::View(parent) {
    // The geometry and the list must both be in place before createSubviews, which reads width()
    // and skins_.size().
    setGeometry(frame);
    skins_.reserve(2);
    skins_.push_back({ui::Image::named("KoBrandVSLogo.png"), "Rezerazu", 1});
    skins_.push_back({ui::Image::named("KobrandQxLogo.png"), "Dazodoz", 0});
    createSubviews();
}

// Members such as skins_ are destroyed before the base class clears QPointers to this object, so
// DataSource's owner check alone would still pass in between. table_ is itself null if the table
// was deleted first.
QXSkinSelectorView::~QXSkinSelectorView() {
    // The table may outlive this object while Qt deletes the children.
    if (table_) table_->setDataSource({});
}

void QXSkinSelectorView::createSubviews() {
    const int width = this->width();

    navigationBar_ =
        ui::makeNamed<ui::NavigationBar>(this, "skinSelectorBar", QRect(0, 0, width, 44));
    navigationBar_->setBarTintColor(QXUIUtil::navBarTintColor());
    auto item = std::make_shared<ui::NavigationItem>("Aktivering");
    auto* logo = ui::make<ui::ImageView>(nullptr, ui::Image::named("RoRavLogo.png"));
    logo->sizeToFit();
    item->setTitleView(logo);
    navigationBar_->setItems({item});

    QWidget* header = QXUIUtil::headerBoxWidthHeight(97, kHeaderTag);
    ui::addSubview(this, header);
    // QRect::bottom() is the last row inside the rectangle, hence the +1: a bar 44 high from 0
    // ends at 43 and the header starts at 44.
    header->move(0, navigationBar_->geometry().bottom() + 1);
    // The title and the text become children of the view tagged kHeaderTag, so their rectangles
    // count from its corner, not from this view's. A width of 320 leaves them 280, with 20 on each
    // side.
    QWidget* band = ui::viewWithTag(header, kHeaderTag);
    auto* title = ui::makeNamed<QLabel>(band, "skinSelectorTitle", QRect(20, 10, width - 40, 30),
                                        QStringLiteral("Aktivering"));
    title->setFont(QXUIUtil::headingFont());
    paintSelectorText(title, QPalette::WindowText, Qt::white);
    // The text sits at the view's own edges, as the design's negative inset places it.
    textView_ =
        ui::makeNamed<UITextViewFixed>(band, "skinSelectorText", QRect(20, 40, width - 40, 80));
    textView_->setReadOnly(true);
    textView_->setFrameStyle(0);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->viewport()->setAutoFillBackground(false);
    ui::setBackgroundColor(textView_, QColor());
    textView_->setFont(QXUIUtil::headingBoxTextFont());
    // Text widgets draw with the Text role, whereas the QLabel above uses WindowText.
    paintSelectorText(textView_, QPalette::Text, Qt::white);
    textView_->setPlainText(QStringLiteral(
        "Dazodoz Roduvov må aktiveres før bruk. Velg brukersted for å starte aktiveringen"));

    const int tableTop = header->geometry().bottom() + 1 + 5;
    // Two skins give a height of 110. The section header set below takes what the rows leave: a
    // row height of 44 would make it 110 - 88 = 22, so header and rows fill the table exactly.
    table_ = ui::makeNamed<ui::TableView>(
        this, "skinSelectorTable",
        QRect(0, tableTop, width, kRowSpace * static_cast<int>(skins_.size())),
        ui::TableView::Style::Grouped);
    // The table, its viewport and its inner widget are separate widgets with backgrounds of their
    // own, so each is set.
    ui::setBackgroundColor(table_, QColor());
    ui::setBackgroundColor(table_->viewport(), QColor());
    ui::setBackgroundColor(table_->widget(), QColor());
    table_->setScrollEnabled(false);
    table_->setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    // Each merchant has a row's space; the grouped table's opening gap must not push the
    // last row out of a table that does not scroll.
    table_->setSectionHeaderHeight(kRowSpace * static_cast<int>(skins_.size()) -
                                   table_->rowHeight() * static_cast<int>(skins_.size()));
    table_->registerCellBuilder(kCellIdentifier, [] {
        return ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Default,
                                           kCellIdentifier);
    });
    // The source must be set before reloadData, which asks it for the rows. The view keeps its own
    // shared_ptr, so the source lives at least until the view's members go.
    dataSource_ = std::make_shared<DataSource>(*this);
    table_->setDataSource(dataSource_);
    table_->reloadData();

    ui::Layer::of(this)->setContents(ui::Image::named("Bakgrunn").pixels());
}
