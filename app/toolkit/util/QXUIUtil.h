#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceScreen.h"
#include "Image.h"
#include "Popup.h"
#include "TextField.h"

class QLabel;
class QWidget;
class QXSignRequest;
class QXPlaceholderView;
class UITextViewFixed;

namespace ui {
class AlertView;
class Button;
class WebView;
class AlertViewDelegate;
class ImageView;
class TableView;
class TableViewCell;
class ViewController;
}  // namespace ui

// The toolkit every screen calls: the profile colours and fonts of the code-built screens,
// the standard alerts, the service screens shown over whatever is visible, keeping a view
// clear of the keyboard, the interface orientation as the screens track it, and a few
// status views. Class operations only; main thread only.
class QXUIUtil {
  public:
    QXUIUtil() = delete;

    // --- Profile colours (each call makes the colour anew) -------------------------------

    static QColor profileColorMain();         // 2E4E6F
    static QColor profileColorMain75();       // 667E9D
    static QColor profileColorMain40();       // B6C2D4
    static QColor profileColorMain15();       // E3E8EF
    static QColor profileColorSilver();       // 90908D
    static QColor profileColorWarmRed();      // FF3C20
    static QColor profileColorWarmRed75();    // F37A52
    static QColor profileColorWarmRed40();    // FAB396
    static QColor profileColorWarmRed15();    // FCE2D0
    static QColor profileColorGreen();        // 71A31E
    static QColor profileColorYellow();       // F6A800
    static QColor ipadBorderColor();          // 97A8BD
    static QColor navBarTintColor();          // 536D8B
    static QColor headingColor();             // white
    static QColor headingBoxTextColor();      // 8395AD
    static QColor tfLabelColor();             // the main colour
    static QColor tfPlaceholderColor();       // 667D9D
    static QColor tableSeparatorLineColor();  // profileColorMain75
    static QColor offlineColor();             // 8F8F8C

    // A menu row in the profile's colours: its text in the main colour, or 40 % while
    // `table` takes no taps, on the 15 % background.
    static void styleMenuCell(ui::TableViewCell* cell, const ui::TableView& table);

    // ColorHex::colorWithHexString.
    static std::optional<QColor> colorWithHexString(std::string_view hex);

    // --- Profile fonts: where two sizes are given, the pad's first ----------------------

    static QFont profileFontBold();     // bold system font 16
    static QFont profileFont();         // system font 16
    static QFont iPadVCHeadingFont();   // HelveticaNeue-Bold 20
    static QFont headingFont();         // HelveticaNeue-Bold 19 / 17
    static QFont headingBoxTextFont();  // HelveticaNeue-Bold 15 / 13
    static QFont tfPlaceholderFont();   // HelveticaNeue 18 / 15
    static QFont buttonFont();          // HelveticaNeue-Bold 21.3
    static QFont labelFont();           // HelveticaNeue-Bold 19 / 17
    static QFont valueLabelFont();      // HelveticaNeue 19 / 15
    static QFont stdTextFont();         // HelveticaNeue-Bold 15 / 13
    static QFont stdSubheadingFont();   // HelveticaNeue-Bold 18 / 15

    // A label with `text` in labelFont at `fontSize`, text colour profileColorMain, on a
    // clear background. The caller takes the label (add it to a view).
    static QLabel* qxLabelWithText(const std::string& text, double fontSize);
    // The same in valueLabelFont.
    static QLabel* qxValueLabelWithText(const std::string& text, double fontSize);
    // A number-pad field with a done key, in tfPlaceholderFont and the main colour, left
    // aligned, with `borderStyle` and `placeholder`; `delegate` (none: nobody) hears its
    // edits. The caller takes the field.
    static ui::TextField* qxTextFieldWithPlaceholder(const std::string& placeholder,
                                                     ui::TextField::BorderStyle borderStyle,
                                                     std::weak_ptr<ui::TextFieldDelegate> delegate);

