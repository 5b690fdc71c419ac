/*
 * Builds the larger pieces of the interface: buttons, header boxes, information pages, code bars,
 * floating boxes and text views, along with the image and measuring helpers they use. Simple
 * overloads fill in defaults and hand over to fuller ones, so sizes and styling are settled in few
 * places. Headers and web views carry tags by which their parts can be found again. Frames are
 * mostly fixed numbers, while resizing masks let chosen children follow their parent. Functions
 * that measure text read the font from the finished widget, so styling has to come first.
 */
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Application.h"
#include "Button.h"
#include "ColorHex.h"
#include "DeviceProfile.h"
#include "ImageView.h"
#include "Layer.h"
#include "QXFloatingBox.h"
#include "QXPlaceholderView.h"
#include "QXUIUtil.h"
#include "Resources.h"
#include "UITextViewFixed.h"
#include "UIUtil.h"
#include "View.h"
#include "WebView.h"
#include "Window.h"

namespace {

constexpr const char* kInfoTemplateName = "infopage-template";
// The place in the template where the page text goes; the two have to agree, or the text does not
// appear.
constexpr const char* kInfoTemplateSlot = "$CONTENT$";

// The width of the screen as the interface now stands (the header boxes span it).
int factoryScreenWidth() {
    // Without a window there is no current screen size to ask, so the device's portrait width
    // stands in. The width is read when a header is built; a later rotation does not change it
    // here.
    ui::Application& application = ui::Application::shared();
    if (application.hasWindow()) return application.window().screenSize().width();
    return ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait).width();
}

// The label is made as a child of the band, so its frame counts from the band's top left corner.
// The tag lets later code find it and change its text.
QLabel* factoryHeaderLabel(QWidget* band, const std::string& text, const QRect& frame,
                           std::int64_t tag) {
    auto* label = ui::make<QLabel>(band, QString::fromStdString(text));
    label->setGeometry(frame);
    ui::setBackgroundColor(label, QColor());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain15());
    label->setPalette(palette);
    ui::setTag(label, tag);
    return label;
}

// Only the width and position are replaced; the height stays as the button's picture set it.
ui::Button* factoryPlacedButton(ui::Button* button, std::uint32_t width, std::uint32_t x,
                                std::uint32_t y) {
    button->setGeometry(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                        button->height());
    return button;
}

std::string factoryFilledTemplate(const std::string& text) {
    auto page = ui::Resources::text(kInfoTemplateName, "html");
    // Without the template the result is empty, which the caller takes as nothing to load.
    if (!page) return {};
    const std::string slot = kInfoTemplateSlot;
    // The search goes on behind the inserted text, so a slot mark inside that text is not filled
    // again and the loop ends. For a$CONTENT$b and the text xy, the mark is found at 1, the page
    // becomes axyb, and the search resumes at 3.
    for (std::size_t at = page->find(slot); at != std::string::npos;
         at = page->find(slot, at + text.size()))
        page->replace(at, slot.size(), text);
    return *page;
}

QWidget* factoryPlainView(std::int64_t width, std::int64_t height) {
    auto* view = ui::make<QWidget>(nullptr);
    view->setGeometry(0, 0, static_cast<int>(width), static_cast<int>(height));
    return view;
}

}  // namespace

// --- Buttons -------------------------------------------------------------------------------

ui::Button* QXUIUtil::stdButtonWithImage(const std::string& imageName) {
    const ui::Image image = ui::Image::named(imageName);
    auto* button = ui::make<ui::Button>(nullptr, ui::Button::Type::Custom);
    // The background is a stretchable form of the picture because callers widen the button later,
    // while the first frame keeps the picture's own size.
    button->setBackgroundImage(image.stretchable(11, 14));
    button->setGeometry(QRect(QPoint(0, 0), image.size()));
    button->setTitleFont(buttonFont());
    return button;
}

ui::Button* QXUIUtil::stdGreenButtonWithTitle(const std::string& title) {
    ui::Button* button = stdButtonWithImage("GreenButtonStage1");
    button->setTitle(title);
    return button;
}

ui::Button* QXUIUtil::stdGreenPayButtonWithTitle(const std::string& title) {
    ui::Button* button = stdButtonWithImage("pay_button.png");
    button->setTitle(title);
    return button;
}

