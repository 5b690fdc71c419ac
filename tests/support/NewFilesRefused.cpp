#include "NewFilesRefused.h"

#include <gtest/gtest.h>

#include <fstream>

#include "EndedSessions.h"
#include "FileIO.h"

namespace fs = std::filesystem;

NewFilesRefused::NewFilesRefused()
    : folder_(EndedSessions::folder()), aside_(folder_.string() + ".set-aside") {
    std::error_code error;
    if (fs::exists(folder_, error)) fs::rename(folder_, aside_, error);
    EXPECT_FALSE(error) << error.message();
    std::ofstream(folder_).put('x');
    EXPECT_TRUE(fs::is_regular_file(folder_, error)) << "nothing stands in the marks' place";
}

NewFilesRefused::~NewFilesRefused() {
    std::error_code error;
    fs::remove(folder_, error);
    if (fs::exists(aside_, error)) fs::rename(aside_, folder_, error);
    EXPECT_FALSE(error) << error.message();
}

OutOfInodes::OutOfInodes() {
    FileIO::setNewFilesRefusedForTesting(true);
}

OutOfInodes::~OutOfInodes() {
    FileIO::setNewFilesRefusedForTesting(false);
}
