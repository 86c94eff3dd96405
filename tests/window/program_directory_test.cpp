// SPDX-License-Identifier: MIT
// The real program, copied alone into a directory whose name has blanks and non-ASCII
// letters, started from another working directory: it runs and opens the database beside
// itself, never one in the working directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/temp_database.h"

extern char** environ;

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

// The files a running process holds open, as /proc shows them.
std::vector<fs::path> openFiles(pid_t pid) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error) files.push_back(target);
    }
    return files;
}

bool holds(pid_t pid, const fs::path& file) {
    for (const fs::path& open : openFiles(pid))
        if (open == file) return true;
    return false;
}

TEST(ProgramDirectoryTest, ACopiedProgramOpensTheDatabaseBesideItself) {
#ifdef VARNOLET_DATABASE_LOCATION_USER
    GTEST_SKIP() << "this build keeps the contacts in the user's data directory";
#endif
    // Folder names as the file system holds them: blanks and UTF-8 letters, and bytes that
    // are not UTF-8 at all (Latin-1 "latén"), which Qt's own directory call cannot give.
    for (const std::string& folder :
         {std::string("Mein Ordner für Kontakte"), std::string("lat\xe9n")}) {
        SCOPED_TRACE(folder);
        TempProgramDir root;
        const fs::path programDir = root.path() / folder;
        const fs::path elsewhere = root.path() / "elsewhere";
        fs::create_directories(programDir);
        fs::create_directories(elsewhere);
        fs::copy_file(VARNOLET_PROGRAM, programDir / "varnolet");
        root.createContacts({contactNamed("beside the program")});
        fs::rename(root.database(), programDir / "varnolet.mdb");
        root.createContacts({contactNamed("in the working directory")});
        fs::rename(root.database(), elsewhere / "varnolet.mdb");
        const std::string program = (programDir / "varnolet").string();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, elsewhere.c_str());
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        bool opened = false;
        for (int i = 0; i < 200 && !opened; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            opened = holds(pid, programDir / "varnolet.mdb");
        }
        EXPECT_TRUE(opened) << "the program never opened the database beside itself";
        EXPECT_FALSE(holds(pid, elsewhere / "varnolet.mdb"));
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended on its own";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

}  // namespace
}  // namespace varnolet::testing