ui::Button* QXUIUtil::stdBlueButtonWithTitle(const std::string& title) {
    ui::Button* button = stdButtonWithImage("BlueButtonStage1.png");
    button->setTitle(title);
    // The title font has to be set by now, as stdButtonWithImage does. A title 83.4 wide is
    // rounded up to 84 and gives a button 104 wide; the 20 extra keeps the text off the edges.
    const double titleWidth =
        QFontMetricsF(button->titleFont()).horizontalAdvance(QString::fromStdString(title));
    button->resize(static_cast<int>(std::ceil(titleWidth)) + 20, button->height());
    return button;
}

ui::Button* QXUIUtil::stdGreenButtonWithTitle(const std::string& title, std::uint32_t width,
                                              std::uint32_t x, std::uint32_t y) {
    return factoryPlacedButton(stdGreenButtonWithTitle(title), width, x, y);
}

// The width given here replaces the one measured from the title, so a long title does not widen
// this button.
ui::Button* QXUIUtil::stdBlueButtonWithTitle(const std::string& title, std::uint32_t width,
                                             std::uint32_t x, std::uint32_t y) {
    return factoryPlacedButton(stdBlueButtonWithTitle(title), width, x, y);
}

// Unlike stdButtonWithImage, the picture is used as it is and no title font is set.
ui::Button* QXUIUtil::imageButton(const ui::Image& image) {
    auto* button = ui::make<ui::Button>(nullptr, ui::Button::Type::Custom);
    button->setBackgroundImage(image);
    button->setGeometry(QRect(QPoint(0, 0), image.size()));
    return button;
}

// --- Separator lines and header boxes ------------------------------------------------------

QWidget* QXUIUtil::blueSeparatorLineAtX(double x, double y, double width) {
    auto* line = ui::make<QWidget>(nullptr);
    line->setGeometry(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), 1);
    ui::setAutoresizingMask(line, ui::FlexibleWidth);
    ui::setBackgroundColor(line, tableSeparatorLineColor());
    return line;
}

// The line has width 0 and cannot be seen until the caller gives it a frame.
QWidget* QXUIUtil::blueSeparatorLine() {
    return blueSeparatorLineAtX(0, 0, 0);
}

// The border is not drawn: the band is shorter than the box, and the paler box shows below it.
// Height 40 and border 1 give a band of 39 and a strip of 1. The tag goes to the band, not to the
// box, because content belongs in the band.
QWidget* QXUIUtil::headerBoxWithHeight(double height, double borderHeight, std::int64_t viewTag) {
    const int width = factoryScreenWidth();
    auto* box = ui::make<QWidget>(nullptr);
    box->setGeometry(0, 0, width, static_cast<int>(height));
    ui::setBackgroundColor(box, profileColorMain40());
    auto* band = ui::make<QWidget>(box);
    band->setGeometry(0, 0, width, static_cast<int>(height - borderHeight));
    ui::setBackgroundColor(band, profileColorMain());
    // The band grows with the box in both directions, so the strip below it keeps its height.
    ui::setAutoresizingMask(band, ui::FlexibleWidth | ui::FlexibleHeight);
    ui::setTag(band, viewTag);
    return box;
}

QWidget* QXUIUtil::headerBoxWidthHeight(double height, std::int64_t viewTag) {
    return headerBoxWithHeight(height, 1.0, viewTag);
}

QWidget* QXUIUtil::headerWithName(const std::string& name) {
    QWidget* box = headerBoxWidthHeight(40, kHeaderBandTag);
    // The band is fetched by the tag it was just given, since the box maker returns only the outer
    // box.
    QWidget* band = ui::viewWithTag(box, kHeaderBandTag);
    const int width = box->width();
    QLabel* label = factoryHeaderLabel(band, name, QRect(0, 10, width - 20, 20), kHeaderNameTag);
    label->setAlignment(Qt::AlignCenter);
    ui::setAutoresizingMask(label, ui::FlexibleWidth);
    return box;
}

