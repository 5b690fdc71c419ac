/*
 * Builds and drives the enrolment form in one of two modes that stage2_ fixes before the view
 * exists: mobile number, identity number and agreement, or PIN and code. The form is built once,
 * as soon as both the container and a loaded skin are there. A press on the main button validates
 * the fields, hands them to the secure manager and switches the inputs off. The manager's answers
 * come back through activationStateUpdated, which shows an error, goes on to the next step or ends
 * the enrolment through handlers a subclass can replace.
 */
#include "QXActivationViewController.h"

#include <QLabel>
#include <QPalette>

#include "Animator.h"
#include "Application.h"
#include "BarButtonItem.h"
#include "DeviceScreen.h"
#include "ImageView.h"
#include "Keyboard.h"
#include "Layer.h"
#include "MainLoop.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXActivationVCStage2.h"
#include "QXAnalytic.h"
#include "QXBaseActivationVC.h"
#include "QXDeviceInfo.h"
#include "QXInfoViewController.h"
#include "QXInputValidation.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXUIUtil.h"
#include "QxidUtils.h"
#include "ResourceNames.h"
#include "Resources.h"
#include "SelfServiceVC.h"
#include "View.h"

namespace {

void paintActivationText(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// The screen's width and height below the status bar.
QSize activationFrameSize() {
    // An orientation not yet known is measured as portrait, so the screens get a definite size
    // even before the device has reported one.
    const QSize screen = ui::DeviceScreen::current().size(
        QXUIUtil::currentInterfaceOrientation() == ui::InterfaceOrientation::Unknown
            ? ui::InterfaceOrientation::Portrait
            : QXUIUtil::currentInterfaceOrientation());
    return QSize(screen.width(), screen.height() - ui::DeviceScreen::kStatusBarHeight);
}

// Goes along with the requests of both stages. handleShortCodeReceived asks the same canSendSMS,
// so what the manager is told and the road the screen takes rest on one test.
std::int32_t activationSmsSupport() {
    return QXDeviceInfo::canSendSMS() ? 2 : 0;
}

// The link's scheme is the one shouldStartLoadWithRequest looks for, so the two have to change
// together. The table layout centres the line vertically in the web view, whatever number of lines
// it wraps to.
const char* kAgreementHtml =
    "<html style=\"display:table;width:100%;height:100%;margin:0;padding:0\">"
    "<body style=\"display:table-cell;vertical-align:middle;text-align:center;margin:0;"
    "padding:0;-webkit-text-size-adjust:none;font-family:HelveticaNeue-Bold,Helvetica,sans-serif;"
    "font-weight:bold;font-size:15px;color:#2E4E6F\">"
    "<b>Jeg bekrefter at jeg har lest og akseptert"
    "<a href=\"ridizavodurirav://internal/kundeavtale\"> kundeavtale</a> fra Dazodoz.</b>"
    "</body></html>";

// The text a field would hold after replacing `range` with `replacement`; none for a
// range outside the text.
std::optional<QString> activationTextAfterEdit(const ui::TextField& field, ui::TextRange range,
                                               const std::string& replacement) {
    // Works on a copy, so the field is unchanged. With "1234", location 4, length 0 and "5" give
    // "12345"; location 3 with length 2 reaches 5, past the 4 characters, and gives none.
    QString text = field.text();
    if (range.location < 0 || range.length < 0 || range.location + range.length > text.size())
        return std::nullopt;
    text.replace(range.location, range.length, QString::fromStdString(replacement));
    return text;
}

// The plain screen that tells that a text with the code is on its way; the person goes on
// from the text.
class ActivationSmsInfoScreen : public ui::ViewController {
  public:
    explicit ActivationSmsInfoScreen(std::shared_ptr<QXRozodeVazSkin> skin)
        : skin_(std::move(skin)) {}
    std::string className() const override { return "ActivationSmsInfoScreen"; }

    // Presented by itself, without a navigation controller, so the screen draws its own bar: a
    // strip 20 high for the status bar and a bar 44 high below it, which is why the header starts
    // at 64.
    void loadView() override {
        const QSize size = activationFrameSize();
        const int width = size.width();
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(size);
        if (skin_) {
            ui::setBackgroundBrush(view, skin_->backgroundColor().brush());
            if (!skin_->backgroundImage().isNull())
                ui::Layer::of(view)->setContents(skin_->backgroundImage().pixels());
        }
        ui::setAutoresizingMask(view, ui::FlexibleWidth);

        auto* strip = ui::make<QWidget>(view);
        strip->setGeometry(0, 0, width, 20);
        ui::setBackgroundColor(strip, QXUIUtil::profileColorMain());
        ui::setAutoresizingMask(strip, ui::FlexibleWidth);

        auto* bar = ui::makeNamed<ui::NavigationBar>(view, "smsInfoBar", QRect(0, 20, width, 44));
        ui::setAutoresizingMask(bar, ui::FlexibleWidth);
        auto item = std::make_shared<ui::NavigationItem>("Aktivering");
        // A toolbar skin gets a black translucent bar with the skin's name, any other skin its own
        // tint and, if it has one, its logo. Without a skin the bar keeps its defaults and the
        // title "Aktivering".
        if (skin_ && skin_->useToolbar()) {
            bar->setBarTintColor(Qt::black);
            bar->setTranslucent(true);
            item->setTitle(skin_->skinName().value_or("Aktivering"));
        } else if (skin_) {
            bar->setBarTintColor(skin_->navBarTintColor());
            if (!skin_->logo().isNull()) {
                auto* logo = ui::make<ui::ImageView>(nullptr, skin_->logo());
                logo->sizeToFit();
                item->setTitleView(logo);
            }
        }
        bar->setItems({item});

        QWidget* header =
            QXUIUtil::headerBoxWidthHeight(135, QXActivationViewController::kHeaderTag);
        ui::addSubview(view, header);
        header->setGeometry(0, 64, width, header->height());
        // The labels go on the tagged band inside the header box, so their positions count from
        // the band and not from the screen.
        QWidget* band = ui::viewWithTag(header, QXActivationViewController::kHeaderTag);
        auto* title = ui::makeNamed<QLabel>(band, "smsInfoTitle", QRect(20, 10, width - 40, 30),
                                            QStringLiteral("Aktivering"));
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPixelSize(18);
        title->setFont(bold);
        paintActivationText(title, QPalette::WindowText, Qt::white);
        auto* text =
            ui::makeNamed<UITextViewFixed>(band, "smsInfoText", QRect(20, 50, width - 40, 80));
        text->setReadOnly(true);
        text->setFrameStyle(0);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->viewport()->setAutoFillBackground(false);
        ui::setBackgroundColor(text, QColor());
        QFont plain = text->font();
        plain.setPixelSize(15);
        text->setFont(plain);
        paintActivationText(text, QPalette::Text, Qt::white);
        text->setPlainText(QStringLiteral(
            "Du vil nå få tilsendt en tekstmelding. Åpne meldingen og følg instruksjonene."));
        setView(view);
    }

  private:
    std::shared_ptr<QXRozodeVazSkin> skin_;
};

}  // namespace

// --- Making ----------------------------------------------------------------------------

QXActivationViewController::QXActivationViewController() = default;

QXActivationViewController::~QXActivationViewController() = default;

// For a skin already at hand, as gotoStage2 passes on. Has to run before the view loads: loadView
// asks the skin whether it is ready, and createCommonUIElements reads the mode flags. There is no
// short code yet, because the person types it.
void QXActivationViewController::setUpWithSkin(std::shared_ptr<QXSDazodozSecureManager> manager,
                                               std::shared_ptr<QXRozodeVazSkin> skin) {
    secureManager_ = std::move(manager);
    setSecureManager(secureManager_);
    stage2_ = true;
    manualCodeEntry_ = true;
    shortCode_.reset();
    preActivationAlertText_.reset();
    skin_ = std::move(skin);
}

// Uses shared_from_this, which works only once a shared_ptr owns the screen. That is why the
// factories below call make_shared first and this afterwards, and why the work is not done in the
// constructor.
void QXActivationViewController::setUp(std::shared_ptr<QXSDazodozSecureManager> manager,
                                       bool stage2, bool manualCodeEntry,
                                       std::optional<std::string> shortCode,
                                       std::int64_t merchantId, std::int64_t skinId) {
    secureManager_ = std::move(manager);
    setSecureManager(secureManager_);
    stage2_ = stage2;
    manualCodeEntry_ = manualCodeEntry;
    shortCode_ = std::move(shortCode);
    preActivationAlertText_.reset();
    std::weak_ptr<QXActivationViewController> weak =
        std::static_pointer_cast<QXActivationViewController>(shared_from_this());
    // The skin holds the screen only through this weak reference: a screen let go before
    // its skin has loaded is simply gone.
    skin_ =
        QXRozodeVazSkin::initWithMerchantId(merchantId, skinId, secureManager_, nullptr, [weak] {
            if (auto screen = weak.lock()) screen->skinLoaded();
        });
}

std::shared_ptr<QXActivationViewController> QXActivationViewController::initWithSecureManager(
    std::shared_ptr<QXSDazodozSecureManager> manager) {
    // Replaces the merchant and skin kept from an earlier enrolment with 0 and 0. The short-code
    // variant below is given neither and loads the stored pair instead.
    persistMerchantId(0, 0);
    auto screen = std::make_shared<QXActivationViewController>();
    screen->setUp(std::move(manager), false, false, std::nullopt, 0, 0);
    return screen;
}

// The second stage with its code known in advance: manualCodeEntry_ is false, so no code field is
// built and validateInput2 leaves shortCode_ as given here. Merchant and skin are not passed in
// and come from what a first stage stored.
std::shared_ptr<QXActivationViewController> QXActivationViewController::initWithSecureManager(
    std::shared_ptr<QXSDazodozSecureManager> manager, const std::string& activationShortCode) {
    auto screen = std::make_shared<QXActivationViewController>();
    screen->setUp(std::move(manager), true, false, activationShortCode, loadMerchantId(),
                  loadSkinId());
    return screen;
}

std::shared_ptr<QXActivationViewController> QXActivationViewController::initWithSecureManager(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::int64_t merchantId,
    std::int64_t skinId) {
    // Stored at the first stage, since the second may be opened by the variant that receives
    // nothing but a code.
    persistMerchantId(merchantId, skinId);
    auto screen = std::make_shared<QXActivationViewController>();
    screen->setUp(std::move(manager), false, false, std::nullopt, merchantId, skinId);
    return screen;
}

// The second stage with the code typed by hand. The merchant and skin choose the look of this
// screen, but unlike in the first-stage variants they are not stored.
std::shared_ptr<QXActivationViewController>
QXActivationViewController::initForCodeEntryWithSecureManager(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::int64_t merchantId,
    std::int64_t skinId) {
    auto screen = std::make_shared<QXActivationViewController>();
    screen->setUp(std::move(manager), true, true, std::nullopt, merchantId, skinId);
    return screen;
}

// This and the two loads forward to QXBaseActivationVC, so both kinds of enrolment screen work on
// one stored pair.
void QXActivationViewController::persistMerchantId(std::int64_t merchantId, std::int64_t skinId) {
    QXBaseActivationVC::persistMerchantId(merchantId, skinId);
}

std::int64_t QXActivationViewController::loadMerchantId() {
    return QXBaseActivationVC::loadMerchantId();
}

std::int64_t QXActivationViewController::loadSkinId() {
    return QXBaseActivationVC::loadSkinId();
}

// --- The view ----------------------------------------------------------------------------

void QXActivationViewController::loadView() {
    // Makes only the scroll view, the container and a placeholder over it. The form itself waits
    // for skinLoaded, which needs the container made here.
    const QSize size = activationFrameSize();
    scrollView_ =
        ui::makeNamed<ui::ScrollView>(nullptr, "activationScrollView", QRect(QPoint(), size));
    scrollView_->setScrollEnabled(true);
    scrollView_->setContentSize(size);
    container_ = ui::make<QWidget>(scrollView_->contentView());
    container_->setGeometry(QRect(QPoint(), size));
    ui::setAutoresizingMask(container_, ui::FlexibleWidth | ui::FlexibleHeight);
    placeholderView_ =
        ui::make<QXPlaceholderView>(container_, QRect(QPoint(), size), kPlaceholderIndicatorTag);
    placeholderView_->setObjectName(QStringLiteral("placeholderView"));
    ui::setAutoresizingMask(placeholderView_, ui::FlexibleWidth | ui::FlexibleHeight);
    // Has to precede the call of skinLoaded below, which asks for the view when none is loaded yet
    // and would otherwise start loading it again from inside loadView.
    setView(scrollView_);
    // A skin handed over ready (the second stage's) needs no placeholder.
    if (skin_ && skin_->loaded()) skinLoaded();
}

// Called by the skin when it has loaded and by loadView when the skin was ready first. If the skin
// comes before the view, container_ is null and the call returns; loadView then repeats it. If the
// form already stands, activationView_ is set and the call returns, so the form is built once.
void QXActivationViewController::skinLoaded() {
    if (activationView_ || !container_) return;
    if (!isViewLoaded()) view();
    const QSize size = scrollView_->size();
    activationView_ = ui::make<QWidget>(nullptr);
    activationView_->setObjectName(QStringLiteral("activationView"));
    activationView_->setGeometry(QRect(QPoint(), size));
    loadDazodozUIWithView(activationView_);
    ui::setAutoresizingMask(activationView_, ui::FlexibleWidth);
    // Index 0 puts the form beneath the placeholder, which then fades out above it. Added on top,
    // the form would cover the placeholder at once and there would be no fade to see.
    ui::insertSubview(container_, activationView_, 0);
    if (placeholderView_) {
        if (placeholderView_->activityIndicator())
            placeholderView_->activityIndicator()->stopAnimating();
        // The closures hold a QPointer because they may run after the view has been torn down;
        // they then find null instead of a deleted widget. Once the fade ends, deleteLater removes
        // the placeholder after the callback has returned.
        QPointer<QXPlaceholderView> placeholder = placeholderView_;
        ui::AnimationOptions options;
        options.duration = kPlaceholderFadeSeconds;
        options.curve = ui::AnimationCurve::EaseIn;
        options.label = "activation placeholder";
        ui::Animator::shared().animate(
            options,
            [placeholder](ui::AnimationChanges& changes) {
                if (placeholder) changes.setAlpha(placeholder, 0.0);
            },
            [placeholder](bool) {
                if (placeholder) placeholder->deleteLater();
            });
    }
    // The navigation bar follows the skin now that there is one to follow.
    if (isAppearingOrVisible()) styleNavigationBar();
}

// Makes the widgets and their handlers; loadDazodozUIWithView places them afterwards. What exists
// depends on the mode: the agreement text, its tick button and the change-number button are made
// in the first stage only, and codeField_ only where the code is typed by hand. Code that can run
// in either mode therefore tests these members for null.
void QXActivationViewController::createCommonUIElements(QWidget* view) {
    const int width = view->width();
    const bool pad = QXDeviceInfo::isIPadUI();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The handlers sit in buttons and bar items that the screen itself keeps, so they hold it
    // weakly. A strong reference would form a cycle and keep the screen alive after it was closed.
    auto self = [weak] {
        return std::static_pointer_cast<QXActivationViewController>(weak.lock());
    };

    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        "Info", ui::BarButtonItem::Style::Plain, [self](ui::BarButtonItem*) {
            if (auto screen = self()) screen->infoPressed();
        }));

    // A bar item for a presented screen on the pad only: the phone leaves by the bar's back.
    if (pad && presentedAsModal_) {
        navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
            "Avbryt", ui::BarButtonItem::Style::Plain, [self](ui::BarButtonItem*) {
                if (auto screen = self()) screen->didPressCancelButton();
            }));
    }

    headerLabel_ =
        ui::makeNamed<QLabel>(nullptr, "headerLabel",
                              pad ? QRect(30, 10, width - 60, 30) : QRect(10, 10, width - 20, 30));
    headerLabel_->setFont(QXUIUtil::headingFont());
    ui::setAutoresizingMask(headerLabel_, ui::FlexibleWidth);

    // A read-only text view dressed as a label: no frame, no scroll bars and no background of its
    // own, so the header's band shows through.
    infoView_ = ui::makeNamed<UITextViewFixed>(
        nullptr, "infoView", pad ? QRect(30, 40, width - 60, 80) : QRect(10, 40, width - 20, 80));
    infoView_->setReadOnly(true);
    infoView_->setFrameStyle(0);
    infoView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoView_->viewport()->setAutoFillBackground(false);
    ui::setBackgroundColor(infoView_, QColor());
    infoView_->setFont(QXUIUtil::headingBoxTextFont());
    ui::setAutoresizingMask(infoView_, ui::FlexibleWidth);

    const QRect fieldFrame(0, 0, width, 25);
    // Both fields are made with the first stage's captions and hints. The stage2_ branch further
    // down turns the same two into PIN and repeated PIN, so what field1_ and field2_ hold depends
    // on the stage.
    field1_ = QXLabeledTextField::viewWithFrame(fieldFrame, 140, "Mobilnummer");
    field1_->setObjectName(QStringLiteral("field1"));
    field2_ = QXLabeledTextField::viewWithFrame(fieldFrame, 140, "Fødselsnummer");
    field2_->setObjectName(QStringLiteral("field2"));
    field1_->textField()->setObjectName(QStringLiteral("field1Text"));
    field2_->textField()->setObjectName(QStringLiteral("field2Text"));
    field1_->textField()->setPlaceholder("8 siffer");
    field2_->textField()->setPlaceholder("11 siffer");
    for (QXLabeledTextField* field : {field1_.data(), field2_.data()}) {
        field->textField()->setAlignment(Qt::AlignCenter);
        field->textField()->setReturnKeyType(ui::ReturnKeyType::Done);
        ui::setAutoresizingMask(field, ui::FlexibleWidth);
    }

    if (!stage2_) {
        wvAgreement_ = ui::makeNamed<ui::WebView>(nullptr, "wvAgreement", QRect(0, 0, width, 50));
        // Link clicks in the text arrive at shouldStartLoadWithRequest through this delegate. It
        // lets the loading of the HTML itself pass, because only clicks are looked at there.
        wvAgreement_->setDelegate(
            std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));
        ui::setBackgroundColor(wvAgreement_, QColor());
        ui::setAutoresizingMask(wvAgreement_, ui::FlexibleWidth);
        wvAgreement_->loadHTMLString(kAgreementHtml);

        const ui::Image unchecked = ui::Image::named("checkmark_unselected.png");
        agreeButton_ = ui::make<ui::Button>(nullptr, ui::Button::Type::Custom);
        agreeButton_->setObjectName(QStringLiteral("agreeButton"));
        // Falls back to 30 x 30 when the image is not found, so that the button still has an area
        // to press.
        agreeButton_->resize(unchecked.isNull() ? QSize(30, 30) : unchecked.size());
        agreeButton_->setBackgroundImage(unchecked);
        agreeButton_->addTarget(
            [self](QWidget*) {
                if (auto screen = self()) screen->toggleAgreeButton();
            },
            ui::ControlEventTouchUpInside);
    }

    btOK_ = QXUIUtil::stdGreenButtonWithTitle("Aktivér");
    btOK_->setObjectName(QStringLiteral("btOK"));
    btOK_->setDefaultButton(true);
    ui::setAutoresizingMask(btOK_, ui::FlexibleWidth);
    if (!stage2_) {
        btChangeMobile_ = QXUIUtil::stdBlueButtonWithTitle("Endre mobilnummer");
        btChangeMobile_->setObjectName(QStringLiteral("btChangeMobile"));
        ui::setAutoresizingMask(btChangeMobile_, ui::FlexibleWidth);
        btChangeMobile_->addTarget(
            [self](QWidget*) {
                if (auto screen = self()) screen->didPressChangeMobile();
            },
            ui::ControlEventTouchUpInside);
    }

    // A child of the button, so it moves with it and shows at its left end. It hides when stopped,
    // which leaves the button plain while nothing is being sent.
    indicator_ = ui::makeNamed<ui::ActivityIndicatorView>(btOK_, "activationIndicator",
                                                          QRect(10, 12, 20, 20),
                                                          ui::ActivityIndicatorView::Style::White);
    indicator_->setHidesWhenStopped(true);
    indicator_->stopAnimating();

    // The secure manager says whether a PIN may be chosen; without a manager the answer is no. In
    // the second stage the PIN fields are then off and show "Gjenbrukes" in place of "4 siffer".
    const bool canSetPin = secureManager_ && secureManager_->canSetPin();
    if (stage2_) {
        field1_->label()->setText(QStringLiteral("PIN-kode"));
        field2_->label()->setText(QString::fromStdString(confirmPinCaption()));
        for (QXLabeledTextField* field : {field1_.data(), field2_.data()}) {
            field->textField()->setSecureTextEntry(true);
            field->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
            field->textField()->setPlaceholder(canSetPin ? "4 siffer" : "Gjenbrukes");
            field->textField()->setEnabled(canSetPin);
        }
        if (manualCodeEntry_) {
            codeField_ =
                QXLabeledTextField::viewWithFrame(QRect(0, 0, width, 25), 120, "Aktiveringskode");
            codeField_->setObjectName(QStringLiteral("codeField"));
            codeField_->textField()->setObjectName(QStringLiteral("codeFieldText"));
            codeField_->textField()->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
            codeField_->textField()->setAlignment(Qt::AlignCenter);
            codeField_->textField()->setKeyboardType(ui::KeyboardType::ASCIICapable);
            codeField_->textField()->setPlaceholder(std::to_string(kCodeLength) + " tegn");
            ui::setAutoresizingMask(codeField_, ui::FlexibleWidth);
        }
        headerLabel_->setText(QStringLiteral("Aktivering del 2 av 2"));
        infoView_->setPlainText(
            pad ? QStringLiteral("Sett ønsket PIN-kode for din mobile ID og tast inn "
                                 "aktiveringskoden du fikk tilsendt.")
                : QStringLiteral("Sett ønsket PIN-kode for din mobile ID."));
        // Acts on touch down, when the finger lands, while the tick button and the change-number
        // button wait for the release inside them.
        btOK_->addTarget(
            [self](QWidget*) {
                if (auto screen = self()) screen->okPressedStage2();
            },
            ui::ControlEventTouchDown);
    } else {
        field1_->textField()->setKeyboardType(ui::KeyboardType::PhonePad);
        field2_->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
        headerLabel_->setText(QStringLiteral("Aktivering del 1 av 2"));
        infoView_->setPlainText(
            pad ? QStringLiteral("Mobilnummer må være registrert i ditt kundeforhold hos "
                                 "Dazodoz. Når informasjonen er verifisert riktig, sendes det en "
                                 "sms med en aktiveringskode til telefonnummeret. Koden benyttes "
                                 "i aktivering del 2.")
                : QStringLiteral(
                      "Mobilnummer må være registrert i ditt kundeforhold hos Dazodoz."));
        btOK_->addTarget(
            [self](QWidget*) {
                if (auto screen = self()) screen->okPressedStage1();
            },
            ui::ControlEventTouchDown);
    }

    if (skin_) ui::setBackgroundBrush(view, skin_->backgroundColor().brush());
    if (skin_ && !skin_->backgroundImage().isNull())
        ui::Layer::of(view)->setContents(skin_->backgroundImage().pixels());

    // Pairs each field with the view that follows it: code, PIN, repeated PIN, button. Where no
    // PIN may be set, the code field leads straight to the button, because the PIN fields are
    // hidden and must not be reached. The first stage has no code field and starts at field1_.
    resetTextFieldsContainer();
    if (codeField_) {
        addTextField(codeField_->textField(),
                     canSetPin ? static_cast<QWidget*>(field1_) : static_cast<QWidget*>(btOK_));
    }
    if (canSetPin || !stage2_) {
        addTextField(field1_->textField(), field2_);
        addTextField(field2_->textField(), btOK_);
    }
}

