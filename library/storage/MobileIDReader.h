#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"

// Reads the one identity that the older application kept in its record store,
// "DefaultStore.rstore" in Documents: ISO 8859-1 lines in triples of key, length in bytes
// and value as hexadecimal digits. Fields the file lacks stay without a value. Main
// thread only.
class MobileIDReader {
  public:
    static constexpr const char* kRecordStoreFileName = "DefaultStore.rstore";

    // Reads and decodes the record store in Documents.
    MobileIDReader();
    // Decodes `text` as the record store's contents.
    static MobileIDReader initWithString(std::string_view text);
    // The file's text, its lines and the keys are wiped with the reader.
    ~MobileIDReader();
    MobileIDReader(const MobileIDReader&) = default;
    MobileIDReader(MobileIDReader&&) = default;
    MobileIDReader& operator=(const MobileIDReader&) = default;
    MobileIDReader& operator=(MobileIDReader&&) = default;

    // The Documents folder's path, "/" and `name`.
    static std::string getDocumentsPathFor(std::string_view name);

    // The file's text, or none when it is missing or cannot be read (the latter logged).
    std::optional<std::string> readFile(const std::string& path);
    // Fills the fields from the lines, when a record store was found.
    void initializeMobileIDs();
    // The value line of the first triple whose key line is exactly `key`; none when there
    // is none. A value whose length disagrees with its length line is logged and returned.
    std::optional<std::string> getRecord(std::string_view key) const;

    // "{name:value, ...}"; byte fields show only their length.
    std::string description() const;

    std::string filePath;
    std::string fileString;
    std::vector<std::string> recordComponents;
    bool foundModileID = false;

    std::optional<std::string> midVersion;
    std::optional<Bytes> midSerialNumber;
    std::optional<Bytes> midKeySetID;
    std::optional<Bytes> midBasisKey;
    std::optional<Bytes> midChallengeBindingKey;
    std::optional<Bytes> midChallengeRequestKey;
    std::optional<Bytes> smsSessionData;
    std::optional<Bytes> smsSessionID;
    std::optional<std::string> npsAccount;
    std::optional<std::string> customerID;
    std::optional<std::string> midExpiryDate;
    std::optional<std::string> commonName;
    std::optional<std::int64_t> clientSequenceNo;
    std::optional<std::int64_t> requestCounter;
    std::optional<std::int64_t> wrongPinCounter;
    std::optional<std::string> midVersionActivated;
    std::optional<std::string> midServerVersion;
    std::optional<std::string> mobileNumber;

  private:
    struct FromText {};
    explicit MobileIDReader(FromText) {}
    void splitLines();
    std::optional<Bytes> bytesFor(std::string_view key) const;
    std::optional<std::string> textFor(std::string_view key) const;
    std::optional<std::int64_t> numberFor(std::string_view key) const;
};