QWidget* QXUIUtil::headerWithName(const std::string& name, std::int64_t balance,
                                  const std::string& currency, bool validBalance) {
    QWidget* box = headerBoxWidthHeight(65, kHeaderBandTag);
    QWidget* band = ui::viewWithTag(box, kHeaderBandTag);
    const int width = box->width();
    factoryHeaderLabel(band, name, QRect(0, 10, width, 20), kHeaderNameTag)
        ->setAlignment(Qt::AlignCenter);
    // With an invalid balance the line is empty, but its label is still made and tagged, so a
    // balance can be filled in later without a new header.
    const std::string line = validBalance ? "Saldo: " + formatAmount(balance, currency) : "";
    factoryHeaderLabel(band, line, QRect(0, 30, width, 20), kHeaderBalanceTag)
        ->setAlignment(Qt::AlignCenter);
    return box;
}

QWidget* QXUIUtil::headerWithName(const std::string& name, QWidget* accountInfo) {
    QWidget* box = headerBoxWidthHeight(60, kHeaderBandTag);
    QWidget* band = ui::viewWithTag(box, kHeaderBandTag);
    QLabel* label = factoryHeaderLabel(band, name, QRect(10, 10, 300, 20), kHeaderNameTag);
    QFont bold = label->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    label->setFont(bold);
    // The account view is optional. It starts at y = 25 while the name ends at 30, so the two
    // frames share 5 pixels.
    if (accountInfo) {
        accountInfo->setGeometry(10, 25, 300, 30);
        ui::addSubview(band, accountInfo);
    }
    return box;
}

QWidget* QXUIUtil::customTableHeaderWithString(const std::string& text) {
    QWidget* view = factoryPlainView(300, 44);
    auto* label = ui::make<QLabel>(view, QString::fromStdString(text));
    label->setGeometry(10, 0, 290, 44);
    label->setFont(headingFont());
    QPalette palette = label->palette();
    // The text is very pale and no background is set here, so the view needs a darker surface
    // behind it.
    palette.setColor(QPalette::WindowText, profileColorMain15());
    label->setPalette(palette);
    return view;
}

// --- Amounts -------------------------------------------------------------------------------

std::string QXUIUtil::formatAmount(std::int64_t amount, const std::string& currency) {
    // In unsigned arithmetic, so that the most negative amount has a size too.
    const std::uint64_t size =
        amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    // Amounts are counted in hundredths. For -1205 the size is 1205, so 12 and 5 are split off,
    // the 5 is padded to 05, and the result is the currency followed by -12,05.
    const std::uint64_t hundredths = size % 100;
    std::string text = currency + " ";
    // The sign is written separately because the whole part can be 0: -5 has to read -0,05, and
    // the 0 alone would lose the minus.
    if (amount < 0) text += "-";
    text += std::to_string(size / 100) + ",";
    if (hundredths < 10) text += "0";
    return text + std::to_string(hundredths);
}

// --- Information pages ---------------------------------------------------------------------

ui::WebView* QXUIUtil::infoWebviewWithFrame(const QRect& frame, bool border) {
    auto* web = ui::make<ui::WebView>(nullptr);
    web->setGeometry(frame);
    ui::setBackgroundColor(web, QColor());
    // The tag lets a caller find the web view inside the container that the infoView functions
    // return.
    ui::setTag(web, kInfoWebViewTag);
    if (border) {
        // Only the rounded fill shows: the border keeps the layer's width of 0.
        ui::Layer* layer = ui::Layer::of(web);
        layer->setCornerRadius(10.0);
        layer->setBorderColor(profileColorMain40());
        layer->setBackground(profileColorMain15());
    }
    return web;
}

ui::WebView* QXUIUtil::infoWebviewWithFrame(const QRect& frame, const std::string& text,
                                            bool border) {
    ui::WebView* web = infoWebviewWithFrame(frame, border);
    const std::string page = factoryFilledTemplate(text);
    // If the template could not be read, nothing is loaded and the view stays blank.
    if (!page.empty()) web->loadHTMLString(page, kInfoPageBaseURL);
    return web;
}

ui::WebView* QXUIUtil::infoWebviewWithURL(const QRect& frame, const std::string& url, bool border) {
    ui::WebView* web = infoWebviewWithFrame(frame, border);
    web->loadRequest(ui::WebRequest{url});
    return web;
}