// Places what createCommonUIElements made, from top to bottom: the header, a framed box with the
// fields, then the buttons. The layout takes views in the order they are added, so moving a line
// here moves the view on the screen.
void QXActivationViewController::loadDazodozUIWithView(QWidget* view) {
    createCommonUIElements(view);
    const bool pad = QXDeviceInfo::isIPadUI();
    const bool canSetPin = secureManager_ && secureManager_->canSetPin();

    QXLayout layout(view);
    layout.setMargin(0);
    layout.setComponentGap(0);
    QWidget* header = QXUIUtil::headerBoxWidthHeight(pad ? 120 : 97, kHeaderTag);
    ui::setAutoresizingMask(header, ui::FlexibleWidth);
    QWidget* band = ui::viewWithTag(header, kHeaderTag);
    // Qt hides a widget when its parent changes, so both need the show() that follows. The same
    // holds for the agreement row's children further down.
    headerLabel_->setParent(band);
    infoView_->setParent(band);
    headerLabel_->show();
    infoView_->show();
    paintActivationText(headerLabel_, QPalette::WindowText, QXUIUtil::profileColorMain15());
    paintActivationText(infoView_, QPalette::Text, QXUIUtil::profileColorMain15());
    layout.addViewWithHeight(header, header->height());

    if (pad) {
        layout.setSideMargin(29);
        layout.setTopMargin(10);
    } else {
        layout.setMargin(10);
    }
    layout.setComponentGap(10);
    QWidget* box = layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    if (box) ui::setAutoresizingMask(box, ui::FlexibleWidth);
    if (codeField_) {
        layout.addViewWithHeight(codeField_, 25);
        layout.addViewWithCustomMargin(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()), 0);
    }
    if (!stage2_ || canSetPin) {
        layout.addViewWithHeight(field1_, 25);
        layout.addViewWithCustomMargin(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()), 0);
        layout.addViewWithHeight(field2_, 25);
    } else {
        reuseLabel_ = ui::makeNamed<QLabel>(nullptr, "reuseLabel", QRect(0, 0, layout.width(), 60),
                                            QStringLiteral("Du har tidligere satt PIN-kode. "
                                                           "Denne må benyttes."));
        reuseLabel_->setWordWrap(true);
        QFont font = reuseLabel_->font();
        font.setPixelSize(15);
        reuseLabel_->setFont(font);
        paintActivationText(reuseLabel_, QPalette::WindowText, QXUIUtil::tfLabelColor());
        ui::setAutoresizingMask(reuseLabel_, ui::FlexibleWidth);
        layout.addViewWithHeight(reuseLabel_, 60);
        // The PIN fields stay, off and hidden, so that their state can still be asked.
        field1_->setParent(view);
        field2_->setParent(view);
        field1_->hide();
        field2_->hide();
    }
    if (!stage2_) {
        layout.addViewWithCustomMargin(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()), 0);
        auto* row = ui::make<QWidget>(nullptr);
        row->setObjectName(QStringLiteral("agreementRow"));
        row->setGeometry(view->geometry());
        layout.addViewWithHeight(row, 50);
        agreeButton_->setParent(row);
        // Centres the button in the row, which is 50 high: a button 30 high goes to y = 25 - 15 =
        // 10 and leaves 10 below it.
        agreeButton_->move(0, 25 - agreeButton_->height() / 2);
        agreeButton_->show();
        wvAgreement_->setParent(row);
        // With a button 30 wide in a row of 300, the text starts at 35 and is 265 wide, which ends
        // it exactly at 300.
        const int buttonWidth = agreeButton_->width();
        // The line keeps clear of the row's right edge rather than running past it.
        wvAgreement_->setGeometry(buttonWidth + 5, 0, row->width() - buttonWidth - 5, 50);
        wvAgreement_->show();
    }
    // Closes the framed box, so that the buttons land below the frame and not inside it.
    layout.popBox();
    layout.addViewWithHeight(btOK_, btOK_->height());
    if (btChangeMobile_) layout.addViewWithHeight(btChangeMobile_, btChangeMobile_->height());

    // The form only grows. If 520 is used in a view 416 high, the view and the container become
    // 520 and the scroll view scrolls over that height; a shorter form keeps the full height of
    // the screen. The container has to follow, since a child is clipped to its parent.
    const int used = static_cast<int>(layout.usedHeight());
    if (used > view->height()) view->resize(view->width(), used);
    if (container_ && container_->height() < view->height())
        container_->resize(container_->width(), view->height());
    if (scrollView_) scrollView_->setContentSize(view->size());
}

