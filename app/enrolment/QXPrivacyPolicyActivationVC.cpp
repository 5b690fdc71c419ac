/*
 * Fills a five-row table with the terms in short, a header and four icon rows, and offers a link
 * to the full terms and an accept button. declareOutlets, setupUI and configureCell each call the
 * base class first and then add this screen's own part. setupUI turns a phrase in the label's text
 * into the link, while configureCell picks each cell's content by its row number. Accepting
 * performs a segue and stores or sends nothing here.
 */
#include "QXPrivacyPolicyActivationVC.h"

#include <QTextDocument>

#include "AttributedStringLink.h"
#include "ImageView.h"
#include "InfoCell.h"
#include "PlainCells.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXSignRequest.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "View.h"

namespace {

struct InfoRow {
    const char* icon;
    const char* title;
    const char* description;
};

// Entry i belongs to table row i + 1, because row 0 is the header. The number four is repeated in
// cellIdentifiers and in the row check of configureCell, so a new entry needs all three changed
// together.
constexpr InfoRow kRows[] = {
    {"ic_keyhole", "Deling av informasjon", "Dazodoz deler ikke opplysningene dine med andre"},
    {"ic_lock", "Sikkerhet", "Vi behandler opplysningene dine i tråd med Datatilsynets krav"},
    {"ic_eye", "Monitorering og logging",
     "Vi logger ikke informasjonen du taster inn, men ser på trafikkmønster for å kunne "
     "forbedre kvalitet"},
    {"ic_eid", "Elektronisk ID", "Du er ansvarlig for at din personlige eID ikke brukes av andre"},
};

// A null label is skipped, so an outlet that is not connected can be passed in. The palette is
// copied and changed in one role, which leaves the label's other colours alone.
void colour(QLabel* label, const QColor& c, const QFont& font) {
    if (!label) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, c);
    label->setPalette(palette);
    label->setFont(font);
}

}  // namespace

std::vector<std::string> QXPrivacyPolicyActivationVC::cellIdentifiers() const {
    return {names::nib::kActivationHeaderCell, names::nib::kInfoCell, names::nib::kInfoCell,
            names::nib::kInfoCell, names::nib::kInfoCell};
}

std::string QXPrivacyPolicyActivationVC::fullTermsUrl() {
    return "https://www." + QXSignRequest::serviceDomain() + "/vilkar";
}

void QXPrivacyPolicyActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.outlet("linkTextView", linkTextView);
    outlets.outlet("actionButton", actionButton);
    outlets.action("onAcceptPolicyButtonClick",
                   actionHandler(&QXPrivacyPolicyActivationVC::onAcceptPolicyButtonClick));
}

void QXPrivacyPolicyActivationVC::setupUI() {
    QXBaseActivationVC::setupUI();
    if (linkTextView) {
        // The link is built in a scratch document, and the label goes over to rich text only if
        // setAsLink reports success; otherwise it keeps its plain text.
        QTextDocument document;
        document.setPlainText(linkTextView->text());
        if (AttributedStringLink::setAsLink(document, "Fullstendige vilkår", fullTermsUrl())) {
            linkTextView->setTextFormat(Qt::RichText);
            linkTextView->setText(document.toHtml());
            // The label is both sender and context, so the connection ends with it and needs
            // nothing of this controller.
            QObject::connect(linkTextView, &QLabel::linkActivated, linkTextView,
                             [](const QString& url) {
                                 QXUIUtil::openURLOrTell(url.toStdString(), std::nullopt, true);
                             });
        }
    }
    if (actionButton) ui::setBackgroundColor(actionButton, QXColors::qxGreenColor());
}

void QXPrivacyPolicyActivationVC::configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) {
    QXBaseActivationVC::configureCell(cell, indexPath);
    if (indexPath.row == 0) {
        if (auto* header = qobject_cast<ActivationHeaderCell*>(&cell); header && header->titleLabel)
            header->titleLabel->setText(QStringLiteral("Våre vilkår i korte trekk"));
        return;
    }
    auto* info = qobject_cast<InfoCell*>(&cell);
    // Rows 1 to 4 read entries 0 to 3; row 5 would read past the end of kRows.
    if (!info || indexPath.row > 4) return;
    const InfoRow& row = kRows[indexPath.row - 1];
    colour(info->titleLabel, QXColors::qxDarkBlueColor(), QXTypography::qxLabel());
    colour(info->descriptionLabel, QXColors::qx333Color(), QXTypography::qxBody1());
    const std::int32_t device = QXDeviceInfo::getDeviceType();
    const double margin = QXDeviceInfo::isIPadUI() ? 16 : device == 2 ? 8 : 4;
    if (info->topConstraint()) info->topConstraint()->setConstant(margin);
    if (info->bottomConstraint()) info->bottomConstraint()->setConstant(margin);
    if (info->iconImageView) info->iconImageView->setImage(ui::Image::named(row.icon));
    if (info->titleLabel) info->titleLabel->setText(QString::fromUtf8(row.title));
    if (info->descriptionLabel) info->descriptionLabel->setText(QString::fromUtf8(row.description));
}

void QXPrivacyPolicyActivationVC::onAcceptPolicyButtonClick(QObject* sender) {
    performSegueWithIdentifier(names::segue::kSegueToSsn, sender);
}
