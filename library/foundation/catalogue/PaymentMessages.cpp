/*
 * Sets the field numbers of the payment messages and adds the five replies to the reply-type
 * table. Each reply begins with the new balance in field 0 and the currency in field 1. Pay,
 * collect and reverse go on with the reference, the amount and the service id in 2 to 4. A member
 * can be renamed freely within the program, but its number has to stay.
 */
#include "catalogue/PaymentMessages.h"

void VazaMid2WithdrawReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.secretStringField(1, cvc2);
    map.intField(2, merchantId);
    // Field 3 is already enciphered and is mapped raw; the key in field 4 and the typed code in
    // field 1 take the secret mappers.
    map.rawField(3, encryptedCvc);
    map.secretRawField(4, cvcEncryptionKey);
}

void VazaMid2WithdrawRespMsg::mapFields(VizFieldMap& map) {
    map.longField(0, newBalance);
    map.stringField(1, currency);
}

void VazaMid2DepositReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.intField(1, merchantId);
    map.stringField(2, depositAccountNumber);
}

void VazaMid2DepositRespMsg::mapFields(VizFieldMap& map) {
    map.longField(0, newBalance);
    map.stringField(1, currency);
}

void VazaMid2PayReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.rawField(1, merchantSignedMsg);
    map.intField(2, merchantId);
    map.stringField(3, dazodozId);
    map.stringField(4, extTimeStamp);
    map.stringField(5, policy);
    map.stringField(6, deviceType);
    map.stringField(7, partnerId);
    map.stringField(8, deviceId);
    map.stringField(9, clientType);
    map.stringField(10, clientVersion);
}

void VazaMid2PayRespMsg::mapFields(VizFieldMap& map) {
    map.longField(0, newBalance);
    map.stringField(1, currency);
    map.longField(2, qxRef);
    map.longField(3, transferredAmount);
    map.stringField(4, dazodozId);
}

void VazaMid2CollectReqMsg::mapFields(VizFieldMap& map) {
    // Without a client-signed part, each number is one lower than in the pay request: merchantId
    // is 1 and not 2, dazodozId 2 and not 3, extTimeStamp 3 and not 4.
    map.rawField(0, merchantSignedMsg);
    map.intField(1, merchantId);
    map.stringField(2, dazodozId);
    map.stringField(3, extTimeStamp);
}

void VazaMid2CollectRespMsg::mapFields(VizFieldMap& map) {
    map.longField(0, newBalance);
    map.stringField(1, currency);
    map.longField(2, qxRef);
    map.longField(3, transferedAmount);
    map.stringField(4, dazodozId);
}

void VazaMid2ReverseReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, merchantSignedMsg);
    map.stringField(1, extrefToReverse);
    map.intField(2, merchantId);
}

void VazaMid2ReverseRespMsg::mapFields(VizFieldMap& map) {
    map.longField(0, newBalance);
    map.stringField(1, currency);
    map.longField(2, qxRef);
    map.longField(3, transferredAmount);
    map.stringField(4, dazodozId);
}

void registerPaymentReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2WithdrawRespMsg>();
    registry.add<VazaMid2DepositRespMsg>();
    registry.add<VazaMid2PayRespMsg>();
    registry.add<VazaMid2CollectRespMsg>();
    registry.add<VazaMid2ReverseRespMsg>();
}