    // --- Alerts ------------------------------------------------------------------------

    // Shows, at once, an alert with one button titled by the string table's "OK"; the
    // delegate (none: nobody) hears which alert was answered by its tag. A missing title
    // or message shows none. It speaks for the delegate when that is a screen, else for the
    // screen in front as it is raised, unless `speaker` says otherwise (ui::Speaker): a
    // screen's own code that runs when an answer comes names its screen, which may no
    // longer be in front. Returns the alert.
    static std::shared_ptr<ui::AlertView> showAlertWithTitle(
        const std::optional<std::string>& title, const std::optional<std::string>& message,
        std::int64_t tag, std::weak_ptr<ui::AlertViewDelegate> delegate);
    static std::shared_ptr<ui::AlertView> showAlertWithTitle(
        const std::optional<std::string>& title, const std::optional<std::string>& message,
        std::int64_t tag, std::weak_ptr<ui::AlertViewDelegate> delegate,
        const ui::Speaker& speaker);
    // The same with tag 0 and no delegate.
    static std::shared_ptr<ui::AlertView> showAlertWithTitle(
        const std::optional<std::string>& title, const std::optional<std::string>& message);
    static std::shared_ptr<ui::AlertView> showAlertWithTitle(
        const std::optional<std::string>& title, const std::optional<std::string>& message,
        const ui::Speaker& speaker);
    // An alert with the message only.
    static void infoAlertWithMessage(const std::optional<std::string>& message);
    // The name words about a request go by (ui::Speaker::request), and the screens of that
    // request tell the popups as they come (ui::PopupQueue::requestScreenComes): a pushed or
    // linked 2cc request by its payload (hexadecimal text), any other by its request id;
    // empty, of no request a screen could be of, when neither is known.
    static std::string requestName(const std::optional<std::string>& payload,
                                   const QXSignRequest* request);
    // Said when the store could not remove a person, who then stays on the device.
    static constexpr const char* kRemovalFailedText =
        "Brukeren kunne ikke fjernes. Prøv igjen senere.";
    // Said when the service no longer knows the device (its activation ended there), and
    // when the device's own keys can no longer be read: either way only a new activation
    // leads on, which the alert's one button, kActivateAgainButton, starts.
    static constexpr const char* kDeviceUnknownText =
        "Vi finner ikke denne enheten. Aktiver den på nytt.";
    static constexpr const char* kKeysLostText =
        "Nøklene til denne enheten kan ikke leses lenger, fordi nøkkelringen der de lå er "
        "tom. Aktiver enheten på nytt.";
    static constexpr const char* kActivateAgainButton = "Aktiver på nytt";
    // Said on a pad that several people share when the service no longer knows `name`: that
    // person's activation ended, the others stay, and the person may decline.
    static std::string personUnknownText(const std::string& name) {
        return "Aktiveringen til " + name + " er ikke lenger gyldig. Vil du aktivere " + name +
               " på nytt? De andre brukerne på enheten blir værende.";
    }
    // An alert with `message` and the one button kActivateAgainButton; the delegate hears
    // it by `tag`. It speaks as showAlertWithTitle's does.
    static std::shared_ptr<ui::AlertView> showActivateAgainAlert(
        const std::string& message, std::int64_t tag, std::weak_ptr<ui::AlertViewDelegate> delegate,
        const std::optional<ui::Speaker>& speaker = std::nullopt);

    // --- Web addresses -----------------------------------------------------------------

    // Said when nothing on the computer opens a web address.
    static constexpr const char* kNoBrowserText = "Ingen nettleser kunne åpne siden.";
    // Opens `url` in the browser `browser` names (none: the desktop's). When nothing opens
    // it the person is told in an alert, and, with `logAddress`, the process log gives the
    // whole address so that it can be opened by hand (never for an address whose query
    // carries an answer), which the alert says. False then.
    // The alert speaks for `speaker` (none: the screen in front).
    static bool openURLOrTell(const std::string& url, const std::optional<std::string>& browser,
                              bool logAddress,
                              const std::optional<ui::Speaker>& speaker = std::nullopt);