void QXActivationViewController::viewWillAppear(bool animated) {
    QXViewController::viewWillAppear(animated);
    // Repeated on each appearance, because the screens of one stack share the bar and another may
    // have restyled it. A skin that arrives while this screen shows is handled by skinLoaded.
    styleNavigationBar();
}

// Can run several times and also before there is a skin; the bar then gets the standard tint until
// skinLoaded calls again. A screen outside a navigation controller has no bar and is left alone.
void QXActivationViewController::styleNavigationBar() {
    auto navigation = navigationController();
    if (!navigation || !navigation->navigationBarView()) return;
    ui::NavigationBar* bar = navigation->navigationBarView();
    if (skin_ && skin_->useToolbar()) {
        bar->setBarTintColor(Qt::black);
        bar->setTranslucent(true);
        navigationItem().setTitle(skin_->skinName().value_or(""));
    } else {
        // The test for a title view keeps a later appearance from making a second logo.
        if (skin_ && !skin_->logo().isNull() && !navigationItem().titleView()) {
            auto* logo = ui::make<ui::ImageView>(nullptr, skin_->logo());
            logo->sizeToFit();
            navigationItem().setTitleView(logo);
        }
        bar->setTintColor(Qt::white);
        bar->setTitleTextAttributes(Qt::white, std::nullopt);
        if (skin_ && skin_->navBarTintColor().isValid())
            bar->setBarTintColor(skin_->navBarTintColor());
        else
            bar->setBarTintColor(QXUIUtil::navBarTintColor());
        bar->setTranslucent(false);
    }
}

