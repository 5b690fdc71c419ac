/*
 * Fills the reply-type table by handing one registry to the registration function of each
 * catalogue group in turn. The registry throws on a second class for a code, so no group can
 * replace another's entry. A response class not added through these calls stays unknown to
 * parseMsg() and createMsg().
 */
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CommitMessages.h"
#include "catalogue/CredentialMessages.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/NotificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/QxCodeMessages.h"
#include "catalogue/SessionMessages.h"
#include "catalogue/TransactionMessages.h"

// Every catalogue group that holds response classes adds them here, one line a group.
void registerReplyTypes(VazaMsgCreator::Registry& registry) {
    registerAccountReplies(registry);
    registerSessionReplies(registry);
    registerEnrolmentReplies(registry);
    registerCredentialReplies(registry);
    registerIdentificationReplies(registry);
    registerTransactionReplies(registry);
    registerPaymentReplies(registry);
    registerQxCodeReplies(registry);
    registerCommitReplies(registry);
    registerNotificationReplies(registry);
    registerMessageBaseReplyTypes(registry);
}