    // --- Service screens ---------------------------------------------------------------

    // The storyboard holding each service screen under its class name.
    static constexpr const char* kServiceScreensStoryboard = "ServiceScreens";

    // The screen a person sees: from the window's root, what each screen presents, and in a
    // presented navigation controller its top screen; none without a window or root.
    static std::shared_ptr<ui::ViewController> visibleScreen();
    // Presents the service screen `identifier` from the visible screen, animated, unless the
    // visible screen already is one. An identifier the storyboard lacks presents nothing
    // (logged).
    static void showServiceControllerWithIdentifier(const std::string& identifier);
    // Dismisses the service screen `identifier`, animated, when it is the visible screen;
    // otherwise does nothing.
    static void hideServiceControllerWithIdentifier(const std::string& identifier);

    // --- Keeping a view clear of the keyboard --------------------------------------------
    // `container` is moved up (its frame's y made smaller) so that `view`, which lies in
    // it, ends 10 points above the keyboard's top edge. Results are the container's upward
    // offset in points after the move. Every move is an ease-in animation of 0.25 s.

    // The overlap of `view` with a keyboard `keyboardHeight` high, added to `currentDelta`
    // (how far the container is already up). A total below 1 moves the container back
    // down by `currentDelta` and gives 0; otherwise the container moves by the overlap.
    static std::int64_t unobscureView(QWidget* view, QWidget* container, double keyboardHeight,
                                      std::int64_t currentDelta);
    // The same with the phone's keyboard height, 216.
    static std::int64_t makeVisibleView(QWidget* view, QWidget* container,
                                        std::int64_t currentDelta);
    // Moves the container up by the overlap of `view`'s bounds (converted into `window`)
    // with a 216-point keyboard plus 10 when that overlap is at least -9; else nothing and 0.
    // (Named apart from the form above, which a literal 0 would make ambiguous.)
    static std::int64_t makeVisibleViewInWindow(QWidget* view, QWidget* container, QWidget* window);
    // Moves the container down by `offset` when the offset is at least 1.
    static void resetView(QWidget* container, std::int64_t offset);

    // --- Orientation -------------------------------------------------------------------
    // Process-wide: whether the interface is rotating, to which orientation, and the
    // orientation the screens last reported. The current orientation is the rotation's
    // target while rotating, else the reported one.

    static void setGlobalInterfaceOrientation(ui::InterfaceOrientation orientation);
    static void startRotationToInterfaceOrientation(ui::InterfaceOrientation orientation);
    static void endRotation();
    static ui::InterfaceOrientation currentInterfaceOrientation();
    // Landscape on a device of the pad idiom (never on a phone).
    static bool isLandscape();
    static bool isLandscape(ui::InterfaceOrientation orientation);
    // The current orientation is landscape right (3), on any device.
    static bool isLandscapeReverse();
    // Upside down (2) on a device of the pad idiom.
    static bool isUpsideDown();
    // Back to the state at start: not rotating, both orientations unknown.
    static void resetOrientationForTesting();

    // --- System version and screen size -------------------------------------------------

    // Whether the system version (its leading number) is at least 8.0, or 7.0.
    static bool isAfterIOS8();
    static bool isAfterIOS7();
    // The screen's size below the status bar, turned into landscape.
    static QSize getScreenSizeLandscape();

    // --- Status views ------------------------------------------------------------------
    // Each gives a new view the caller takes.

