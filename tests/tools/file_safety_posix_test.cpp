// SPDX-License-Identifier: MIT
// What varnolet-db guarantees about the files it writes where POSIX's own means are needed to
// see it: a run ended by a signal leaves no temporary file and an append ended by one leaves
// the contacts as they were; a full standard output or disk is named as the cause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/tools/file_safety.h"

namespace varnolet::testing {
namespace {

class InterruptTest : public FileSafetyTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptTest, RemovesTheTemporaryFileAndEndsAsTheSignalWould) {
    const int pid = startTool({"demo", "big.mdb", "1000000000"}, dir.path());
    ASSERT_GT(pid, 0);
    // Wait until the temporary file is there and being filled.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& name : listDirectory(dir.path()))
            started = started || (name.starts_with(".big.mdb.part-") &&
                                  std::filesystem::file_size(file(name)) > 0);
    }
    kill(pid, GetParam());
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? std::string("SIGINT")
                                                         : std::string("SIGTERM");
                         });

// An append ended by a signal half way: SQLite's journal gives the file back as it was to the
// next reader, even when the added pages had already reached the file, and even when that
// reader (an export) only reads.
TEST_P(InterruptTest, AnInterruptedAppendLeavesTheContactsAsTheyWere) {
    makeContactFile(file("target.mdb"), {contactNamed("Ann"), contactNamed("Bob")});
    const ToolRun before = runTool({"export-csv", "target.mdb"}, dir.path());
    ASSERT_EQ(before.status, 0) << before.err;
    const auto fifo = file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, so that neither end waits for the other.
    const int feed = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const int pid = startTool({"import-csv", "--append", "-", "target.mdb"}, dir.path(), fifo);
    ASSERT_GT(pid, 0);
    // Far more than SQLite's page cache holds, so that pages are written to the file itself.
    std::string records = "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n";
    for (int i = 0; i < 8000; ++i)
        records +=
            "Person " + std::to_string(i) + ",a,b,c,d,e,f," + std::string(1000, 'x') + "\r\n";
    ASSERT_EQ(write(feed, records.data(), records.size()), static_cast<ssize_t>(records.size()));
    // The import now waits for more input with the transaction open.
    bool written = false;
    for (int i = 0; i < 2000 && !written; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        written = std::filesystem::file_size(file("target.mdb"), error) > 4'000'000;
    }
    kill(pid, GetParam());
    int status = 0;
    waitpid(pid, &status, 0);
    close(feed);
    ASSERT_TRUE(written);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    const ToolRun after = runTool({"export-csv", "target.mdb"}, dir.path());
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    // The export rolled the cut-off write back: no journal is left.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.fifo", "target.mdb"}));
}

TEST_F(FileSafetyTest, AFullStandardOutputIsNamedAsTheCause) {
    makeContactFile(file("db.mdb"), {contactNamed("Ann")});
    for (const char* command : {"export-csv", "export-vcard"}) {
        const int status = runProgram(VARNOLET_DB, {command, "db.mdb"}, dir.path(), "/dev/null",
                                      "/dev/full", file("err"));
        EXPECT_EQ(status, 1) << command;
        EXPECT_NE(
            readFile(file("err")).find("Cannot write to standard output: No space left on device."),
            std::string::npos)
            << readFile(file("err"));
    }
}

// A pipe given as the list: SQLite would wait on it for ever for a writer.
TEST_F(FileSafetyTest, APipeGivenAsTheListIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo(file("pipe.mdb").c_str(), 0600), 0);
    writeFile(file("in.csv"),
              "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
              "Bob,a,b,c,d,e,f,g\r\n");
    const std::vector<std::vector<std::string>> commands = {
        {"export-csv", "pipe.mdb"},
        {"export-vcard", "pipe.mdb"},
        {"import-csv", "--append", "in.csv", "pipe.mdb"},
    };
    for (const auto& command : commands) {
        const ToolRun run = runTool(command, dir.path());
        EXPECT_EQ(run.status, 1) << command[0];
        EXPECT_NE(run.err.find("'pipe.mdb' is not a regular file."), std::string::npos) << run.err;
    }
}

// A file system of 64 KB, mounted for the test (root only).
class SmallDisk {
  public:
    explicit SmallDisk(const std::filesystem::path& where) : where_(where) {
        std::filesystem::create_directory(where_);
        mounted_ = geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount(where_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

TEST_F(FileSafetyTest, AFullDiskIsNamedAsTheCauseAndNoPartOfTheFileStays) {
    const SmallDisk disk(file("small"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    std::vector<ContactRow> rows;
    for (int i = 0; i < 200; ++i) {
        ContactRow row = contactNamed("Person " + std::to_string(i));
        row[7] = std::string(1000, 'x');
        rows.push_back(row);
    }
    makeContactFile(file("db.mdb"), rows);
    ASSERT_EQ(runTool({"export-csv", "db.mdb", "all.csv"}, dir.path()).status, 0);
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"export-csv", "db.mdb", "small/e.csv"},
         "Cannot write 'small/e.csv': No space left on device."},
        {{"export-vcard", "db.mdb", "small/e.vcf"},
         "Cannot write 'small/e.vcf': No space left on device."},
        {{"import-csv", "all.csv", "small/new.mdb"}, "database or disk is full"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.arguments, dir.path());
        EXPECT_EQ(run.status, 1) << c.arguments[0];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(listDirectory(file("small")), std::vector<std::string>{}) << c.arguments[0];
    }
}

}  // namespace
}  // namespace varnolet::testing
