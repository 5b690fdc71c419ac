#pragma once

#include <filesystem>
#include <vector>

#include "Bytes.h"

// The people whose session ended on this device while the service may still hold it open:
// a "Logg ut" is marked here before it is sent, so that a window closed or killed before the
// answer, or a logout the service was never told of (a full disk kept its counters from
// being saved, or the service was out of reach), leaves the session ended here until the PIN
// opens it anew, also after the application has been closed. A person is told apart by the
// serial number of their identity, never named in the clear: each mark is an empty file in
// folder() named by its digest. Making or removing an empty file needs no room for data, so
// the mark is kept on a disk too full for any other write. A disk out of inodes makes no
// new file at all: for it, each person whose session is open keeps a spare mark, made when
// the session is seen open, which the logout renames into its mark. A session that opened
// while the disk refused its spare has nothing its logout could be kept in, whatever the
// disk is like by then: it is not seen open here (seenOpen()), so that it opens again only
// with the PIN, as after a logout. Main thread only.
class EndedSessions {
  public:
    // Marks the person's session as ended here: their spare mark becomes the mark where
    // there is one, else a new file is made. The mark is synced with its folder before this
    // returns, so that a kill or a power cut right after keeps it; for the rest of this run
    // it counts also when the disk refused it. False, logged, for no serial number or when
    // the mark could not be made on the disk.
    static bool add(ByteView serialNumber);
    // The person's session is open (the service answered their login, or says so at the
    // start, with no mark here): a spare mark is made for the person when there is none, so
    // that their next logout is marked on a disk that by then makes no new file. Failures
    // are logged; a spare the disk refuses is tried again the next time.
    static void keepSpare(ByteView serialNumber);
    // Whether the person's session counts as ended here: marked in this run or on the disk;
    // or, unless the service answered a login or a logout of the person in this run,
    // folder() takes no new file now, so that a mark an earlier run could not make cannot be
    // told from none.
    static bool contains(ByteView serialNumber);
    // Whether the person's open session was seen open here with its spare mark kept, or the
    // service answered a login of the person in this run: only then can a logout since have
    // been kept, so only then may the session open without the PIN.
    static bool seenOpen(ByteView serialNumber);
    // Forgets the mark: the service has answered a login or a logout of the person, so its
    // session is again what the service says. Failures are logged.
    static void remove(ByteView serialNumber);

    // A session the service may have opened for a login whose screen went before the
    // answer: nobody saw it open. Kept apart from the marks above, which the login's own
    // answer clears, and taken once, when the person is next picked (then marked as above).
    static bool addUnseen(ByteView serialNumber);
    // Whether the person had such a mark; it is gone after this.
    static bool takeUnseen(ByteView serialNumber);

    // For the start, before anyone is checked: the marks of people no longer among
    // `serialNumbers` (everyone in the store) go, as a removal cut short after its commit
    // leaves them; the marks an earlier version kept in the Library folder itself move into
    // folder(). Failures are logged.
    static void keepOnlyFor(const std::vector<Bytes>& serialNumbers);

    // The folder of the marks, under Library.
    static std::filesystem::path folder();
    // Forgets what this run knows beside the disk, as a new start of the application does.
    static void resetForTesting();
};
