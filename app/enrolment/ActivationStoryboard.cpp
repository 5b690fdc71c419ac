/*
 * Builds the views of the activation screens and their table rows in code and registers them by
 * name. Each nib function returns one parentless cell or view with its named subviews; each layout
 * function returns the whole view of a scene, and those for the sent link and the login also use
 * the screen they are given. registerActivationNibs ties the nib functions to nib names;
 * defineActivationStoryboard calls it, then lists the scenes and the segues between them. Object
 * names and action names are plain strings shared with the screens and cells, so the compiler does
 * not notice when one side is renamed.
 */
#include "ActivationStoryboard.h"

#include <QLabel>

#include "ActivationActionView.h"
#include "ActivationInfoImageCell.h"
#include "ActivationTextFieldCell.h"
#include "ActivityIndicatorView.h"
#include "BarButtonItem.h"
#include "CircleImageView.h"
#include "ImageView.h"
#include "InfoCell.h"
#include "LayoutConstraint.h"
#include "Localization.h"
#include "NavigationItem.h"
#include "Nib.h"
#include "PinView.h"
#include "PlainCells.h"
#include "QXButton.h"
#include "QXCodeSentActivationVC.h"
#include "QXColors.h"
#include "QXEnterPINActivationVC.h"
#include "QXFNRActivationVC.h"
#include "QXFirstActivationVC.h"
#include "QXGradientButton.h"
#include "QXLinkSentActivationVC.h"
#include "QXLoginActivationVC.h"
#include "QXMakePINActivationVC.h"
#include "QXPasscodeField.h"
#include "QXPhoneActivationVC.h"
#include "QXPrivacyPolicyActivationVC.h"
#include "QXPushNotificationsActivationVC.h"
#include "QXRoundButton.h"
#include "QXTouchIDActivationVC.h"
#include "QXTypography.h"
#include "ResourceNames.h"
#include "SHSTextField.h"
#include "Storyboard.h"
#include "TableView.h"
#include "TextField.h"
#include "View.h"
#include "WebView.h"

// The storyboard's scenes and the cell nibs are laid out here in points of the phone
// (375 x 667); views follow their container's width through their autoresizing masks, and
// the cells' heights follow from their vertical constraints.
namespace {

using ui::LayoutAttribute;
using ui::LayoutConstraint;

// Frames are computed for a view of exactly this size, and the masks take over when the real
// container differs. Content between two margins is 375 - 2 * 20 = 335 points wide.
constexpr int kWidth = 375;
constexpr int kHeight = 667;
constexpr int kMargin = 20;
// A scene's name has to be the same where the scene is defined and in the segues that leave or
// reach it, so each is spelled once here or taken from names::scene.
constexpr const char* kNavigationScene = "ActivationNVC";
constexpr const char* kFirstScene = "QXFirstActivationVC";
constexpr const char* kPrivacyScene = "QXPrivacyPolicyActivationVC";
constexpr const char* kPhoneScene = names::scene::kPhoneActivationVC;
constexpr const char* kLinkSentScene = "QXLinkSentActivationVC";
constexpr const char* kCodeSentScene = "QXCodeSentActivationVC";
constexpr const char* kTouchIdScene = "QXTouchIDActivationVC";
constexpr const char* kEnterPinScene = "QXEnterPINActivationVC";
constexpr const char* kPushNotificationsScene = "QXPushNotificationsActivationVC";
// The action named by the kUnwind segues of the Touch ID and login scenes. The unwind from the
// push notifications scene uses its own segue name as the action instead.
constexpr const char* kUnwindAction = "unwind";

// Works on a copy of the view's palette, so nothing changes until setPalette puts it back; the
// other roles keep their colours. Setting both roles covers widgets that draw their text as a
// label and those that draw it as a button.
void setColour(QWidget* view, const QColor& colour) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    view->setPalette(palette);
}

// Makes a wrapping label that grows and shrinks with its container's width. A caller that needs
// other behaviour sets another mask afterwards, as the counter of the text field cell does. The
// label is returned without text, so a scene can chain setText, while the cells' labels are left
// empty for whoever fills the row.
QLabel* label(QWidget* parent, const char* name, const QRect& frame, const QFont& font,
              const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    auto* l = ui::makeNamed<QLabel>(parent, name, frame);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(alignment);
    setColour(l, colour);
    ui::setAutoresizingMask(l, ui::FlexibleWidth);
    return l;
}

// The constraint is added to content, the container of the item, as in pinBottom and below; only a
// constraint on a view's own size goes on the view itself.
void pinTop(QWidget* content, QWidget* item, double constant) {
    ui::addConstraint(content,
                      LayoutConstraint::pin(item, LayoutAttribute::Top, content, constant));
}