// Switches the inputs on at each appearance, so coming back from another screen finds a usable
// form. The code field gets its own line because enableUI and disableUI do not touch it.
void QXActivationViewController::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    QXAnalytic::logScreen("Activation");
    enableUI();
    if (codeField_) codeField_->textField()->setEnabled(true);
    if (preActivationAlertText_)
        QXUIUtil::showAlertWithTitle(std::nullopt, preActivationAlertText_,
                                     ui::Speaker::screen(*this));
}

unsigned QXActivationViewController::supportedInterfaceOrientations() const {
    return QXDeviceInfo::isIPadUI() ? ui::OrientationMaskAll : ui::OrientationMaskPortrait;
}

// --- Input -----------------------------------------------------------------------------

bool QXActivationViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                        const std::string& replacement) {
    // The text is judged as it would be after the edit, so pasting and typing over a selection
    // count correctly: 7 digits plus a pasted 2 make 9 and are refused as a mobile number, while
    // replacing 2 of 8 digits by 2 others stays at 8. An edit outside the text is refused
    // outright.
    const auto after = activationTextAfterEdit(field, range, replacement);
    if (!after) return false;
    const int length = static_cast<int>(after->size());
    const bool isCode = codeField_ && &field == codeField_->textField();
    const bool isField1 = field1_ && &field == field1_->textField();
    const bool isField2 = field2_ && &field == field2_->textField();
    if (stage2_) {
        if (isCode) return length <= kCodeLength;
        if (isField1 || isField2)
            return QXInputValidation::validatePINInput(replacement, field, range);
        return true;
    }
    if (isField1) return length <= 8;
    if (isField2) {
        // Returns false although the number is accepted: the text has been set here already, and
        // letting the edit through would insert the digit a second time. A paste that brings the
        // length to 11 takes this way too; 12 or more falls to the test below and is refused.
        if (length == 11) {
            // The last digit completes the number: the screen puts it in and the keyboard goes.
            field.setTextValue(after->toStdString());
            field.resignFirstResponder();
            return false;
        }
        return length <= 11;
    }
    return true;
}

