#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "PlatformError.h"

// The records of transfers of money whose outcome a person has not been told yet, one file
// per person in folder(), named by the digest of the serial number of their identity, never
// by a name in the clear. What a record says is its writer's; this keeps it on the disk so
// that it lasts through a kill or a power cut: made before the transfer goes and synced with
// its folder, read whole only up to a size limit, removed with its folder synced, and gone
// with its person. A disk out of inodes makes no new file: each person keeps a spare file,
// made while the disk takes new files, which the record is written into and renamed from.
// Main thread only.
class TransferRecords {
  public:
    // A record larger than this is no record this system wrote.
    static constexpr std::uintmax_t kMaxSize = 64 * 1024;

    // The key a person's record is kept under; none without a serial number.
    static std::optional<std::string> keyOf(ByteView serialNumber);

    // Writes `text` as the record of the person of `key`, and syncs it with its folder
    // before it returns. Something else at the record's name or the folder's (a folder, a
    // FIFO, a symlink) is set aside first, and the record is written in its place. Where the
    // disk makes no new file, the person's spare becomes the record. False, logged, with
    // `error` filled when given (its code ENOSPC or EDQUOT for a full disk, EFBIG for a text
    // larger than kMaxSize), where the record could not be kept.
    static bool write(const std::string& key, std::string_view text,
                      PlatformError* error = nullptr);
    // The record's text; none where there is no record, or where it is no regular file (a
    // symlink is not followed, a FIFO not waited on), cannot be read or is larger than
    // kMaxSize (logged, and left as it is).
    static std::optional<std::string> read(const std::string& key);
    // Whether something stands at the record's name, readable or not.
    static bool exists(const std::string& key);
    // Removes the person's record and syncs the folder, so that a power cut does not bring
    // it back. Where the person has no spare, the record becomes it. Failures are logged.
    static void remove(const std::string& key);
    // Makes a spare for the person where there is none (something else at its name is set
    // aside), while the disk takes new files, so that their next record is kept on a disk
    // that by then makes none. Failures are logged.
    static void keepSpare(const std::string& key);

    // The person is removed from the device: their record and spare go with them.
    static void removeFor(ByteView serialNumber);
    // For the start: the temporaries of writes cut short go, and the records and spares of
    // people no longer among `serialNumbers` (everyone in the store). Failures are logged.
    static void keepOnlyFor(const std::vector<Bytes>& serialNumbers);

    // The folder of the records, under Library.
    static std::filesystem::path folder();
};