QWidget* QXUIUtil::infoViewWithText(const std::string& text, std::int64_t width,
                                    std::int64_t height) {
    QWidget* view = factoryPlainView(width, height);
    // Leaves a margin of 10 on each side: a view of 320 by 420 holds a page of 300 by 400. The
    // mask set below keeps that margin when the view is resized.
    ui::WebView* web = infoWebviewWithFrame(
        QRect(10, 10, static_cast<int>(width - 20), static_cast<int>(height - 20)), text, true);
    ui::setAutoresizingMask(web, ui::FlexibleWidth | ui::FlexibleHeight);
    ui::addSubview(view, web);
    return view;
}

QWidget* QXUIUtil::infoViewWithText(const std::string& text, bool bigSize,
                                    ui::InterfaceOrientation orientation) {
    // The orientation matters only for the big size; the small page is 320 by 420 either way.
    if (!bigSize) return infoViewWithText(text, 320, 420);
    if (ui::isLandscape(orientation)) return infoViewWithText(text, 770, 730);
    return infoViewWithText(text, 750, 980);
}

QWidget* QXUIUtil::infoViewWithText(const std::string& text, bool bigSize) {
    // Callers that give no orientation get the portrait size, 750 by 980 when big.
    return infoViewWithText(text, bigSize, ui::InterfaceOrientation::Portrait);
}

QWidget* QXUIUtil::infoViewWithText(const std::string& text) {
    return infoViewWithText(text, false);
}

QWidget* QXUIUtil::infoViewWithURL(const std::string& url, std::int64_t width,
                                   std::int64_t height) {
    QWidget* view = factoryPlainView(width, height);
    // A page loaded from an address fills the whole view, without the margin and rounded fill that
    // text pages have.
    ui::WebView* web = infoWebviewWithURL(
        QRect(0, 0, static_cast<int>(width), static_cast<int>(height)), url, false);
    ui::setAutoresizingMask(web, ui::FlexibleWidth | ui::FlexibleHeight);
    ui::addSubview(view, web);
    return view;
}

QWidget* QXUIUtil::infoViewWithURL(const std::string& url, bool bigSize) {
    // The big size is the same in both orientations, unlike that of the text pages.
    return bigSize ? infoViewWithURL(url, 770, 630) : infoViewWithURL(url, 320, 420);
}

QWidget* QXUIUtil::infoViewWithURL(const std::string& url) {
    return infoViewWithURL(url, false);
}

QWidget* QXUIUtil::coBrandedInfoViewWithText(const std::string& text) {
    QXFloatingBox* box = QXFloatingBox::viewWithFrame(QRect(10, 10, 300, 400));
    // The frame counts from the box's corner, not the screen's: 10 + 280 + 10 fills the box's
    // width of 300, and 10 + 380 + 10 its height of 400.
    ui::WebView* web = infoWebviewWithFrame(QRect(10, 10, 280, 380), text, true);
    ui::setAutoresizingMask(web, ui::FlexibleWidth | ui::FlexibleHeight);
    ui::addSubview(box, web);
    return box;
}

// Returns the bare web view without a floating box. Its frame has the same inset as the text
// variant, so it fits a parent of 300 by 400.
ui::WebView* QXUIUtil::coBrandedInfoViewWithURL(const std::string& url) {
    ui::WebView* web = infoWebviewWithURL(QRect(10, 10, 280, 380), url, false);
    ui::setAutoresizingMask(web, ui::FlexibleWidth | ui::FlexibleHeight);
    return web;
}

// --- Floating box as a plain view, text views, the placeholder ----------------------------

// --- Code header and lock bars -------------------------------------------------------------

QWidget* QXUIUtil::qxCodeHeaderwithWidth(double width) {
    return qxCodeHeaderwithWidth(width, "Dazodoz Code");
}

QWidget* QXUIUtil::qxCodeHeaderwithWidth(double width, const std::string& text) {
    const ui::Image badge = ui::Image::named("dazodoz_secured");
    const QSize size = badge.size();
    const int w = static_cast<int>(width);
    auto* header = ui::make<QWidget>(nullptr);
    // The badge decides the height, and the label gets the width that is left. With width 300 and
    // a badge 60 wide, the label runs from 0 to 240 and the badge from 240 to 300.
    header->setGeometry(0, 0, w, size.height());
    auto* image = ui::make<ui::ImageView>(header, badge);
    image->setGeometry(w - size.width(), 0, size.width(), size.height());
    QLabel* label = qxLabelWithText(text, 20.0);
    label->setGeometry(0, 0, w - size.width(), size.height());
    ui::addSubview(header, label);
    return header;
}