// Fills mobileNumber_ and ssn_ from the trimmed fields, and the callers read them from there once
// this returns true. The checks run in the order mobile number, identity number, agreement, and
// the first to fail shows its alert and ends the call. A number that fails its own check is
// cleared again. With checkMobile false the mobile number is taken over unchecked and may be
// empty.
bool QXActivationViewController::validateInput1(bool checkAgreement, bool checkMobile) {
    mobileNumber_ = field1_->textField()->text().trimmed().toStdString();
    ssn_ = field2_->textField()->text().trimmed().toStdString();
    if (checkMobile && !QXInputValidation::validatePhoneNumber(*mobileNumber_)) {
        mobileNumber_.reset();
        QXUIUtil::showAlertWithTitle(std::nullopt, "Skriv inn et gyldig telefonnummer",
                                     ui::Speaker::screen(*this));
        return false;
    }
    if (ssn_->empty()) {
        ssn_.reset();
        QXUIUtil::showAlertWithTitle(std::nullopt, "Skriv inn ditt fødselsnummer",
                                     ui::Speaker::screen(*this));
        return false;
    }
    // The field itself takes no more than 11 characters, so this mostly catches a number that is
    // too short or holds something other than digits.
    if (ssn_->size() != 11 || !QXInputValidation::isNumber(*ssn_)) {
        ssn_.reset();
        QXUIUtil::showAlertWithTitle(std::nullopt, "Ugyldig fødselnummer",
                                     ui::Speaker::screen(*this));
        return false;
    }
    if (checkAgreement && !agreeChecked_) {
        QXUIUtil::showAlertWithTitle(std::nullopt,
                                     "Avtalevilkårene må aksepteres for å kunne aktivere",
                                     ui::Speaker::screen(*this));
        return false;
    }
    return true;
}

