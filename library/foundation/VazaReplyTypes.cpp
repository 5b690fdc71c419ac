#include "VazaMsgCreator.h"
#include "catalogue/CommitMessages.h"
#include "catalogue/NotificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/QxCodeMessages.h"
#include "catalogue/TransactionMessages.h"

// Every catalogue group that holds response classes adds them here, one line a group.
void registerReplyTypes(VazaMsgCreator::Registry& registry) {
    registerTransactionReplies(registry);
    registerPaymentReplies(registry);
    registerQxCodeReplies(registry);
    registerCommitReplies(registry);
    registerNotificationReplies(registry);
}