// Content is the first item here, so that the gap is a positive number: content's bottom is the
// item's bottom plus the constant. This closes the chain that starts with pinTop; without it no
// constraint would tie the row's lower edge to what it holds.
void pinBottom(QWidget* content, QWidget* item, double constant) {
    ui::addConstraint(content,
                      LayoutConstraint::pin(content, LayoutAttribute::Bottom, item, constant));
}

// Ties the item's top to the bottom of the view above it. In the text field cell the title ends at
// 10 + 24 = 34, and a gap of 8 puts the field at 42, the same place its frame gives it.
void below(QWidget* content, QWidget* item, QWidget* above, double gap) {
    ui::addConstraint(content, std::make_shared<LayoutConstraint>(item, LayoutAttribute::Top, above,
                                                                  LayoutAttribute::Bottom, gap));
}

// For views whose height must not depend on their content. Labels that may wrap to more lines are
// left without it, so that their row can grow with the text.
void fixHeight(QWidget* item, double height) {
    ui::addConstraint(item, LayoutConstraint::size(item, LayoutAttribute::Height, height));
}

// Starts a cell nib: a white cell of the phone's width, without a parent, so nothing here will
// delete it and the receiver of the nib's objects has to take it over. The height is a starting
// size only. Subviews belong in contentView(), not in the cell itself.
template <class Cell>
Cell* cell(int height) {
    auto* c = ui::make<Cell>(nullptr);
    c->resize(kWidth, height);
    ui::setBackgroundColor(c, Qt::white);
    return c;
}

// --- Cell nibs ----------------------------------------------------------------------------

std::vector<QObject*> headerCellNib() {
    // The title has no fixed height, so a heading that wraps makes the row taller, with 20 points
    // kept above and below it. One line of 40 points gives 20 + 40 + 20 = 80.
    auto* c = cell<ActivationHeaderCell>(80);
    QWidget* content = c->contentView();
    auto* title = label(content, "titleLabel", QRect(kMargin, 20, kWidth - 2 * kMargin, 40),
                        QXTypography::qxHeadline(), QXColors::qxBlueColor(), Qt::AlignCenter);
    pinTop(content, title, 20);
    pinBottom(content, title, 20);
    return {c};
}

// Shared by the two text field cells, which differ in the cell type and in the field inside.
// Title, field and helper form the vertical chain: 10 + 24 + 8 + 48 + 4 + 20 + 10 = 124 points.
// All their heights are fixed, so an empty helper keeps its space and the row does not jump when a
// message appears.
template <class Cell>
std::vector<QObject*> textFieldCellNib(bool formatting) {
    auto* c = cell<Cell>(120);
    QWidget* content = c->contentView();
    auto* title = label(content, "titleLabel", QRect(kMargin, 10, kWidth - 2 * kMargin, 24),
                        QXTypography::qxLabel(), QXColors::qxDarkBlueColor());
    fixHeight(title, 24);
    // Either kind of field is handled as a ui::TextField from here on and gets the same object
    // name, so the cell finds it under one name whichever was made.
    ui::TextField* field =
        formatting ? ui::make<SHSTextField>(content) : ui::make<ui::TextField>(content);
    field->setObjectName(QStringLiteral("textField"));
    field->setGeometry(kMargin, 42, kWidth - 2 * kMargin, 48);
    ui::setBackgroundColor(field, Qt::white);
    fixHeight(field, 48);
    auto* helper = label(content, "helperLabel", QRect(kMargin, 94, kWidth - 2 * kMargin - 80, 20),
                         QXTypography::qxCaption(), QXColors::qxMidBlueColor());
    fixHeight(helper, 20);
    // Shares a line with the helper, whose width was cut by 80 for it: the helper runs from 20 to
    // 275 and the counter from 275 to 355.
    auto* counter =
        label(content, "counterLabel", QRect(kWidth - kMargin - 80, 94, 80, 20),
              QXTypography::qxMedium14(), QXColors::qxBlueColor(), Qt::AlignRight | Qt::AlignTop);
    // Replaces the stretching mask label() has set: the counter keeps its 80 points and stays at
    // the right edge, while the helper beside it takes up the change in width.
    ui::setAutoresizingMask(counter, ui::FlexibleLeftMargin);
    fixHeight(counter, 20);
    pinTop(content, title, 10);
    below(content, field, title, 8);
    below(content, helper, field, 4);
    below(content, counter, field, 4);
    // The row is closed through the helper alone. The counter hangs from the same field with the
    // same gap and height, so it ends at the same place.
    pinBottom(content, helper, 10);
    // The side constraints are kept on the cell as well as added, so that the field's insets can
    // be reached later through the cell. In the right one content comes first, which makes the
    // inset a positive 20 like the left one.
    c->leftConstraint = LayoutConstraint::pin(field, LayoutAttribute::Leading, content, kMargin);
    c->rightConstraint = LayoutConstraint::pin(content, LayoutAttribute::Trailing, field, kMargin);
    ui::addConstraint(content, c->leftConstraint);
    ui::addConstraint(content, c->rightConstraint);
    return {c};
}