    // The image "offline_indikator.png", aspect fit.
    static ui::ImageView* getWirelessView();
    // A two-line label in offlineColor, size 12: "<lbl_last_online>\n<date>" when a date is
    // given, else empty; its width is that of the date alone, rounded up.
    static QLabel* onlineDateLableWithHeight(double height, const std::optional<std::string>& date);
    // The wireless image and the date label side by side, fully transparent until a caller
    // fades it in.
    static QWidget* createOfflineStatusView(double height, const std::optional<std::string>& date);
    // The application id in the bold system font of 16 at (10, 0, width, height).
    static QLabel* lableAppId(const std::string& appId, double height, double width);
    // Application id (tag 522, shrunk to fit) over "<lbl_app_version>: <version>", both
    // right-aligned.
    static QWidget* crateViewWithAppId(const std::string& appId, const std::string& version,
                                       double height, double width);
    // `font`, one point smaller at a time until `text` fits `width`.
    static QFont resizeFont(const QFont& font, const std::string& text, double width);

    // --- Standard views of the code-built screens -------------------------------------
    // Each gives a new view the caller takes (mostly by adding it with QXLayout).

    // A custom button whose normal background is the named image, stretchable with a left
    // cap of 11 and a top cap of 14, sized to the image, its title in buttonFont.
    static ui::Button* stdButtonWithImage(const std::string& imageName);
    // The green button ("GreenButtonStage1") and the green pay button ("pay_button.png"),
    // with `title`.
    static ui::Button* stdGreenButtonWithTitle(const std::string& title);
    static ui::Button* stdGreenPayButtonWithTitle(const std::string& title);
    // The blue button ("BlueButtonStage1.png"): as wide as its title plus 20.
    static ui::Button* stdBlueButtonWithTitle(const std::string& title);
    // The same placed at (x, y) with `width`, their heights kept.
    static ui::Button* stdGreenButtonWithTitle(const std::string& title, std::uint32_t width,
                                               std::uint32_t x, std::uint32_t y);
    static ui::Button* stdBlueButtonWithTitle(const std::string& title, std::uint32_t width,
                                              std::uint32_t x, std::uint32_t y);
    // A custom button showing `image` unstretched at its own size, without a title.
    static ui::Button* imageButton(const ui::Image& image);

    // A line 1 point high at (x, y) of `width` in tableSeparatorLineColor, following its
    // parent's width.
    static QWidget* blueSeparatorLineAtX(double x, double y, double width);
    static QWidget* blueSeparatorLine();

    // Header boxes: a band of profileColorMain as wide as the screen and `height` high, over
    // a strip of `borderHeight` points of profileColorMain40 at the bottom. The band (the
    // inner view, with `viewTag`) is where callers put their content.
    static constexpr std::int64_t kHeaderBandTag = 42;
    static constexpr std::int64_t kHeaderNameTag = 421;
    static constexpr std::int64_t kHeaderBalanceTag = 422;
    static QWidget* headerBoxWithHeight(double height, double borderHeight, std::int64_t viewTag);
    // The same with a border of 1.
    static QWidget* headerBoxWidthHeight(double height, std::int64_t viewTag);
    // The 40-point header of the wallet screens with the name centred.
    static QWidget* headerWithName(const std::string& name);
    // The 65-point header with the name and "Saldo: <amount>" under it; with `validBalance`
    // false the balance line stays empty.
    static QWidget* headerWithName(const std::string& name, std::int64_t balance,
                                   const std::string& currency, bool validBalance);
    // The 60-point header with the name and `accountInfo` (placed at (10, 25, 300, 30); the
    // header takes it) under it.
    static QWidget* headerWithName(const std::string& name, QWidget* accountInfo);
    // A plain 300 x 44 view with `text` in headingFont.
    static QWidget* customTableHeaderWithString(const std::string& text);

    // "<currency> <units>,<hundredths>" of an amount in hundredths: "NOK 42,50",
    // "NOK -0,50". The hundredths always have two digits.
    static std::string formatAmount(std::int64_t amount, const std::string& currency);

