#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "PlatformError.h"

// Records kept on the disk until what they are about has been learnt and told: the
// transfers of money (one a person) and the approvals (several a person) whose outcome the
// window does not know. One folder under Library holds one kind; each record is a small
// JSON file named by the digest of its person's serial number and, for a kind with several,
// a key of its own (digests, never names in the clear), and carries both inside, so that a
// record moved or copied to another name is not believed. A record is written before the
// request it is about goes, its data and its name synced once each; read whole, only as a
// regular file, up to kMaxSize; removed with its folder synced; and gone with its person.
// Every name below Library is taken as it stands, through the folder's descriptor: a
// symlink there is never followed, and whatever is not what belongs at a record's, a
// spare's or the folder's name (a folder, a FIFO, a symlink, a record not of this name) is
// set aside (renamed to "NAME.broken-TIME") and the work goes on. A disk out of inodes
// makes no new file: each person keeps a spare file, made while the disk takes new files,
// which a record is written into and renamed from. What a record says is its writer's.
// Main thread only.
class KeptRecords {
  public:
    // A record file larger than this is no record this system wrote; what a writer gives
    // has to fit in it with the record's person and key.
    static constexpr std::uintmax_t kMaxSize = 64 * 1024;

    // The approvals whose outcome is not known yet, under Library/Outcomes, several a
    // person, each by the item key of its request.
    static const KeptRecords& approvalOutcomes();
    // The transfers whose outcome a person has not been told yet, under Library/Transfers,
    // one a person: its item is the empty one.
    static const KeptRecords& transfers();

    // The kind of record in `folderName` under Library, its files named "PREFIX...";
    // `severalAPerson` where a person's records are told apart by an item key.
    KeptRecords(std::string folderName, std::string prefix, bool severalAPerson);

    // The key of the person with the identity serial number `serialNumber`, as record names
    // hold it; none without a serial number.
    static std::optional<std::string> personKeyOf(ByteView serialNumber);
    // The key of a record named by `name` (an id of the service's, say) among a person's.
    static std::string itemKeyOf(std::string_view name);

    // Writes `text`, a JSON object, as the record `item` of `person`, durable before it
    // returns. The person's spare is made first where there is none; where the disk makes
    // no new file, the spare becomes the record. False, logged, with `error` filled when
    // given where the record could not be kept: its code ENOSPC or EDQUOT for a full disk,
    // EFBIG for a record larger than kMaxSize, EINVAL for a key or text this kind does not
    // hold.
    bool write(const std::string& person, const std::string& item, std::string_view text,
               PlatformError* error = nullptr) const;
    // The record's text as written; none where there is none. A record that is no regular
    // file, is larger than kMaxSize, or carries another person or item than its name says
    // is not believed: it is set aside, logged, and none is returned. A record an earlier
    // version wrote carries neither: it is read as its name says, as that version read it.
    std::optional<std::string> read(const std::string& person, const std::string& item) const;
    // The items kept for `person`, in no particular order.
    std::vector<std::string> itemsOf(const std::string& person) const;
    // Every record kept, as (person, item), in no particular order.
    std::vector<std::pair<std::string, std::string>> records() const;
    // Removes the record, durable before it returns: the folder is synced, so that a power
    // cut does not bring it back. Where the person has no spare, the record becomes it.
    // Failures are logged.
    void remove(const std::string& person, const std::string& item) const;
    // Makes a spare for `person` where there is none (something else at its name is set
    // aside), while the disk takes new files, so that their next record is kept on a disk
    // that by then makes none. Its name lasts with the folder's next sync. Failures are
    // logged.
    void keepSpare(const std::string& person) const;

    // The person is removed from the device: their records and spare go with them, and what
    // was set aside from their names.
    void removeFor(ByteView serialNumber) const;
    // For the start: the temporaries of writes cut short go, and whatever is kept in the
    // names of people no longer among `serialNumbers` (everyone in the store). Failures are
    // logged.
    void keepOnlyFor(const std::vector<Bytes>& serialNumbers) const;
    // The temporaries of writes a kill cut short go. Failures are logged.
    void removeInterruptedWrites() const;

    // Where the records lie, for messages and tests: nothing here goes by this path.
    std::filesystem::path folder() const;

  private:
    std::string recordName(const std::string& person, const std::string& item) const;
    std::string spareName(const std::string& person) const;
    // Whether `person` and `item` are keys this kind names its records by.
    bool holds(const std::string& person, const std::string& item) const;
    // The person and item a record's name, or a spare's (item none), stands for; none for
    // any other name.
    std::optional<std::pair<std::string, std::optional<std::string>>> keysOfName(
        const std::string& name) const;
    // The person whose record's, spare's or set-aside name `name` is; none for any other.
    std::optional<std::string> ownerOfName(const std::string& name) const;

    const std::string folderName_;
    const std::string prefix_;
    const bool severalAPerson_;
};