// field1_ stands for the whole form here: it is null until skinLoaded has built it, and a press
// before that does nothing. Without a manager the fields are still checked, but nothing is sent
// and the inputs stay on.
void QXActivationViewController::okPressedStage1() {
    if (!field1_ || !validateInput1(true, true)) return;
    field1_->textField()->resignFirstResponder();
    field2_->textField()->resignFirstResponder();
    QXAnalytic::logEvent("ActivationStart");
    if (!secureManager_) return;
    // Both optionals are read without a test. That holds because validateInput1 was called with
    // checkMobile set and returned true, which leaves a value in each.
    secureManager_->activateWithPhoneNumber(
        *mobileNumber_, *ssn_, activationSmsSupport(),
        std::dynamic_pointer_cast<QXSActivationListener>(shared_from_this()));
    disableUI();
}

// The mobile number may be left empty, since it is the thing to be changed; it is checked only
// when something was typed. The agreement is not asked for. The identity number is required,
// because self-service is opened with it.
void QXActivationViewController::didPressChangeMobile() {
    if (!field1_) return;
    const bool typed = !field1_->textField()->text().isEmpty();
    if (!validateInput1(false, typed)) return;
    auto navigation = navigationController();
    if (!navigation) return;
    auto selfService = SelfServiceVC::createSelfServiceVC(secureManager_, 2, ssn_.value_or(""),
                                                          mobileNumber_.value_or(""));
    // The back item belongs to the screen underneath: set on this one's navigation item, it is
    // what the pushed screen shows as its way back.
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Avbryt", ui::BarButtonItem::Style::Bordered));
    navigation->pushViewController(selfService, true);
}

