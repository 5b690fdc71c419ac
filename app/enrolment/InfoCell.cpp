/*
 * Adds the row's three outlets by name after those of the base cell.
 */
#include "InfoCell.h"

void InfoCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("titleLabel", titleLabel);
    outlets.outlet("descriptionLabel", descriptionLabel);
    outlets.outlet("iconImageView", iconImageView);
}
