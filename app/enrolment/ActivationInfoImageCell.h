#pragma once

#include <QLabel>
#include <QPointer>

#include "ImageView.h"
#include "QXTableViewCell.h"

// A row with an image and two labels: a title and, under it, a bold line (the number the
// code went to).
class ActivationInfoImageCell : public QXTableViewCell {
    Q_OBJECT

  public:
    using QXTableViewCell::QXTableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<ui::ImageView> infoImageView;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> boldLabel;
};