QWidget* QXUIUtil::qxCodeLockBarWithWidth(double width) {
    const int w = static_cast<int>(width);
    auto* bar = ui::make<QWidget>(nullptr);
    bar->setGeometry(0, 0, w, 40);
    const ui::Image line = ui::Image::named("lock-line").stretchable(2, 0);
    auto* lineView = ui::make<ui::ImageView>(bar, line);
    lineView->setGeometry(0, 0, w, line.size().height());
    // The lock is made after the line, so it lies on top where the two cross.
    const ui::Image lock = ui::Image::named("lock");
    auto* lockView = ui::make<ui::ImageView>(bar, lock);
    lockView->setGeometry(QRect(QPoint(25, 0), lock.size()));
    return bar;
}

// Passing false does not give the bar of the one-argument version: this one draws a plain coloured
// strip 3 high at y = 7 and takes other lock pictures.
QWidget* QXUIUtil::qxCodeLockBarWithWidth(double width, bool offline) {
    const int w = static_cast<int>(width);
    auto* bar = ui::make<QWidget>(nullptr);
    bar->setGeometry(0, 0, w, 40);
    auto* line = ui::make<QWidget>(bar);
    line->setGeometry(0, 7, w, 3);
    ui::setBackgroundColor(
        line,
        ColorHex::colorWithHexString(offline ? "8f8f8c" : "FF0000").value_or(QColor(Qt::red)));
    const ui::Image lock = ui::Image::named(offline ? "padlock_offline.png" : "lock.png");
    auto* lockView = ui::make<ui::ImageView>(bar, lock);
    lockView->setGeometry(QRect(QPoint(25, 0), lock.size()));
    return bar;
}

QWidget* QXUIUtil::floatingBoxWithFrame(const QRect& frame) {
    auto* view = ui::make<QWidget>(nullptr);
    view->setGeometry(frame);
    ui::Layer* layer = ui::Layer::of(view);
    layer->setCornerRadius(5.0);
    layer->setBorderWidth(1.0);
    layer->setBorderColor(profileColorMain40());
    layer->setShadowOpacity(0.7);
    layer->setShadowOffset(QPointF(3, 3));
    layer->setShadowRadius(3.0);
    layer->setShadowColor(Qt::black);
    // The box's own frame serves as the rect in the background picture, so the box shows the part
    // that lies at its position. This matches the surroundings only if the parent shows the same
    // picture from its origin at the same size.
    const ui::Image piece = cropImage(ui::Image::named("Bakgrunn"), QRectF(frame));
    // A frame that is empty or lies beyond the picture's right or bottom edge gives a null piece,
    // and the layer is left without contents.
    if (!piece.isNull()) layer->setContents(piece.pixels());
    return view;
}

UITextViewFixed* QXUIUtil::qxTextViewWithText(const std::string& text) {
    auto* view = ui::make<UITextViewFixed>(nullptr);
    view->setReadOnly(true);
    // With both scroll bars off, text beyond the frame gives no visible hint, so the view should
    // be made high enough; measureHeightOfUITextView gives that height.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameStyle(0);
    // The viewport is a widget of its own inside the text view and would otherwise paint its
    // background over what lies behind.
    view->viewport()->setAutoFillBackground(false);
    ui::setBackgroundColor(view, QColor());
    view->setFont(headingBoxTextFont());
    QPalette palette = view->palette();
    // Text edits draw in the Text role, whereas the labels here use WindowText.
    palette.setColor(QPalette::Text, profileColorMain75());
    view->setPalette(palette);
    view->setPlainText(QString::fromStdString(text));
    return view;
}

QLabel* QXUIUtil::autoHeightLabelWithText(const std::string& text, double fontSize, double width) {
    QLabel* label = qxLabelWithText(text, fontSize);
    label->setWordWrap(true);
    // Measures with the font the label ended up with, in which fontSize is already rounded to
    // whole pixels. The unlimited height leaves only the width to force line breaks.
    const QRectF bounds = QFontMetricsF(label->font())
                              .boundingRect(QRectF(0, 0, width, 2147483647.0), Qt::TextWordWrap,
                                            QString::fromStdString(text));
    label->setGeometry(0, 0, static_cast<int>(width), static_cast<int>(std::ceil(bounds.height())));
    return label;
}

