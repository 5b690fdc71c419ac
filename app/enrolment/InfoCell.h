#pragma once

#include <QLabel>
#include <QPointer>

#include "ImageView.h"
#include "QXTableViewCell.h"

// An information row: an icon beside a title and a description under it.
class InfoCell : public QXTableViewCell {
    Q_OBJECT

  public:
    using QXTableViewCell::QXTableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<QLabel> titleLabel;
    QPointer<QLabel> descriptionLabel;
    QPointer<ui::ImageView> iconImageView;
};
