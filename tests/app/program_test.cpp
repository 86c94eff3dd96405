// SPDX-License-Identifier: MIT
// The real program's command line: the file it opens, relative to the working directory, and
// a missing file that is never made (program_answers_test.cpp has --help, --version and the
// usage error).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/database_location.h"
#include "tests/support/temp_database.h"

extern char** environ;

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

// The environment of this process without the variables named, plus the ones added.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names,
                                            const std::vector<std::string>& added = {}) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        bool dropped = false;
        for (const std::string& name : names) dropped = dropped || variable.starts_with(name + "=");
        if (!dropped) result.push_back(variable);
    }
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real program started in `directory` with `arguments`; killed when the test ends.
class Program {
  public:
    Program(const std::vector<std::string>& arguments, const fs::path& directory,
            std::vector<std::string> environment, const std::string& path = VARNOLET_PROGRAM)
        : out_(streams_.path() / "out"), err_(streams_.path() / "err") {
        std::vector<std::string> words{path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT, 0600);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ == 0 || ended_) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] bool running() {
        int status = 0;
        ended_ = ended_ || waitpid(pid_, &status, WNOHANG) == pid_;
        return !ended_;
    }
    // Waits until the program holds `file` open, as /proc shows it, looking `tries` times.
    bool opens(const fs::path& file, int tries = 200) {
        for (int i = 0; i < tries; ++i) {
            std::error_code error;
            for (const auto& entry :
                 fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error))
                if (fs::read_symlink(entry.path(), error) == file) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    [[nodiscard]] std::string out() const { return readAll(out_); }
    [[nodiscard]] std::string err() const { return readAll(err_); }

  private:
    TempProgramDir streams_;
    fs::path out_;
    fs::path err_;
    pid_t pid_ = 0;
    bool ended_ = false;
};

std::vector<std::string> headless() {
    return environmentWithout({"QT_QPA_PLATFORM"}, {"QT_QPA_PLATFORM=offscreen"});
}

TEST(ProgramTest, OpensTheGivenFileRelativeToTheWorkingDirectory) {
    TempProgramDir root;
    const fs::path working = root.path() / "work dir";
    fs::create_directories(working / "lists");
    root.createContacts({contactNamed("second list")});
    fs::rename(root.database(), working / "lists" / "second.mdb");
    const struct {
        std::vector<std::string> arguments;
    } cases[] = {{{"lists/second.mdb"}},
                 {{"--database", "lists/second.mdb"}},
                 {{(working / "lists" / "second.mdb").string()}}};
    for (const auto& c : cases) {
        Program program(c.arguments, working, headless());
        EXPECT_TRUE(program.opens(working / "lists" / "second.mdb")) << c.arguments.back();
        EXPECT_TRUE(program.running());
    }
}

TEST(ProgramTest, AMissingGivenFileIsNeverMade) {
    TempProgramDir dir;
    Program program({"missing.mdb"}, dir.path(), headless());
    // The window stays up with its error box, and the file stays absent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program.running());
    EXPECT_FALSE(fs::exists(dir.path() / "missing.mdb"));
    EXPECT_EQ(program.out(), "");
}

// The build's own location rule, in the real program: the user's file under XDG_DATA_HOME in
// a build for distributions, the file beside the program otherwise.
TEST(ProgramTest, WithoutAFileTheBuildsDefaultIsOpened) {
    TempProgramDir root;
    const fs::path programDir = root.path() / "bin";
    const fs::path dataHome = root.path() / "data";
    const fs::path userFile = dataHome / "varnolet" / "varnolet.mdb";
    fs::create_directories(programDir);
    fs::copy_file(VARNOLET_PROGRAM, programDir / "varnolet");
    root.createContacts({contactNamed("beside the program")});
    fs::rename(root.database(), programDir / "varnolet.mdb");

    auto environment = headless();
    environment.push_back("XDG_DATA_HOME=" + dataHome.string());
    const std::string copy = (programDir / "varnolet").string();
    if (kBuildDatabaseLocation == DatabaseLocation::Program) {
        fs::create_directories(userFile.parent_path());
        root.createContacts({contactNamed("in the data directory")});
        fs::rename(root.database(), userFile);
        Program program({}, root.path(), environment, copy);
        EXPECT_TRUE(program.opens(programDir / "varnolet.mdb")) << program.err();
        EXPECT_FALSE(program.opens(userFile, 1));
        return;
    }
    {
        // The first start asks before it makes anything; unanswered, nothing is there.
        Program program({}, root.path(), environment, copy);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(program.running());
        EXPECT_FALSE(fs::exists(dataHome));
    }
    fs::create_directories(userFile.parent_path());
    root.createContacts({contactNamed("in the data directory")});
    fs::rename(root.database(), userFile);
    Program program({}, root.path(), environment, copy);
    EXPECT_TRUE(program.opens(userFile));
    EXPECT_FALSE(program.opens(programDir / "varnolet.mdb", 1));
}

}  // namespace
}  // namespace varnolet::testing
