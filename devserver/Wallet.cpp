#include "Wallet.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "JsonOwner.h"
#include "ServiceCrypto.h"
#include "ServiceStore.h"

namespace devserver {

namespace {

std::string randomDigits(std::size_t count) {
    std::string digits;
    for (std::uint8_t byte : crypto::randomBytes(count))
        digits += static_cast<char>('0' + byte % 10);
    return digits;
}

// Every value the wallet holds fits a double exactly: amounts, ids and times stay far
// below 2^53.
void put(cJSON* object, const char* key, std::int64_t value) {
    cJSON_AddNumberToObject(object, key, static_cast<double>(value));
}
void put(cJSON* object, const char* key, const std::string& value) {
    cJSON_AddStringToObject(object, key, value.c_str());
}
void put(cJSON* object, const char* key, bool value) {
    cJSON_AddBoolToObject(object, key, value);
}

// Readers that leave the value as it is when the key is missing, and fail on a wrong kind.
// A number is taken only as the whole number it was written as, within the integer's range:
// anything else has no value to convert to.
bool get(const cJSON* object, const char* key, std::int64_t& value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!item) return true;
    if (!cJSON_IsNumber(item)) return false;
    const double number = item->valuedouble;
    if (!(number >= -0x1p63 && number < 0x1p63) || std::trunc(number) != number) return false;
    value = static_cast<std::int64_t>(number);
    return true;
}
bool get(const cJSON* object, const char* key, std::int32_t& value) {
    std::int64_t wide = value;
    if (!get(object, key, wide) || wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(wide);
    return true;
}
bool get(const cJSON* object, const char* key, std::string& value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!item) return true;
    if (!cJSON_IsString(item)) return false;
    value = item->valuestring;
    return true;
}
bool get(const cJSON* object, const char* key, bool& value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!item) return true;
    if (!cJSON_IsBool(item)) return false;
    value = cJSON_IsTrue(item);
    return true;
}

}  // namespace

Wallet openWallet(const EnrolledUser& user) {
    Wallet wallet;
    wallet.divoAccountNumber = "DIVO" + randomDigits(8);
    wallet.divoDazodozId = user.dazodozId + "-D";
    wallet.bankAccount = "1503" + randomDigits(7);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    wallet.agreements = {
        {1001, 5001, "Rezerazu Spill", Agreement::kActive, 50000, 12500, now},
        {1002, 5002, "Dazodoz Strøm", Agreement::kActive, 150000, 0, now},
    };
    return wallet;
}

std::string walletJson(const Wallet& wallet) {
    Json root(cJSON_CreateObject());
    cJSON* object = root.get();
    put(object, "balance", wallet.balance);
    put(object, "divoAccountNumber", wallet.divoAccountNumber);
    put(object, "divoDazodozId", wallet.divoDazodozId);
    put(object, "divoBalance", wallet.divoBalance);
    put(object, "cardNumber", wallet.cardNumber);
    put(object, "cardExpiry", wallet.cardExpiry);
    put(object, "cardLimit", wallet.cardLimit);
    put(object, "cardStatus", wallet.cardStatus);
    put(object, "cvcStored", wallet.cvcStored);
    put(object, "cvcKey", wallet.cvcKey);
    put(object, "bankAccount", wallet.bankAccount);
    put(object, "loggedIn", wallet.loggedIn);
    put(object, "idLevel", static_cast<std::int64_t>(wallet.idLevel));
    put(object, "ownAccount", wallet.ownAccount);
    put(object, "pushToken", wallet.pushToken);
    put(object, "nextTransactionId", wallet.nextTransactionId);
    put(object, "unblockCode", wallet.unblockCode);
    put(object, "qaToken", wallet.qaToken);
    put(object, "questionId1", wallet.questionId1);
    put(object, "questionId2", wallet.questionId2);
    put(object, "answer1", wallet.answer1);
    put(object, "answer2", wallet.answer2);
    put(object, "assignmentRequestId", wallet.assignmentRequestId);
    put(object, "assignmentJson", wallet.assignmentJson);
    put(object, "assignmentExpiresAt", wallet.assignmentExpiresAt);

    cJSON* transactions = cJSON_AddArrayToObject(object, "transactions");
    for (const WalletTransaction& transaction : wallet.transactions) {
        cJSON* item = cJSON_CreateObject();
        put(item, "id", transaction.id);
        put(item, "date", transaction.date);
        put(item, "text", transaction.text);
        put(item, "type", static_cast<std::int64_t>(transaction.type));
        put(item, "amount", transaction.amount);
        cJSON_AddItemToArray(transactions, item);
    }
    cJSON* agreements = cJSON_AddArrayToObject(object, "agreements");
    for (const Agreement& agreement : wallet.agreements) {
        cJSON* item = cJSON_CreateObject();
        put(item, "contractId", agreement.contractId);
        put(item, "merchantId", agreement.merchantId);
        put(item, "merchantName", agreement.merchantName);
        put(item, "status", static_cast<std::int64_t>(agreement.status));
        put(item, "maxAmount", agreement.maxAmount);
        put(item, "amountUsed", agreement.amountUsed);
        put(item, "created", agreement.createdMillis);
        cJSON_AddItemToArray(agreements, item);
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object), cJSON_free);
    return text ? std::string(text.get()) : std::string();
}