// Checks the PIN only where one may be set; otherwise its fields are off and the code alone
// decides. A typed code that passes goes into shortCode_, from which sendActivation takes it. A
// code handed over when the screen was made is already there and is not checked again.
bool QXActivationViewController::validateInput2() {
    const bool canSetPin = secureManager_ && secureManager_->canSetPin();
    if (canSetPin) {
        const std::string pin = field1_->textField()->textValue();
        if (!QXInputValidation::validatePIN(pin)) {
            QXUIUtil::showAlertWithTitle(std::nullopt, "PIN-koden må bestå av fire siffer",
                                         ui::Speaker::screen(*this));
            return false;
        }
        // Comes after the format check, so "12" typed twice is told that four digits are needed,
        // although the two are equal.
        if (pin != field2_->textField()->textValue()) {
            QXUIUtil::showAlertWithTitle(std::nullopt, "Pinkodene er ikke like",
                                         ui::Speaker::screen(*this));
            return false;
        }
    }
    if (manualCodeEntry_) {
        // codeField_ can be used untested, because the setups switch manual entry on only together
        // with the second stage, and that pair is what builds the field.
        const std::string code = codeField_->textField()->textValue();
        if (!QXInputValidation::validateShortActivationCode(code)) {
            QXUIUtil::showAlertWithTitle(std::nullopt, kCodeAlert, ui::Speaker::screen(*this));
            return false;
        }
        shortCode_ = code;
        QXAnalytic::logScreen("ActivationCode");
    }
    return true;
}

void QXActivationViewController::okPressedStage2() {
    if (!field1_ || !validateInput2()) return;
    sendActivation();
}

// Expects a form whose input has been validated, as okPressedStage2 sees to; nothing is checked
// again here. The keyboard is closed before the inputs go off, so no field keeps the focus while
// the request is on its way.
void QXActivationViewController::sendActivation() {
    field1_->textField()->resignFirstResponder();
    field2_->textField()->resignFirstResponder();
    if (codeField_) codeField_->textField()->resignFirstResponder();
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    const bool canSetPin = secureManager_ && secureManager_->canSetPin();
    // A PIN goes only where one may be set; a kept PIN is sent empty.
    std::string pin = canSetPin ? field1_->textField()->textValue() : std::string();
    if (!pin.empty()) QXAnalytic::logScreen("ActivationPin");
    if (secureManager_) {
        secureManager_->continueActivationWithShortcode(
            shortCode_.value_or(""), pin, activationSmsSupport(),
            std::dynamic_pointer_cast<QXSActivationListener>(shared_from_this()));
    }
    // Has to come after the call above, which reads the string. It overwrites this local string
    // only; the text in the PIN fields stays.
    std::fill(pin.begin(), pin.end(), '\0');
    disableUI();
}

// agreeChecked_ is what validateInput1 asks; the image merely shows it. The flag therefore flips
// first, and the image is chosen from its new value.
void QXActivationViewController::toggleAgreeButton() {
    agreeChecked_ = !agreeChecked_;
    if (agreeButton_) {
        agreeButton_->setBackgroundImage(ui::Image::named(
            agreeChecked_ ? "checkmark_selected.png" : "checkmark_unselected.png"));
    }
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
}

// Dismisses the navigation controller, so all the screens of the presented stack go, not just this
// one.
void QXActivationViewController::didPressCancelButton() {
    if (auto navigation = navigationController()) navigation->dismissViewController(true);
}

void QXActivationViewController::infoPressed() {
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // Presses while the page is on its way open it once.
    if (infoPending_) return;
    infoPending_ = true;
    // Held weakly during the delay, so a screen closed in the meantime opens no page. infoPending_
    // is cleared just before the page opens, which lets a later press open it again.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    MainLoop::main().postDelayed(
        std::chrono::milliseconds(static_cast<int>(kInfoDelaySeconds * 1000)), [weak] {
            auto screen = std::static_pointer_cast<QXActivationViewController>(weak.lock());
            if (!screen) return;
            screen->infoPending_ = false;
            screen->gotoInfoScreen();
        });
}

void QXActivationViewController::gotoInfoScreen() {
    QXAnalytic::logScreen("ActivationInfo");
    // A page that cannot be read becomes an empty text, and the info screen still opens.
    QString page = QString::fromStdString(
        ui::Resources::text(names::resource::kInfopageActivate, "html").value_or(""));
    const std::string version = QxidUtils::versionInfoWithEnv(
        secureManager_ ? std::optional<std::string>(secureManager_->environment().env())
                       : std::nullopt);
    // Escaped because it goes into HTML: a version text with "<" in it would otherwise be read as
    // markup.
    page.replace(QStringLiteral("$VERSION$"), QString::fromStdString(version).toHtmlEscaped());
    auto info = QXInfoViewController::initWithHtmlText(page.toStdString(), skin_);
    info->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    presentViewController(info, true);
}

std::string QXActivationViewController::agreementPageUrl() {
    return "https://www." + QXSignRequest::serviceDomain() + "/mobil/terms/";
}