double QXUIUtil::measureHeightOfUITextView(const UITextViewFixed* view) {
    if (!view) return 0;
    const QMargins margins = view->contentsMargins();
    const double padding = view->document()->documentMargin();
    // The document margin lies on both sides inside the contents margins. With width 200, no
    // contents margins and a document margin of 4, 192 is left for text, and 8 is added to the
    // height at the end.
    const double usable = view->width() - margins.left() - margins.right() - 2 * padding;
    QString text = view->toPlainText();
    // A last empty line counts as a line.
    if (text.endsWith('\n')) text += '-';
    const QRectF bounds = QFontMetricsF(view->font())
                              .boundingRect(QRectF(0, 0, std::max(1.0, usable), 2147483647.0),
                                            Qt::TextWordWrap, text);
    return std::ceil(bounds.height() + margins.top() + margins.bottom() + 2 * padding);
}

// Collects the descendants level by level, without the view itself: if A holds B and C, and B
// holds D, the order is B, C, D. The pointers stay owned by the widget tree and are valid only
// while it lives. Null gives an empty list.
std::vector<QWidget*> QXUIUtil::allSubviewsInView(const QWidget* view) {
    std::vector<QWidget*> all;
    if (!view) return all;
    std::vector<const QWidget*> level{view};
    while (!level.empty()) {
        std::vector<const QWidget*> next;
        for (const QWidget* parent : level) {
            for (QObject* child : parent->children()) {
                // Children that are not widgets, such as layouts, are passed over. A child that is
                // a window of its own is left out along with what it contains, since it never
                // reaches the next level.
                if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
                    all.push_back(widget);
                    next.push_back(widget);
                }
            }
        }
        level = std::move(next);
    }
    return all;
}

QXPlaceholderView* QXUIUtil::createPlaceholderViewWithActivityIndicatorTag(std::int64_t tag) {
    return ui::make<QXPlaceholderView>(nullptr, QRect(0, 0, 320, 460), tag);
}

// --- Images --------------------------------------------------------------------------------

ui::Image QXUIUtil::resizeImage(const ui::Image& image, const QSizeF& size) {
    const double scale = UIUtil::screenScale();
    // The canvas is counted in device pixels and rounded up: 100.5 by 20 at scale 2 gives 201 by
    // 40. The picture is stretched to fill it, so its proportions change if the requested ones
    // differ.
    QImage canvas(QSize(static_cast<int>(std::ceil(size.width() * scale)),
                        static_cast<int>(std::ceil(size.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    // A width or height of 0 or less gives a null canvas, and so a null image.
    if (canvas.isNull()) return {};
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is handed on.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(canvas.size())), image.pixels());
    }
    return ui::Image(canvas, scale);
}

ui::Image QXUIUtil::cropImage(const ui::Image& image, const QRectF& rect) {
    if (rect.width() == 0 || rect.height() == 0) return {};
    const QSize whole = image.size();
    // Cuts the rect off at the picture's right edge, and the next line does so at the bottom. For
    // a picture 100 wide, a rect from 80 with width 50 leaves 20.
    const double w = std::min(rect.width(), whole.width() - rect.x());
    const double h = std::min(rect.height(), whole.height() - rect.y());
    // A rect that covers the whole picture gives it back as it is, which saves a redraw and keeps
    // its transparency.
    if (w >= whole.width() && h >= whole.height()) return image;
    // Nothing of the image lies under the rect: no picture rather than an empty one.
    if (w <= 0 || h <= 0 || image.isNull()) return {};
    const double scale = UIUtil::screenScale();
    QImage canvas(
        QSize(static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale))),
        QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it has to be filled. The format has no alpha, and
    // transparent parts of the picture come out black.
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // From here on, coordinates are in the same units as the rect, and the painter turns them
        // into device pixels.
        painter.scale(scale, scale);
        painter.setClipRect(QRectF(0, 0, w, h));
        // The whole picture is drawn, shifted so that the rect's corner lands at 0, 0: a rect at
        // 80, 10 puts the picture at -80, -10, and the clip and canvas cut off the rest. A
        // negative rect origin shifts it right or down and leaves a black edge.
        painter.drawImage(QRectF(QPointF(-rect.x(), -rect.y()), QSizeF(whole)), image.pixels());
    }
    return ui::Image(canvas, scale);
}
