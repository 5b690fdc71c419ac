#pragma once

#include <cstdint>

// Every name by which the screens find their storyboards, scenes, segues and nibs, the
// tags that tell their alerts apart and the keys of their settings, spelled exactly as the
// design spells them, in one place. A screen uses these constants, never the text itself.
// Grows with the screens.
namespace names {

namespace storyboard {
inline constexpr const char* kStartup = "Startup";
inline constexpr const char* kHome = "Home";
inline constexpr const char* kActivation = "Activation";
inline constexpr const char* kServiceScreens = "ServiceScreens";
}  // namespace storyboard

namespace scene {
inline constexpr const char* kStartupNVC = "StartupNVC";
inline constexpr const char* kHomeNVC = "HomeNVC";
inline constexpr const char* kLoginActivationVC = "QXLoginActivationVC";
inline constexpr const char* kMakePINActivationVC = "QXMakePINActivationVC";
inline constexpr const char* kFNRActivationVC = "QXFNRActivationVC";
inline constexpr const char* kPhoneActivationVC = "QXPhoneActivationVC";
inline constexpr const char* kLinkSentActivationVC = "QXLinkSentActivationVC";
inline constexpr const char* kCodeSentActivationVC = "QXCodeSentActivationVC";
inline constexpr const char* kNoConnectionViewController = "QXNoConnectionViewController";
inline constexpr const char* kAnotherDeviceActivatedVC = "QXAnotherDeviceActivatedVC";
}  // namespace scene

namespace segue {
inline constexpr const char* kSegueToPrivacy = "segueToPrivacy";
inline constexpr const char* kSegueToSsn = "segueToSsn";
inline constexpr const char* kSegueToPhone = "segueToPhone";
inline constexpr const char* kSegueToLinkSent = "segueToLinkSent";
inline constexpr const char* kSegueToCodeSent = "segueToCodeSent";
inline constexpr const char* kSegueToMakePIN = "segueToMakePIN";
inline constexpr const char* kSegueToTouchID = "segueToTouchID";
inline constexpr const char* kSegueToConfirmPIN = "segueToConfirmPIN";
inline constexpr const char* kUnwind = "unwind";
inline constexpr const char* kUnwindToLogin = "unwindToLogin";
inline constexpr const char* kEmbeddedSegue = "embeddedSegue";
inline constexpr const char* kShowWebview = "showWebview";
inline constexpr const char* kPaymentMenu = "paymentMenu";
}  // namespace segue

namespace nib {
inline constexpr const char* kUsersVC = "UsersVC";
inline constexpr const char* kPinView = "PinView";
inline constexpr const char* kBusyView = "BusyView";
inline constexpr const char* kActivationActionView = "ActivationActionView";
inline constexpr const char* kSelfServiceVC = "SelfServiceVC";
inline constexpr const char* kMessageViewLeft = "MessageViewLeft";
inline constexpr const char* kMessageViewRight = "MessageViewRight";
inline constexpr const char* kIdentification = "Identification";
inline constexpr const char* kButtonAccept = "ButtonAccept";
inline constexpr const char* kIdentificationOTPShow = "IdentificationOTPShow";
inline constexpr const char* kIdentificationOTPEnter = "IdentificationOTPEnter";
inline constexpr const char* kIdSuccessVC = "IdSuccessVC";
// Table cells of the enrolment steps: each is both a reuse identifier and a nib name.
inline constexpr const char* kActivationHeaderCell = "ActivationHeaderCell";
inline constexpr const char* kActivationTextFieldCell = "ActivationTextFieldCell";
inline constexpr const char* kActivationPhoneTextFieldCell = "ActivationPhoneTextFieldCell";
inline constexpr const char* kActivationFooterCell = "ActivationFooterCell";
inline constexpr const char* kActivationInfoImageCell = "ActivationInfoImageCell";
inline constexpr const char* kRoundButtonCell = "RoundButtonCell";
inline constexpr const char* kInfoCell = "InfoCell";
inline constexpr const char* kPinCell = "PinCell";
}  // namespace nib

namespace alertTag {
inline constexpr std::int64_t kAppDelegateActivationLink = 100001;
// The service no longer knows the person at the login, and the store's refusal to remove them.
inline constexpr std::int64_t kAppDelegateActivateAgain = 100002;
inline constexpr std::int64_t kAppDelegateRemovalFailed = 100003;
inline constexpr std::int64_t kHomeLogoutPrompt = 1001;
// The 2cc identification screen's alerts.
inline constexpr std::int64_t kIdentificationPinBlocked = 1001;
inline constexpr std::int64_t kIdentificationConfirmIdentity = 1002;
inline constexpr std::int64_t kIdentificationCancelled = 1003;
// The web and app-to-app identification screens': a request that did not load.
inline constexpr std::int64_t kIdentificationNotLoaded = 1004;
// The 2cc identification screen's: a cancel the service did not confirm.
inline constexpr std::int64_t kIdentificationNotCancelled = 1005;
// The web and app-to-app screens': a request the service would not take again after an answer that
// was lost.
inline constexpr std::int64_t kIdentificationOutcomeUnknown = 1006;
// The 2cc identification screen's: an assignment that expired at the service.
inline constexpr std::int64_t kIdentificationExpired = 1007;
// The 2cc identification screen's: an approval whose outcome the service has not told yet.
inline constexpr std::int64_t kIdentificationOutcomeNotKnown = 1008;
inline constexpr std::int64_t kHomeConfirmIdentity = 1002;
inline constexpr std::int64_t kHomePinBlocked = 1003;
inline constexpr std::int64_t kHomePhotoAccess = 1004;
inline constexpr std::int64_t kHomeRemovalFailed = 1005;
inline constexpr std::int64_t kHomeActivateAgain = 1006;
}  // namespace alertTag

namespace actionSheetTag {
inline constexpr std::int64_t kHomeMore = 2001;
inline constexpr std::int64_t kHomeUserImage = 2002;
}  // namespace actionSheetTag

namespace settings {
inline constexpr const char* kWrongPinCounter = "WrongPinCounter2786348";
inline constexpr const char* kOpenFromSmartBanner = "OpenFromSmartBanner9874539";
inline constexpr const char* kSmartBannerURL = "SmartBannerURL46528";
}  // namespace settings

// The Touch ID login token's keychain item: account and service.
namespace keychain {
inline constexpr const char* kTouchIdAccount = "QXIDKeychainUser";
inline constexpr const char* kTouchIdService = "QXIDKeychainServiceFingerPrint";
}  // namespace keychain

namespace resource {
inline constexpr const char* kReactivationThreshold = "reactivationThreshold";
inline constexpr const char* kInfopageTemplate = "infopage-template";
inline constexpr const char* kInfopageMain = "infopage_main";
inline constexpr const char* kInfopageActivate = "infopage_activate";
}  // namespace resource

}  // namespace names