    // Information pages. The text pages are the shipped template "infopage-template" with
    // every "$CONTENT$" replaced by `text` (HTML), at the maker's public web site over https;
    // without the template the web view stays empty.
    static constexpr std::int64_t kInfoWebViewTag = 521;
    static constexpr const char* kInfoPageBaseURL = "https://www.dazodoz.no/";
    // A clear web view with `frame` and tag 521; with `border` a rounded light fill.
    static ui::WebView* infoWebviewWithFrame(const QRect& frame, bool border);
    static ui::WebView* infoWebviewWithFrame(const QRect& frame, const std::string& text,
                                             bool border);
    static ui::WebView* infoWebviewWithURL(const QRect& frame, const std::string& url, bool border);
    // A plain view w x h holding a bordered text page inset by 10 on every side.
    static QWidget* infoViewWithText(const std::string& text, std::int64_t width,
                                     std::int64_t height);
    // 320 x 420, or when big 770 x 730 in landscape and 750 x 980 otherwise.
    static QWidget* infoViewWithText(const std::string& text, bool bigSize,
                                     ui::InterfaceOrientation orientation);
    static QWidget* infoViewWithText(const std::string& text, bool bigSize);
    static QWidget* infoViewWithText(const std::string& text);
    // A plain view w x h filled by a page loaded from `url`.
    static QWidget* infoViewWithURL(const std::string& url, std::int64_t width,
                                    std::int64_t height);
    // 320 x 420, or 770 x 630 when big.
    static QWidget* infoViewWithURL(const std::string& url, bool bigSize);
    static QWidget* infoViewWithURL(const std::string& url);
    // A floating box (10, 10, 300, 400) over the page's background holding a bordered text
    // page at (10, 10, 280, 380).
    static QWidget* coBrandedInfoViewWithText(const std::string& text);
    // A page loaded from `url` at (10, 10, 280, 380), without a box.
    static ui::WebView* coBrandedInfoViewWithURL(const std::string& url);

    // The code header: `text` (by default "Dazodoz Code") in a 20-point label beside the
    // "dazodoz_secured" badge at the right edge, as high as the badge.
    static QWidget* qxCodeHeaderwithWidth(double width);
    static QWidget* qxCodeHeaderwithWidth(double width, const std::string& text);
    // A 40-point bar: the stretched "lock-line" across it and the lock at x 25.
    static QWidget* qxCodeLockBarWithWidth(double width);
    // A 40-point bar: a red line 3 points high at y 7 with the lock, or a grey line with
    // the offline padlock.
    static QWidget* qxCodeLockBarWithWidth(double width, bool offline);

    // A rounded, bordered, shadowed view showing "Bakgrunn" as it lies under `frame`.
    static QWidget* floatingBoxWithFrame(const QRect& frame);

    // A read-only, non-scrolling text in headingBoxTextFont and profileColorMain75.
    static UITextViewFixed* qxTextViewWithText(const std::string& text);
    // A label in labelFont at `fontSize` that wraps `text` at `width`, as high as it needs.
    static QLabel* autoHeightLabelWithText(const std::string& text, double fontSize, double width);
    // The height `view` needs to show its whole text at its present width.
    static double measureHeightOfUITextView(const UITextViewFixed* view);
    // Every view below `view`, level by level (children, then grandchildren...).
    static std::vector<QWidget*> allSubviewsInView(const QWidget* view);
    // The loading placeholder, 320 x 460, its indicator tagged `tag`.
    static QXPlaceholderView* createPlaceholderViewWithActivityIndicatorTag(std::int64_t tag);

    // --- Images ------------------------------------------------------------------------

    // `image` drawn into `size` points on a transparent picture at the screen's scale.
    static ui::Image resizeImage(const ui::Image& image, const QSizeF& size);
    // The part of `image` under `rect` (points), cut at the image's right and bottom
    // edges: the image itself when the rect covers it whole from its origin; a null image
    // for an empty rect or one that lies wholly outside the image.
    static ui::Image cropImage(const ui::Image& image, const QRectF& rect);

    // An 8-character code as "3 2 3" groups, a 9-character one as "3 3 3"; any other
    // length unchanged. Lengths count characters, not bytes.
    static std::string getFormattedCode(const std::string& code);
};
