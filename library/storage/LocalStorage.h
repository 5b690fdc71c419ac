#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// Small values kept as whole files directly in the sandbox's Documents folder: texts as
// ISO 8859-1, bytes as they are. An instance works on one named file; the static
// operations take the file name with each call. Files are written with mode 0600, since
// several of them hold keys or session data. Failures are logged to the platform log
// (naming the file, never its contents); writes report them, reads give "no value".
// Main thread only.
class LocalStorage {
  public:
    // The file "temp-data.qxid".
    LocalStorage();
    explicit LocalStorage(std::string fileName);

    const std::string& fileName() const { return fileName_; }
    const std::string& filePath() const { return filePath_; }

    // The Documents folder's path with `name` appended.
    static std::string getFilePathInDocumentDirectory(std::string_view name);

    // Replaces the file with `text` as ISO 8859-1. A text with a character beyond U+00FF
    // is not written (the file keeps its old contents) and "Cannot write to file" is logged.
    // True when the file was written.
    bool writeString(std::string_view text) const;
    // The file as ISO 8859-1 text, or none when it is missing or unreadable.
    std::optional<std::string> readString() const;
    bool writeData(ByteView data) const;
    std::optional<Bytes> readData() const;

    // The temporary key files: "mid2keyTemp.txt", "sessiondataTemp.txt" and the
    // enrolment's session key "mid2.key".
    static constexpr const char* kMid2KeyFileName = "mid2keyTemp.txt";
    static constexpr const char* kSessionDataFileName = "sessiondataTemp.txt";
    static constexpr const char* kSessionKeyFileName = "mid2.key";

    // A key file: written atomically (a synced temporary file renamed over it), so a
    // write cut short leaves the old key whole, never a fragment that reads as a key; and
    // enciphered under the data key (DataProtection) when a keychain can keep it, the file
    // name as its identity. False when the key was not written: the enrolment step must
    // then stop.
    static bool storeTempSecret(ByteView data, std::string_view fileName);
    // The key a key file holds, enciphered or, as written before or without a keychain
    // that can keep the data key, in the clear. None when the file is missing, unreadable
    // or does not authenticate (logged: an error, never data). With `deleteData` the file
    // is removed afterwards, whether or not it could be read.
    static std::optional<Bytes> loadTempSecret(std::string_view fileName, bool deleteData);
    // Enciphers, in place and atomically, the key files still in the clear, when a keychain
    // can keep the data key. A file that cannot be is logged and kept as it is.
    static void sealKeyFiles();

    // "mid2keyTemp.txt" and "sessiondataTemp.txt" as key files (see storeTempSecret).
    static bool storeMid2Key(ByteView key);
    static std::optional<Bytes> readMid2Key();
    static bool storeSessionData(ByteView data);
    static std::optional<Bytes> readSessionData();

    // As writeString(), logging the failure's description instead.
    static bool storeTempString(std::string_view text, std::string_view fileName);
    // Reads the file; with `deleteData` the file is removed afterwards, whether or not it
    // could be read.
    static std::optional<std::string> loadTempString(std::string_view fileName, bool deleteData);
    // Replaces the file with `data`; false (and logged) when that failed.
    static bool storeTempData(ByteView data, std::string_view fileName);
    static std::optional<Bytes> loadTempData(std::string_view fileName, bool deleteData);

    // Removes the file when it exists; failures are ignored.
    static void deleteFile(std::string_view fileName);

  private:
    std::string fileName_;
    std::string filePath_;
};
