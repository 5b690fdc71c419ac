/*
 * Builds the small status views: the offline sign with the date of the last connection, and the
 * block with app id and version. Each view is put together from profile labels, measured with the
 * font that the label really has, and then placed by fixed offsets. Fonts therefore have to be
 * final before a width or height is taken. Containers get their size from the caller or from the
 * measured label and do not grow afterwards.
 */
#include <QFontMetricsF>
#include <QLabel>
#include <cmath>

#include "Font.h"
#include "Image.h"
#include "ImageView.h"
#include "Localization.h"
#include "QXUIUtil.h"
#include "View.h"

namespace {

constexpr int kOfflineImageSize = 30;
constexpr int kOfflineImageGap = 5;
constexpr std::int64_t kAppIdLabelTag = 522;

// Rounding up keeps a fraction of a pixel from cutting off text: 41.2 becomes 42, where a plain
// cast would give 41.
int roundedUp(double value) {
    return static_cast<int>(std::ceil(value));
}

QLabel* statusLabel(const std::string& text, double fontSize) {
    return QXUIUtil::qxLabelWithText(text, fontSize);
}

// The height of `text` laid out in `font` within `width`, rounded up.
int textHeight(const QString& text, const QFont& font, int width) {
    // The height is practically unlimited, so only the width makes the text wrap and the result is
    // the full height of its lines.
    const QRectF bounds =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 2147483647.0), Qt::TextWordWrap, text);
    return roundedUp(bounds.height());
}

}  // namespace

// No frame is set here; createOfflineStatusView places the picture.
ui::ImageView* QXUIUtil::getWirelessView() {
    auto* view = ui::make<ui::ImageView>(nullptr, ui::Image::named("offline_indikator.png"));
    view->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    return view;
}

// Without a date the label stays empty and has width 0. With one, it shows a localized heading and
// the date on separate lines.
QLabel* QXUIUtil::onlineDateLableWithHeight(double height, const std::optional<std::string>& date) {
    QLabel* label = statusLabel(std::string(), 12.0);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, offlineColor());
    label->setPalette(palette);
    int width = 0;
    if (date) {
        label->setText(QString::fromStdString(ui::Localization::localizedString("lbl_last_online") +
                                              "\n" + *date));
        // Only the date is measured. A heading wider than the date wraps within that width, which
        // is why word wrap is turned on above.
        width = roundedUp(
            QFontMetricsF(label->font()).horizontalAdvance(QString::fromStdString(*date)));
    }
    label->setGeometry(0, 0, width, static_cast<int>(height));
    return label;
}

QWidget* QXUIUtil::createOfflineStatusView(double height, const std::optional<std::string>& date) {
    QLabel* label = onlineDateLableWithHeight(height, date);
    const int labelWidth = label->width();
    const int h = static_cast<int>(height);
    auto* container = ui::make<QWidget>(nullptr);
    // Picture, gap and label lie side by side: a label 80 wide gives 30 + 5 + 80 = 115. Without a
    // date, 35 remains for picture and gap.
    container->setGeometry(0, 0, labelWidth + kOfflineImageGap + kOfflineImageSize, h);
    ui::ImageView* image = getWirelessView();
    // Centres the picture vertically: at height 40 it starts at y = 5. A height below 30 gives a
    // negative y, and the picture sticks out at both ends.
    image->setGeometry(0, (h - kOfflineImageSize) / 2, kOfflineImageSize, kOfflineImageSize);
    label->setGeometry(kOfflineImageSize + kOfflineImageGap, 0, labelWidth, h);
    ui::addSubview(container, image);
    ui::addSubview(container, label);
    // The view starts fully transparent, so the caller has to raise its alpha before it can be
    // seen.
    ui::setAlpha(container, 0.0);
    return container;
}

QLabel* QXUIUtil::lableAppId(const std::string& appId, double height, double width) {
    QLabel* label = statusLabel(appId, 16.0);
    // Replaces the family that statusLabel chose; the text colour from the profile stays.
    label->setFont(ui::Font::boldSystemFont(16.0));
    label->setGeometry(10, 0, static_cast<int>(width), static_cast<int>(height));
    return label;
}

QWidget* QXUIUtil::crateViewWithAppId(const std::string& appId, const std::string& version,
                                      double height, double width) {
    // The labels start at x = 10, so taking off 10 makes them end at the container's right edge:
    // width 300 gives labels from 10 to 300.
    const int labelWidth = static_cast<int>(width) - 10;
    auto* container = ui::make<QWidget>(nullptr);
    container->setGeometry(0, 0, static_cast<int>(width), static_cast<int>(height));

    QLabel* idLabel = statusLabel(appId, 16.0);
    idLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::setTag(idLabel, kAppIdLabelTag);
    // The font has to be fitted before the height is measured, since a smaller font gives a lower
    // label and moves the version line up.
    idLabel->setFont(resizeFont(idLabel->font(), appId, labelWidth));
    const int idHeight = textHeight(idLabel->text(), idLabel->font(), labelWidth);
    idLabel->setGeometry(10, 5, labelWidth, idHeight);

    QLabel* versionLabel =
        statusLabel(ui::Localization::localizedString("lbl_app_version") + ": " + version, 12.0);
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int versionHeight = textHeight(versionLabel->text(), versionLabel->font(), labelWidth);
    // The version follows directly below the id: an id 19 high puts it at y = 24.
    versionLabel->setGeometry(10, 5 + idHeight, labelWidth, versionHeight);

    ui::addSubview(container, idLabel);
    ui::addSubview(container, versionLabel);
    return container;
}

QFont QXUIUtil::resizeFont(const QFont& font, const std::string& text, double width) {
    const QString measured = QString::fromStdString(text);
    // Works on a copy and takes off one pixel at a time until the text fits on one line or the
    // size is 1. If a text is 300 wide at 16 pixels and 281 at 15, a width of 290 gives 15. A font
    // sized in points reports a pixel size of -1 and comes back unchanged; the profile labels are
    // sized in pixels.
    QFont fitted = font;
    // Fonts are whole pixels here; one pixel is one point.
    while (fitted.pixelSize() > 1 && QFontMetricsF(fitted).horizontalAdvance(measured) > width)
        fitted.setPixelSize(fitted.pixelSize() - 1);
    return fitted;
}