std::optional<Wallet> walletFromJson(const std::string& json) {
    const Json root = parseJson(json);
    const cJSON* object = root.get();
    if (!cJSON_IsObject(object)) return std::nullopt;
    Wallet wallet;
    bool ok =
        get(object, "balance", wallet.balance) &&
        get(object, "divoAccountNumber", wallet.divoAccountNumber) &&
        get(object, "divoDazodozId", wallet.divoDazodozId) &&
        get(object, "divoBalance", wallet.divoBalance) &&
        get(object, "cardNumber", wallet.cardNumber) &&
        get(object, "cardExpiry", wallet.cardExpiry) &&
        get(object, "cardLimit", wallet.cardLimit) && get(object, "cvcStored", wallet.cvcStored) &&
        get(object, "cardStatus", wallet.cardStatus) && get(object, "cvcKey", wallet.cvcKey) &&
        get(object, "bankAccount", wallet.bankAccount) &&
        get(object, "loggedIn", wallet.loggedIn) && get(object, "idLevel", wallet.idLevel) &&
        get(object, "pushToken", wallet.pushToken) &&
        get(object, "nextTransactionId", wallet.nextTransactionId) &&
        get(object, "unblockCode", wallet.unblockCode) && get(object, "qaToken", wallet.qaToken) &&
        get(object, "questionId1", wallet.questionId1) &&
        get(object, "questionId2", wallet.questionId2) && get(object, "answer1", wallet.answer1) &&
        get(object, "answer2", wallet.answer2) &&
        get(object, "assignmentRequestId", wallet.assignmentRequestId) &&
        get(object, "assignmentJson", wallet.assignmentJson) &&
        get(object, "assignmentExpiresAt", wallet.assignmentExpiresAt);
    if (!ok) return std::nullopt;
    // Written since the service remembers card codes; older wallets hold none.
    if (!get(object, "cvcKey", wallet.cvcKey)) wallet.cvcKey.clear();
    // Wallets kept before the flag existed all had the own account.
    if (const cJSON* own = cJSON_GetObjectItemCaseSensitive(object, "ownAccount");
        cJSON_IsBool(own))
        wallet.ownAccount = cJSON_IsTrue(own);

    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(object, "transactions")) {
        WalletTransaction transaction;
        if (!get(item, "id", transaction.id) || !get(item, "date", transaction.date) ||
            !get(item, "text", transaction.text) || !get(item, "type", transaction.type) ||
            !get(item, "amount", transaction.amount)) {
            return std::nullopt;
        }
        wallet.transactions.push_back(std::move(transaction));
    }
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(object, "agreements")) {
        Agreement agreement;
        if (!get(item, "contractId", agreement.contractId) ||
            !get(item, "merchantId", agreement.merchantId) ||
            !get(item, "merchantName", agreement.merchantName) ||
            !get(item, "status", agreement.status) ||
            !get(item, "maxAmount", agreement.maxAmount) ||
            !get(item, "amountUsed", agreement.amountUsed) ||
            !get(item, "created", agreement.createdMillis)) {
            return std::nullopt;
        }
        wallet.agreements.push_back(std::move(agreement));
    }
    return wallet;
}

}  // namespace devserver
