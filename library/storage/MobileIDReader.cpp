#include "MobileIDReader.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "CommonUtil.h"
#include "FileIO.h"
#include "PlatformLog.h"
#include "RecordDescription.h"
#include "SandboxFolders.h"
#include "SecretWipe.h"
#include "TextEncoding.h"
#include "VAZLogger.h"

namespace {

using RecordDescription::show;

// The leading decimal number of a line, as a number reader of text would take it; 0 when
// the line does not start with one.
long leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > 100000000L) break;  // far beyond any value's length
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

MobileIDReader::MobileIDReader() : filePath(getDocumentsPathFor(kRecordStoreFileName)) {
    readFile(filePath);
    initializeMobileIDs();
}

MobileIDReader::~MobileIDReader() {
    wipeSecret(fileString);
    for (auto& line : recordComponents) wipeSecret(line);
    wipeSecret(midBasisKey);
    wipeSecret(midChallengeBindingKey);
    wipeSecret(midChallengeRequestKey);
}

MobileIDReader MobileIDReader::initWithString(std::string_view text) {
    MobileIDReader reader{FromText{}};
    reader.fileString = std::string(text);
    reader.splitLines();
    reader.foundModileID = true;
    reader.initializeMobileIDs();
    return reader;
}

std::string MobileIDReader::getDocumentsPathFor(std::string_view name) {
    return SandboxFolders::documents().string() + "/" + std::string(name);
}

std::optional<std::string> MobileIDReader::readFile(const std::string& path) {
    foundModileID = false;
    if (!FileIO::fileExists(path)) return std::nullopt;
    const auto bytes = FileIO::readFile(path);
    if (!bytes) {
        PlatformLog::write("Cannot read old mobile ID from RecordStore.");
        return std::nullopt;
    }
    fileString = textFromLatin1(*bytes);
    splitLines();
    foundModileID = true;
    return fileString;
}

void MobileIDReader::splitLines() {
    recordComponents.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = fileString.find('\n', start);
        recordComponents.push_back(fileString.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::optional<std::string> MobileIDReader::getRecord(std::string_view key) const {
    for (std::size_t i = 0; i + 2 < recordComponents.size(); i += 3) {
        if (recordComponents[i] != key) continue;
        const long length = leadingInteger(recordComponents[i + 1]);
        const std::string& value = recordComponents[i + 2];
        if (static_cast<long>(value.size() / 2) != length) {
            // The value may be key material: only its size goes to the log.
            PlatformLog::write(formatText(
                "Reading %s, but length mismatches, should be %li. Read: <%zu hex digits>",
                std::string(key).c_str(), length, value.size()));
        }
        return value;
    }
    return std::nullopt;
}

std::optional<Bytes> MobileIDReader::bytesFor(std::string_view key) const {
    auto value = getRecord(key);
    if (!value) return std::nullopt;
    return CommonUtil::dataFromHexString(*value);
}

std::optional<std::string> MobileIDReader::textFor(std::string_view key) const {
    auto bytes = bytesFor(key);
    if (!bytes) return std::nullopt;
    return textFromLatin1(*bytes);
}

std::optional<std::int64_t> MobileIDReader::numberFor(std::string_view key) const {
    auto bytes = bytesFor(key);
    if (!bytes) return std::nullopt;
    auto value = CommonUtil::int64FromDataReverse(*bytes);
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

void MobileIDReader::initializeMobileIDs() {
    if (!foundModileID) return;
    midVersion = textFor("97");
    midSerialNumber = bytesFor("A");
    midKeySetID = bytesFor("B");
    midBasisKey = bytesFor("C");
    midChallengeBindingKey = bytesFor("D");
    midChallengeRequestKey = bytesFor("E");
    smsSessionData = bytesFor("K");
    smsSessionID = bytesFor("J");
    npsAccount = textFor("F");
    customerID = textFor("G");
    midExpiryDate = textFor("H");
    commonName = textFor("I");
    clientSequenceNo = numberFor("mSeqN");
    requestCounter = numberFor("mReqC");
    wrongPinCounter = numberFor("wpc");
    midVersionActivated = "2";
    midServerVersion = "2";
    mobileNumber = "";
}

std::string MobileIDReader::description() const {
    const std::vector<std::pair<const char*, std::string>> properties = {
        {"filePath", filePath},
        {"foundModileID", foundModileID ? "1" : "0"},
        {"midVersion", show(midVersion)},
        {"midSerialNumber", show(midSerialNumber)},
        {"midKeySetID", show(midKeySetID)},
        {"midBasisKey", show(midBasisKey)},
        {"midChallengeBindingKey", show(midChallengeBindingKey)},
        {"midChallengeRequestKey", show(midChallengeRequestKey)},
        {"smsSessionData", show(smsSessionData)},
        {"smsSessionID", show(smsSessionID)},
        {"npsAccount", show(npsAccount)},
        {"customerID", show(customerID)},
        {"midExpiryDate", show(midExpiryDate)},
        {"commonName", show(commonName)},
        {"clientSequenceNo", show(clientSequenceNo)},
        {"requestCounter", show(requestCounter)},
        {"wrongPinCounter", show(wrongPinCounter)},
        {"midVersionActivated", show(midVersionActivated)},
        {"midServerVersion", show(midServerVersion)},
        {"mobileNumber", show(mobileNumber)},
    };
    return RecordDescription::describe(properties);
}