void QXActivationViewController::showAgreementDetails() {
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    QXAnalytic::logScreen("ActivationTerms");
    auto info = QXInfoViewController::initWithURL(agreementPageUrl(), skin_);
    info->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    presentViewController(info, true);
}

// True lets the web view load the request itself, false stops it. Only clicked links are taken
// over, so the first load of the agreement text passes. The text's own scheme opens the terms
// inside the app, and another link goes to the application if that can open it; what it cannot
// open loads in the web view.
bool QXActivationViewController::shouldStartLoadWithRequest(ui::WebView& web,
                                                            const ui::WebRequest& request,
                                                            ui::WebNavigationType type) {
    if (type != ui::WebNavigationType::LinkClicked) return true;
    // rfind with position 0 looks for a match at the very start only, so this is a prefix test;
    // the scheme further along in an address does not count.
    if (request.url.rfind("ridizavodurirav:", 0) == 0) {
        showAgreementDetails();
        return false;
    }
    if (ui::Application::shared().canOpenURL(request.url)) {
        web.setDelegate({});
        ui::Application::shared().openURL(request.url);
        return false;
    }
    return true;
}

// --- Busy and idle -------------------------------------------------------------------------

void QXActivationViewController::disableUI() {
    // The null tests matter because the manager may report a state before the form is built. A
    // press and the state that follows it both come here, and the second call just sets the same
    // values again.
    if (field1_) field1_->textField()->setEnabled(false);
    if (field2_) field2_->textField()->setEnabled(false);
    if (btOK_) btOK_->setEnabled(false);
    if (indicator_) indicator_->startAnimating();
}

// The counterpart of disableUI, except that the indicator is left to the callers. In the first
// stage the two fields hold numbers and not PINs, so they come on whatever the manager says about
// PINs.
void QXActivationViewController::enableUI() {
    const bool canSetPin = !stage2_ || (secureManager_ && secureManager_->canSetPin());
    // Fields of a PIN that cannot be set stay off.
    if (field1_) field1_->textField()->setEnabled(canSetPin);
    if (field2_) field2_->textField()->setEnabled(canSetPin);
    if (btOK_) btOK_->setEnabled(true);
}

// Ends the waiting after a failure: the indicator stops and the inputs come back with what was
// typed, so the person can correct it and send again. Without a skin the merchant is logged as 0.
void QXActivationViewController::showActivationError(const std::string& message) {
    if (indicator_) indicator_->stopAnimating();
    QXUIUtil::showAlertWithTitle("Aktiveringsfeil", message, ui::Speaker::screen(*this));
    enableUI();
    QXAnalytic::logEvent("ActivationFailure",
                         {{"Merchant", std::to_string(skin_ ? skin_->merchantID() : 0)}});
}

// --- Enrolment states -----------------------------------------------------------------------

void QXActivationViewController::activationStateUpdated(std::int64_t state) {
    // Both sent states mean waiting, and the three errors share one alert with the manager's last
    // message. A received code and a finished enrolment stop the indicator first and then go to
    // virtual handlers, through which the second stage ignores the former and picks its own way
    // out for the latter. Other states change nothing.
    switch (state) {
        case QXSActivationStateRequestSent:
        case QXSActivationStateActivationSent:
            disableUI();
            break;
        case QXSActivationStateShortCodeReceived:
            if (indicator_) indicator_->stopAnimating();
            handleShortCodeReceived();
            break;
        case QXSActivationStateServerError:
        case QXSActivationStateLocalError:
        case QXSActivationStateNoNetwork:
            showActivationError(secureManager_ ? secureManager_->lastErrorMessage() : "");
            break;
        case QXSActivationStateActivated:
            if (indicator_) indicator_->stopAnimating();
            QXAnalytic::logEvent("ActivationSuccess");
            handleActivationSuccess();
            break;
        default:
            break;
    }
}

// A device that can send texts goes on from the text it receives, so the form is only switched on
// again and an explanation shown. Any other device has to have the code typed in, which is what
// the second stage is for.
void QXActivationViewController::handleShortCodeReceived() {
    if (QXDeviceInfo::canSendSMS()) {
        enableUI();
        showSmsInformation();
    } else {
        gotoStage2();
    }
}

// Closes the presented stack as a whole. The second stage replaces this, since it can also end on
// the home screen or on the first screen of its stack.
void QXActivationViewController::handleActivationSuccess() {
    if (auto navigation = navigationController()) navigation->dismissViewController(true);
}

void QXActivationViewController::showSmsInformation() {
    presentViewController(std::make_shared<ActivationSmsInfoScreen>(skin_), true);
}

void QXActivationViewController::gotoStage2() {
    auto navigation = navigationController();
    if (!navigation) return;
    // Hands on the skin this screen already has, so a loaded one lets the second stage build its
    // form directly in loadView.
    auto stage2 = QXActivationVCStage2::initWithSecureManager(
        secureManager_, skin_ ? skin_->merchantID() : 0, skin_);
    stage2->setControlsGlobalRotation(true);
    // Copied before the push, because the second stage reads these flags when it builds its bar
    // items and again when it chooses how to leave.
    stage2->setMultiUserMode(multiUserMode_);
    stage2->setPresentedAsModal(presentedAsModal_);
    if (secureManager_) {
        // This screen stays on the stack under the second stage. Still listening, it would answer
        // the second stage's states as well, with its own alerts on an error and its own dismissal
        // on success.
        secureManager_->removeActivationDelegate(
            std::dynamic_pointer_cast<QXSActivationListener>(shared_from_this()));
        if (multiUserMode_) {
            for (const auto& listener : secureManager_->activationListeners())
                secureManager_->removeActivationDelegate(listener);
        }
    }
    // Back from the second stage is a cancel of it; the first stage's inputs come back.
    enableUI();
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    navigation->pushViewController(stage2, true);
}
