#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Bytes.h"

// Records kept on the disk until what they are about has been learnt and told, a person's
// several at a time: the approvals whose outcome the window does not know. One folder under
// Library holds one kind; each record is a small text file named by the digest of its
// person's serial number and a key of its own (digests, never names in the clear). A record
// is written before the request it is about goes, synced with its folder; read whole, only
// a regular file, up to kMaxSize; removed with its folder synced, and gone with its person.
// A disk out of inodes makes no new file: each person keeps a spare file, made while the
// disk takes new files, which a record is written into and renamed from. What a record says
// is its writer's. Main thread only.
class KeptRecords {
  public:
    // A record larger than this is no record this system wrote.
    static constexpr std::uintmax_t kMaxSize = 64 * 1024;

    // The approvals whose outcome is not known yet, under Library/Outcomes.
    static const KeptRecords& approvalOutcomes();

    // The kind of record in `folderName` under Library, its files named "PREFIX...".
    KeptRecords(std::string folderName, std::string prefix);

    // The key of the person with the identity serial number `serialNumber`, as record names
    // hold it; none without a serial number.
    static std::optional<std::string> personKeyOf(ByteView serialNumber);
    // The key of a record named by `name` (an id of the service's, say) among a person's.
    static std::string itemKeyOf(std::string_view name);

    // Writes `text` as the record `item` of `person`, and syncs it with its folder before it
    // returns. Where the disk makes no new file, the person's spare becomes the record. False,
    // logged, where the record could not be kept.
    bool write(const std::string& person, const std::string& item, std::string_view text) const;
    // The record's text; none where there is none, or where it is no regular file, cannot be
    // read or is larger than kMaxSize (logged, and left as it is).
    std::optional<std::string> read(const std::string& person, const std::string& item) const;
    // The items kept for `person`, in no particular order.
    std::vector<std::string> itemsOf(const std::string& person) const;
    // Every record kept, as (person, item), in no particular order.
    std::vector<std::pair<std::string, std::string>> records() const;
    // Removes the record and syncs the folder, so that a power cut does not bring it back.
    // Where the person has no spare, the record becomes it. Failures are logged.
    void remove(const std::string& person, const std::string& item) const;
    // Makes a spare for `person` where there is none, while the disk takes new files, so that
    // their next record is kept on a disk that by then makes none. Failures are logged.
    void keepSpare(const std::string& person) const;

    // The person is removed from the device: their records and spare go with them.
    void removeFor(ByteView serialNumber) const;
    // For the start: the temporaries of writes cut short go, and the records and spares of
    // people no longer among `serialNumbers` (everyone in the store). Failures are logged.
    void keepOnlyFor(const std::vector<Bytes>& serialNumbers) const;

    std::filesystem::path folder() const;

  private:
    std::filesystem::path recordPath(const std::string& person, const std::string& item) const;
    std::filesystem::path sparePath(const std::string& person) const;
    // The person a record or spare of this kind belongs to, by its file name; none for
    // anything else.
    std::optional<std::string> personOfName(const std::string& name) const;
    bool makeFolder() const;
    bool syncFolder() const;

    const std::string folderName_;
    const std::string prefix_;
};
