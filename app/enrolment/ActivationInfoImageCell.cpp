/*
 * Registers the row's three view pointers by name, after those of the base cell.
 */
#include "ActivationInfoImageCell.h"

void ActivationInfoImageCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("infoImageView", infoImageView);
    outlets.outlet("titleLabel", titleLabel);
    outlets.outlet("boldLabel", boldLabel);
}
