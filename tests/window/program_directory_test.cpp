// SPDX-License-Identifier: MIT
// The real program, copied alone into a directory whose name has blanks and non-ASCII
// letters, started from another working directory: it runs and opens the database beside
// itself, never one in the working directory.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_database.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows shows no list of a process's open files. SQLite's Windows layer opens the database
// without letting others delete it, so while some program holds the file an open that asks
// for delete access fails with a sharing violation. The probe lasts a moment, and SQLite
// retries an open that meets it.
bool holds(const ChildProcess& /*child*/, const fs::path& file) {
    const HANDLE handle =
        CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}
const char* const kProgramName = "varnolet.exe";
#else
// The files a running process holds open, as /proc shows them.
bool holds(const ChildProcess& child, const fs::path& file) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(child.id()) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == file) return true;
    }
    return false;
}
const char* const kProgramName = "varnolet";
#endif

class ProgramDirectoryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramDirectoryTest, ACopiedProgramOpensTheDatabaseBesideItself) {
    VARNOLET_FILE_ONLY("the file beside the program");
#ifdef VARNOLET_DATABASE_LOCATION_USER
    GTEST_SKIP() << "this build keeps the contacts in the user's data directory";
#endif
    TempProgramDir root;
    const fs::path programDir = root.path() / platform::pathFromString(GetParam());
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(programDir);
    fs::create_directories(elsewhere);
    fs::copy_file(platform::pathFromString(VARNOLET_PROGRAM), programDir / kProgramName);
    root.createContacts({contactNamed("beside the program")});
    fs::rename(root.database(), programDir / "varnolet.mdb");
    root.createContacts({contactNamed("in the working directory")});
    fs::rename(root.database(), elsewhere / "varnolet.mdb");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    ChildProcess child(platform::pathToString(programDir / kProgramName), {}, elsewhere);
    bool opened = false;
    for (int i = 0; i < 400 && !opened; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        opened = holds(child, programDir / "varnolet.mdb");
    }
    EXPECT_TRUE(opened) << "the program never opened the database beside itself";
    EXPECT_FALSE(holds(child, elsewhere / "varnolet.mdb"));
    EXPECT_TRUE(child.running()) << "the program ended on its own";
    child.kill();
}

// Folder names as the file system holds them: blanks and UTF-8 letters and, on Linux, bytes
// that are not UTF-8 at all (Latin-1 "latén"), which Qt's own directory call cannot give;
// Windows names are UTF-16 and have no such case.
const char* const kFolders[] = {"Mein Ordner für Kontakte", "Users/Zoë/Meine Programme/Varnolet",
#ifndef _WIN32
                                "lat\xe9n"
#endif
};
INSTANTIATE_TEST_SUITE_P(Folders, ProgramDirectoryTest, ::testing::ValuesIn(kFolders));

}  // namespace
}  // namespace varnolet::testing