std::vector<QObject*> footerCellNib() {
    // The icon takes 20 to 44 and the text starts at 20 + 34 = 54, which leaves 10 points between
    // them. Only the text is in the vertical chain, so the row's height is that of the text plus
    // 20, and the icon adds nothing to it.
    auto* c = cell<ActivationFooterCell>(60);
    QWidget* content = c->contentView();
    auto* footer =
        label(content, "footerLabel", QRect(kMargin + 34, 10, kWidth - 2 * kMargin - 34, 40),
              QXTypography::qxBody1(), QXColors::qxDarkBlueColor());
    auto* icon = ui::makeNamed<ui::ImageView>(content, "iconImageView", QRect(kMargin, 10, 24, 24));
    icon->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    pinTop(content, footer, 10);
    pinBottom(content, footer, 10);
    // Beside the middle of the text: its one line on the pad's wide row, its two on a phone's.
    ui::addConstraint(content,
                      std::make_shared<LayoutConstraint>(icon, LayoutAttribute::CenterY, footer,
                                                         LayoutAttribute::CenterY, 0));
    return {c};
}

std::vector<QObject*> infoImageCellNib() {
    // The three object names are the ones ActivationInfoImageCell::declareOutlets asks for, so a
    // change to one has to be made in both places. The image is fixed at 48 points, but the labels
    // are not: a title that wraps pushes the bold line and the row's lower edge down.
    auto* c = cell<ActivationInfoImageCell>(140);
    QWidget* content = c->contentView();
    auto* image = ui::makeNamed<ui::ImageView>(content, "infoImageView",
                                               QRect((kWidth - 48) / 2, 20, 48, 48));
    image->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    image->setImage(ui::Image::named("messageSmall"));
    // With both side margins flexible and the width fixed, the image stays in the middle when the
    // row gets wider.
    ui::setAutoresizingMask(image, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    fixHeight(image, 48);
    auto* title = label(content, "titleLabel", QRect(kMargin, 80, kWidth - 2 * kMargin, 24),
                        QXTypography::qxBody1(), QXColors::qxBlueColor(), Qt::AlignCenter);
    auto* bold = label(content, "boldLabel", QRect(kMargin, 108, kWidth - 2 * kMargin, 28),
                       QXTypography::qxTitle(), QXColors::qxBlueColor(), Qt::AlignCenter);
    pinTop(content, image, 20);
    below(content, title, image, 12);
    below(content, bold, title, 4);
    pinBottom(content, bold, 20);
    return {c};
}

std::vector<QObject*> roundButtonCellNib() {
    auto* c = cell<RoundButtonCell>(80);
    QWidget* content = c->contentView();
    auto* button = ui::makeNamed<QXRoundButton>(content, "button", QRect(40, 10, kWidth - 80, 44));
    // Half of the button's 44 points, which makes its ends full half circles. Another height needs
    // another radius.
    button->setCornerRadius(22);
    button->setBorderWidth(1);
    ui::setAutoresizingMask(button, ui::FlexibleWidth);
    // Kept on the cell so that the button's height can be reached through it. The row follows the
    // constant, since the button is pinned 10 points from the top and the bottom: 10 + 44 + 10 =
    // 64.
    c->heightConstraint = LayoutConstraint::size(button, LayoutAttribute::Height, 44);
    ui::addConstraint(button, c->heightConstraint);
    pinTop(content, button, 10);
    pinBottom(content, button, 10);
    return {c};
}

std::vector<QObject*> infoCellNib() {
    auto* c = cell<InfoCell>(80);
    QWidget* content = c->contentView();
    auto* icon = ui::makeNamed<ui::ImageView>(content, "iconImageView", QRect(kMargin, 4, 32, 32));
    icon->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    fixHeight(icon, 32);
    // The icon ends at 20 + 32 = 52, so text starting at 68 leaves 16 points between them and has
    // 375 - 68 - 20 = 287 points of width.
    const int textX = kMargin + 48;
    auto* title = label(content, "titleLabel", QRect(textX, 4, kWidth - textX - kMargin, 24),
                        QXTypography::qxLabel(), QXColors::qxDarkBlueColor());
    auto* description =
        label(content, "descriptionLabel", QRect(textX, 32, kWidth - textX - kMargin, 40),
              QXTypography::qxBody1(), QXColors::qx333Color());
    pinTop(content, title, 4);
    below(content, description, title, 4);
    pinBottom(content, description, 4);
    // The icon follows the title's top but is not tied to the bottom of the row. The two texts
    // alone decide the height, and in a long description the icon stays beside the title rather
    // than moving to the middle.
    ui::addConstraint(content, std::make_shared<LayoutConstraint>(icon, LayoutAttribute::Top, title,
                                                                  LayoutAttribute::Top, 0));
    return {c};
}

std::vector<QObject*> pinCellNib() {
    auto* c = cell<PinCell>(110);
    QWidget* content = c->contentView();
    auto* caption = label(content, "labelConfirm", QRect(kMargin, 10, kWidth - 2 * kMargin, 20),
                          QXTypography::qxCaption(), QXColors::qxDarkBlueColor(), Qt::AlignCenter);
    fixHeight(caption, 20);
    // The PIN view brings its own size, so it is centred by the width it was loaded with and its
    // height is fixed to the one it has now. That order matters: the height is read after the view
    // has been loaded and placed.
    PinView* pin = PinView::loadFromNib();
    pin->setObjectName(QStringLiteral("pinView"));
    ui::addSubview(content, pin);
    pin->setGeometry((kWidth - pin->width()) / 2, 40, pin->width(), pin->height());
    ui::setAutoresizingMask(pin, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    fixHeight(pin, pin->height());
    // Starts hidden and is left out of the vertical constraints, so showing it does not change the
    // row's height. It ends at 375 - 64 + 44 = 355, the right margin.
    auto* touch = ui::makeNamed<ui::Button>(content, "btTouchId", QRect(kWidth - 64, 40, 44, 44));
    touch->setImage(ui::Image::named("FingerprintBlack"));
    ui::setHidden(touch, true);
    ui::setAutoresizingMask(touch, ui::FlexibleLeftMargin);
    pinTop(content, caption, 10);
    below(content, pin, caption, 10);
    pinBottom(content, pin, 10);
    return {c};
}

std::vector<QObject*> busyViewNib() {
    // A cover for a whole screen. Alpha 200 of 255 is about 78 percent white, so the screen
    // beneath stays faintly visible.
    auto* busy = ui::make<QWidget>(nullptr);
    busy->setObjectName(QStringLiteral("busyView"));
    busy->resize(kWidth, kHeight);
    ui::setBackgroundColor(busy, QColor(255, 255, 255, 200));
    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(busy, ui::ActivityIndicatorView::Style::Gray);
    indicator->setObjectName(QStringLiteral("busyIndicator"));
    indicator->setGeometry((kWidth - 37) / 2, (kHeight - 37) / 2, 37, 37);
    // All four margins are flexible, so the indicator stays in the middle of a container of any
    // size.
    ui::setAutoresizingMask(indicator, ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                           ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    // The indicator already runs when the view is loaded, so showing the view is enough.
    indicator->startAnimating();
    return {busy};
}

std::vector<QObject*> selfServiceNib() {
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(kWidth, kHeight - 64);
    ui::setBackgroundColor(root, Qt::white);
    // Takes its frame from the root, which therefore has to have its size before this line.
    auto* web = ui::makeNamed<ui::WebView>(root, "webView", root->rect());
    ui::setAutoresizingMask(web, ui::FlexibleWidth | ui::FlexibleHeight);
    // Made after the web view and so stacked above it. It is not started here, and once stopped it
    // hides itself instead of covering the page.
    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(root, ui::ActivityIndicatorView::Style::Gray);
    indicator->setObjectName(QStringLiteral("activityIndicator"));
    indicator->setHidesWhenStopped(true);
    indicator->setGeometry((kWidth - 37) / 2, (root->height() - 37) / 2, 37, 37);
    ui::setAutoresizingMask(indicator, ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                           ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    return {root};
}

// --- Scenes -------------------------------------------------------------------------------

QWidget* sceneView() {
    // The common start of the scenes: a white view without a parent, which passes to whoever asked
    // for the layout.
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(kWidth, kHeight);
    ui::setBackgroundColor(view, Qt::white);
    return view;
}

// A step's table over the whole view (the screen fits it above the action bar).
void table(QWidget* view) {
    // Layouts call this before they add anything else, since the table fills the view and later
    // siblings are stacked above it.
    auto* t = ui::make<ui::TableView>(view);
    t->setObjectName(QStringLiteral("tableView"));
    t->setGeometry(0, 0, kWidth, kHeight);
    ui::setBackgroundColor(t, Qt::white);
}

ActivationActionView* actionBar(QWidget* view, const std::string& title) {
    // The bar comes with its own height, which decides where it sits: a bar 60 points high would
    // start at 667 - 60 = 607. The icon is switched off on the bar and, where there is an icon
    // view, that is hidden too.
    auto* bar = ActivationActionView::fromStoryboard();
    bar->setObjectName(QStringLiteral("actionView"));
    bar->setShowsIcon(false);
    if (bar->actionIcon()) ui::setHidden(bar->actionIcon(), true);
    bar->setTitle(title);
    ui::addSubview(view, bar);
    bar->setGeometry(0, kHeight - bar->height(), kWidth, bar->height());
    return bar;
}

QWidget* firstLayout(QXFirstActivationVC&) {
    QWidget* view = sceneView();
    QFont display = QXTypography::qxDisplay1();
    // The no-break space keeps the two words of the title on one line, as label() turns word
    // wrapping on.
    label(view, "welcomeTitle", QRect(kMargin, 170, kWidth - 2 * kMargin, 50), display,
          QXColors::qxBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Dazodoz\u00a0ID"));
    label(view, "welcomeText", QRect(kMargin + 10, 240, kWidth - 2 * kMargin - 20, 80),
          QXTypography::qxBody1(), QXColors::qxDarkBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Identifiser deg og betal trygt med mobilen. Aktiver "
                                 "Dazodoz Roduvov på denne telefonen for å komme i gang."));
    auto* button =
        ui::makeNamed<QXGradientButton>(view, "activateButton", QRect(40, 460, kWidth - 80, 52));
    button->setCornerRadius(26);
    button->setTitle("Aktiver");
    button->setTitleColor(Qt::white);
    button->setTitleFont(QXTypography::qxButtonActive());
    // The flexible top margin takes up any difference in height, so the button and the footer keep
    // their distance from the lower edge instead of from the text above.
    ui::setAutoresizingMask(button, ui::FlexibleWidth | ui::FlexibleTopMargin);
    button->setDefaultButton(true);
    // The action is given by name only; the first activation screen has to offer a handler under
    // exactly this name.
    ui::connectAction(button, "onActivateButtonClick");
    auto* footer = label(view, "footerTextView", QRect(kMargin, 560, kWidth - 2 * kMargin, 48),
                         QXTypography::qxBody1(), QXColors::qxMidBlueColor(), Qt::AlignCenter);
    footer->setText(QStringLiteral("Ingen Dazodoz ID? Kom i gang på: dazodoz.no"));
    ui::setAutoresizingMask(footer, ui::FlexibleWidth | ui::FlexibleTopMargin);
    return view;
}

QWidget* privacyLayout(QXPrivacyPolicyActivationVC&) {
    QWidget* view = sceneView();
    table(view);
    // Lies over the lower part of the table, from 543 to 583, and so has to be made after it. The
    // accept button starts at 611, which leaves 28 points between the two.
    auto* link =
        label(view, "linkTextView", QRect(kMargin, kHeight - 124, kWidth - 2 * kMargin, 40),
              QXTypography::qxBody1(), QXColors::qxBlueColor(), Qt::AlignCenter);
    link->setText(QStringLiteral("Les Fullstendige vilkår"));
    ui::setAutoresizingMask(link, ui::FlexibleWidth | ui::FlexibleTopMargin);
    // This scene has a plain button across its whole width where the form scenes have the action
    // bar, so it connects its action itself.
    auto* accept =
        ui::makeNamed<ui::Button>(view, "actionButton", QRect(0, kHeight - 56, kWidth, 56));
    accept->setTitle("Godta");
    accept->setTitleColor(Qt::white);
    accept->setTitleFont(QXTypography::qxButtonActive());
    ui::setAutoresizingMask(accept, ui::FlexibleWidth | ui::FlexibleTopMargin);
    accept->setDefaultButton(true);
    ui::connectAction(accept, "onAcceptPolicyButtonClick");
    return view;
}

// The scenes for FNR, phone, sent code and entering the PIN share this layout and differ only in
// the title of the action. No rows are made here; the table starts empty.
QWidget* formLayout(const std::string& action) {
    QWidget* view = sceneView();
    table(view);
    actionBar(view, action);
    return view;
}

QWidget* linkSentLayout(QXLinkSentActivationVC& screen) {
    QWidget* view = sceneView();
    auto* image =
        ui::makeNamed<ui::ImageView>(view, "messageImage", QRect((kWidth - 64) / 2, 60, 64, 64));
    image->setImage(ui::Image::named("messageSmall"));
    image->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    ui::setAutoresizingMask(image, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto* message = label(view, "messageLabel", QRect(kMargin, 130, kWidth - 2 * kMargin, 200),
                          QXTypography::qxHeadline(), QXColors::qxBlueColor(), Qt::AlignCenter);
    // The text is read from the screen once, while the view is built, so a later change of
    // headerTitle() does not reach the label by itself. A missing title gives an empty label, and
    // white space around the text is dropped because it would push the centred lines off the
    // middle.
    message->setText(QString::fromStdString(screen.headerTitle().value_or("")).trimmed());
    auto* button =
        ui::makeNamed<QXButton>(view, "smsNotReceivedButton", QRect(40, 380, kWidth - 80, 44));
    ui::setAutoresizingMask(button, ui::FlexibleWidth);
    ui::connectAction(button, "onSMSNotReceivedClicked");
    return view;
}

QWidget* makePinLayout(QXMakePINActivationVC&) {
    QWidget* view = sceneView();
    label(view, "titleLabel", QRect(kMargin, 70, kWidth - 2 * kMargin, 40),
          QXTypography::qxHeadline(), QXColors::qxBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Tast inn ønsket PIN-kode"));
    // The first frame is provisional: the width comes from the field's own size hint, which can
    // only be asked once the field exists, and the second frame centres it.
    auto* field = ui::makeNamed<QXPasscodeField>(view, "passcodeField", QRect(0, 140, 136, 40));
    field->setGeometry((kWidth - field->sizeHint().width()) / 2, 140, field->sizeHint().width(),
                       field->sizeHint().height());
    ui::setAutoresizingMask(field, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    // The check mark and the warning share one place, 32 points square at y 200, so only one may
    // be shown at a time. Both start with alpha 0 rather than hidden: they are laid out already
    // and can be faded in.
    auto* mark =
        ui::makeNamed<ui::ImageView>(view, "markIcon", QRect((kWidth - 32) / 2, 200, 32, 32));
    mark->setImage(ui::Image::named("ic_check"));
    ui::setAutoresizingMask(mark, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    ui::setAlpha(mark, 0);
    auto* warning =
        ui::makeNamed<ui::ImageView>(view, "warningIcon", QRect((kWidth - 32) / 2, 200, 32, 32));
    warning->setImage(ui::Image::named("ic_warning"));
    ui::setAutoresizingMask(warning, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    ui::setAlpha(warning, 0);
    auto* help = label(view, "helpLabel", QRect(kMargin, 240, kWidth - 2 * kMargin, 48),
                       QXTypography::qxBody1(), QXColors::qxRedColor(), Qt::AlignCenter);
    // The text is set in advance and stays invisible until the label's alpha is raised.
    help->setText(QStringLiteral("PIN-kodene var ikke like. Prøv igjen."));
    ui::setAlpha(help, 0);
    actionBar(view, "Neste");
    return view;
}

// The two buttons under an offer: a green one that takes it up, and "Senere".
void offerButtons(QWidget* view, const std::string& enableTitle, const std::string& enableAction) {
    // The first action differs from scene to scene, but "onLaterClicked" is the same, so each
    // screen that uses these buttons has to offer a handler of that name. The positions are fixed,
    // 400 to 452 and 470 to 514, and the texts of a scene have to end above 400.
    auto* enable =
        ui::makeNamed<QXRoundButton>(view, "enableButton", QRect(40, 400, kWidth - 80, 52));
    enable->setCornerRadius(26);
    enable->setBackgroundColor(QXColors::qxGreenColor());
    enable->setTitle(enableTitle);
    enable->setTitleColor(Qt::white);
    enable->setTitleFont(QXTypography::qxButtonActive());
    ui::setAutoresizingMask(enable, ui::FlexibleWidth);
    ui::connectAction(enable, enableAction);
    auto* later = ui::makeNamed<ui::Button>(view, "laterButton", QRect(40, 470, kWidth - 80, 44));
    later->setTitle("Senere");
    later->setTitleColor(QXColors::qxBlueColor());
    later->setTitleFont(QXTypography::qxButtonActive());
    ui::setAutoresizingMask(later, ui::FlexibleWidth);
    ui::connectAction(later, "onLaterClicked");
}

QWidget* touchIdLayout(QXTouchIDActivationVC&) {
    QWidget* view = sceneView();
    // Picture, title and text end at 140, 230 and 320, which leaves 80 points before the first
    // button.
    auto* image = ui::makeNamed<ui::ImageView>(view, "fingerprintImage",
                                               QRect((kWidth - 80) / 2, 60, 80, 80));
    image->setImage(ui::Image::named("FingerprintBlack"));
    image->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    ui::setAutoresizingMask(image, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    label(view, "titleLabel", QRect(kMargin, 160, kWidth - 2 * kMargin, 70),
          QXTypography::qxHeadline(), QXColors::qxBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Logg inn med fingeravtrykk"));
    label(view, "textLabel", QRect(kMargin + 10, 240, kWidth - 2 * kMargin - 20, 80),
          QXTypography::qxBody1(), QXColors::qxDarkBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Du kan logge inn og godkjenne med fingeravtrykket ditt i "
                                 "stedet for PIN-koden."));
    offerButtons(view, "Aktiver fingeravtrykk", "onEnableTouchIdClicked");
    return view;
}

QWidget* pushNotificationsLayout(QXPushNotificationsActivationVC&) {
    QWidget* view = sceneView();
    // There is no picture here, so the title starts higher than on the Touch ID scene; the buttons
    // keep the same places on both.
    label(view, "titleLabel", QRect(kMargin, 120, kWidth - 2 * kMargin, 70),
          QXTypography::qxHeadline(), QXColors::qxBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Varslinger"));
    label(view, "textLabel", QRect(kMargin + 10, 200, kWidth - 2 * kMargin - 20, 80),
          QXTypography::qxBody1(), QXColors::qxDarkBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Få beskjed når en betaling eller innlogging venter på deg."));
    offerButtons(view, "Slå på varslinger", "onEnablePushNotificationsClicked");
    return view;
}

// The login: the person's picture and name, under them the field with its title, the
// help label for the server's messages, "Glemt?" and the Touch ID button; the action bar
// logs in. The bar above is transparent: the picture starts under it.
QWidget* loginLayout(QXLoginActivationVC& screen) {
    QWidget* view = sceneView();
    auto* picture =
        ui::makeNamed<CircleImageView>(view, "userImageView", QRect((kWidth - 84) / 2, 70, 84, 84));
    ui::setAutoresizingMask(picture, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    label(view, "userName", QRect(kMargin, 160, kWidth - 2 * kMargin, 30), QXTypography::qxTitle(),
          QXColors::qxDarkBlueColor(), Qt::AlignCenter);
    // Everything the PIN needs stays above the on-screen keyboard.
    auto* login = ui::makeNamed<QWidget>(view, "loginView", QRect(0, 196, kWidth, 200));
    ui::setAutoresizingMask(login, ui::FlexibleWidth);
    label(login, "passcodeFieldTitle", QRect(kMargin, 0, kWidth - 2 * kMargin, 28),
          QXTypography::qxHeadline(), QXColors::qxBlueColor(), Qt::AlignCenter)
        ->setText(QStringLiteral("Tast inn PIN-kode"));
    auto* field = ui::makeNamed<QXPasscodeField>(login, "passcodeField", QRect(0, 36, 136, 40));
    // The field gets 32 points more width and 16 more height than it asks for. All that follows is
    // placed from fieldSize: the help label starts 4 points under the field and "Glemt?" 2 points
    // under the label, ending at the field's height plus 112. With the 200 points of loginView, a
    // field higher than 88 would push "Glemt?" past the edge, where it is cut off.
    const QSize fieldSize = field->sizeHint() + QSize(32, 16);
    field->setGeometry((kWidth - fieldSize.width()) / 2, 36, fieldSize.width(), fieldSize.height());
    ui::setAutoresizingMask(field, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    // Centred on the field's height: for a field of 56 points the button starts at 36 + 6 = 42 and
    // ends at 86, with its middle at 64 like the field's.
    auto* touch = ui::makeNamed<ui::Button>(
        login, "touchIdButton",
        QRect(field->x() + field->width() + 16, 36 + (fieldSize.height() - 44) / 2, 44, 44));
    // The picture at the size of the button.
    const ui::Image print = ui::Image::named("FingerprintBlack");
    // The scale is chosen so that the picture comes out 36 points wide, 4 less than the button on
    // each side: 108 pixels give a scale of 3. Dividing by 36.0 keeps the fraction, so 90 pixels
    // give 2.5 and not 2. A picture that was not found is passed on as it is, since it has no
    // width to divide.
    touch->setImage(print.isNull() ? print
                                   : ui::Image(print.pixels(), print.pixels().width() / 36.0));
    touch->setAccessibleName(QStringLiteral("Logg inn med fingeravtrykk"));
    ui::setAutoresizingMask(touch, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    ui::connectAction(touch, "onTouchIdButtonClicked");
    auto* help = label(login, "helpLabel",
                       QRect(kMargin, 36 + fieldSize.height() + 4, kWidth - 2 * kMargin, 40),
                       QXTypography::qxBody1(), QXColors::qxRedColor(), Qt::AlignCenter);
    // A QLabel otherwise guesses whether its text is rich text. The messages come from the server,
    // and any markup in them is to be shown as characters, not interpreted.
    help->setTextFormat(Qt::PlainText);
    ui::setAlpha(help, 0);
    auto* forgot = ui::makeNamed<ui::Button>(
        login, "forgotPinButton",
        QRect(kMargin, help->y() + help->height() + 2, kWidth - 2 * kMargin, 30));
    forgot->setTitle(ui::Localization::localizedString("Glemt?"));
    forgot->setTitleColor(QXColors::qxBlueColor());
    forgot->setTitleFont(QXTypography::qxBody1());
    ui::setAutoresizingMask(forgot, ui::FlexibleWidth);
    ui::connectAction(forgot, "onForgotPINClicked");
    actionBar(view, "Logg inn");
    // The bar's two left items; the screen keeps the one of its kind of device.
    auto assignment = std::make_shared<ui::BarButtonItem>("Hent oppdrag");
    assignment->setObjectName(QStringLiteral("getAssignmentButtonItem"));
    ui::connectAction(assignment.get(), "onGetAssignmentClicked");
    auto changeUser = std::make_shared<ui::BarButtonItem>("Bytt bruker");
    changeUser->setObjectName(QStringLiteral("changeUserButtonItem"));
    ui::connectAction(changeUser.get(), "onChangeUserClicked");
    screen.navigationItem().setLeftBarButtonItems({changeUser, assignment});
    return view;
}

}  // namespace

void registerActivationNibs() {
    // Only the functions are registered, under the names by which the nibs are loaded. The text
    // field cells go through lambdas because their function needs an argument: false gives the
    // plain text field, true the SHSTextField of the phone cell.
    ui::Nib::registerNib(names::nib::kActivationHeaderCell, headerCellNib);
    ui::Nib::registerNib(names::nib::kActivationTextFieldCell,
                         [] { return textFieldCellNib<ActivationTextFieldCell>(false); });
    ui::Nib::registerNib(names::nib::kActivationPhoneTextFieldCell,
                         [] { return textFieldCellNib<ActivationPhoneTextFieldCell>(true); });
    ui::Nib::registerNib(names::nib::kActivationFooterCell, footerCellNib);
    ui::Nib::registerNib(names::nib::kActivationInfoImageCell, infoImageCellNib);
    ui::Nib::registerNib(names::nib::kRoundButtonCell, roundButtonCellNib);
    ui::Nib::registerNib(names::nib::kInfoCell, infoCellNib);
    ui::Nib::registerNib(names::nib::kPinCell, pinCellNib);
    ui::Nib::registerNib(names::nib::kBusyView, busyViewNib);
    ui::Nib::registerNib(names::nib::kSelfServiceVC, selfServiceNib);
}

// One call sets up everything for the activation, nibs included, so a caller need not call
// registerActivationNibs as well.
void defineActivationStoryboard() {
    registerActivationNibs();
    using ui::SegueDefinition;
    namespace segue = names::segue;
    // The main road goes first screen, privacy, FNR, phone, then either link sent or code sent;
    // from code sent it goes on to making the PIN and to Touch ID. Touch ID can push the login to
    // confirm the PIN, and the login can push Touch ID, so the segue names tell apart what each
    // visit is for. Both can also unwind. No segue here leads to the push notifications or enter
    // PIN scenes, so those are opened by scene name. The initial scene is the navigation scene,
    // which starts with the first screen.
    ui::Storyboard::define(names::storyboard::kActivation)
        ->scene<QXFirstActivationVC>(kFirstScene, firstLayout)
        .scene<QXPrivacyPolicyActivationVC>(kPrivacyScene, privacyLayout)
        .scene<QXFNRActivationVC>(names::scene::kFNRActivationVC,
                                  [](QXFNRActivationVC&) { return formLayout("Neste"); })
        .scene<QXPhoneActivationVC>(kPhoneScene,
                                    [](QXPhoneActivationVC&) { return formLayout("Send kode"); })
        .scene<QXLinkSentActivationVC>(kLinkSentScene, linkSentLayout)
        .scene<QXCodeSentActivationVC>(kCodeSentScene,
                                       [](QXCodeSentActivationVC&) { return formLayout("Neste"); })
        .scene<QXMakePINActivationVC>(names::scene::kMakePINActivationVC, makePinLayout)
        .scene<QXTouchIDActivationVC>(kTouchIdScene, touchIdLayout)
        .scene<QXLoginActivationVC>(names::scene::kLoginActivationVC, loginLayout)
        .scene<QXPushNotificationsActivationVC>(kPushNotificationsScene, pushNotificationsLayout)
        .scene<QXEnterPINActivationVC>(kEnterPinScene,
                                       [](QXEnterPINActivationVC&) { return formLayout("Neste"); })
        .navigationScene(kNavigationScene, kFirstScene)
        .setInitialScene(kNavigationScene)
        .segue(kFirstScene, SegueDefinition::push(segue::kSegueToPrivacy, kPrivacyScene))
        .segue(kPrivacyScene,
               SegueDefinition::push(segue::kSegueToSsn, names::scene::kFNRActivationVC))
        .segue(names::scene::kFNRActivationVC,
               SegueDefinition::push(segue::kSegueToPhone, kPhoneScene))
        .segue(kPhoneScene, SegueDefinition::push(segue::kSegueToLinkSent, kLinkSentScene))
        .segue(kPhoneScene, SegueDefinition::push(segue::kSegueToCodeSent, kCodeSentScene))
        .segue(kCodeSentScene,
               SegueDefinition::push(segue::kSegueToMakePIN, names::scene::kMakePINActivationVC))
        .segue(names::scene::kMakePINActivationVC,
               SegueDefinition::push(segue::kSegueToTouchID, kTouchIdScene))
        .segue(names::scene::kLoginActivationVC,
               SegueDefinition::push(segue::kSegueToTouchID, kTouchIdScene))
        .segue(kTouchIdScene, SegueDefinition::unwind(segue::kUnwind, kUnwindAction))
        .segue(names::scene::kLoginActivationVC,
               SegueDefinition::unwind(segue::kUnwind, kUnwindAction))
        .segue(kPushNotificationsScene,
               SegueDefinition::unwind(segue::kUnwindToLogin, segue::kUnwindToLogin))
        .segue(kTouchIdScene,
               SegueDefinition::push(segue::kSegueToConfirmPIN, names::scene::kLoginActivationVC));
}
