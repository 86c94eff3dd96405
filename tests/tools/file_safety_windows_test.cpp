// SPDX-License-Identifier: MIT
// The Windows form of the signal cases: Ctrl+C in the console of a running varnolet-db
// removes its temporary file, though the file is open when the key is pressed, and ends it
// as Windows ends a program on Ctrl+C; an append it ends leaves the contacts as they were.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "contact_file/interrupt.h"
#include "tests/support/process.h"
#include "tests/support/test_console.h"
#include "tests/tools/file_safety.h"

namespace varnolet::testing {
namespace {

// Waits up to 20 s for the end of `tool`; its exit status, or -1 when it runs on.
int statusOnceEnded(ChildProcess& tool) {
    for (int i = 0; i < 2000 && tool.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return tool.running() ? -1 : tool.wait();
}

TEST_F(FileSafetyTest, CtrlCRemovesTheOpenTemporaryFileAndEndsAsWindowsWould) {
    const TestConsole console(TestConsole::CtrlC::PassesByTheTest);
    ASSERT_TRUE(console.made());
    TempProgramDir streams;
    writeFile(streams.path() / "in", "");
    ChildProcess tool(VARNOLET_DB, {"demo", "big.mdb", "1000000000"}, dir.path(),
                      {streams.path() / "in", streams.path() / "out", streams.path() / "err"});
    // Wait until the temporary file is there and being filled.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& name : listDirectory(dir.path())) {
            std::error_code error;
            started = started || (name.starts_with(".big.mdb.part-") &&
                                  std::filesystem::file_size(file(name), error) > 0);
        }
    }
    ASSERT_TRUE(started);
    ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0);
    EXPECT_EQ(statusOnceEnded(tool), tools::kInterruptedStatus);
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(streams.path() / "err"), "");
}

// An append that waits for more input when Ctrl+C comes: it is ended after its grace, with
// its transaction open, and SQLite's journal gives the file back as it was to the next reader.
TEST_F(FileSafetyTest, CtrlCDuringAnAppendLeavesTheContactsAsTheyWere) {
    makeContactFile(file("target.mdb"), {contactNamed("Ann"), contactNamed("Bob")});
    const ToolRun before = runTool({"export-csv", "target.mdb"}, dir.path());
    ASSERT_EQ(before.status, 0) << before.err;
    const TestConsole console(TestConsole::CtrlC::PassesByTheTest);
    ASSERT_TRUE(console.made());
    const std::wstring pipeName =
        L"\\\\.\\pipe\\varnolet-append-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE feed = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 20, 0, 0, nullptr);
    ASSERT_NE(feed, INVALID_HANDLE_VALUE);
    TempProgramDir streams;
    ChildProcess tool(
        VARNOLET_DB, {"import-csv", "--append", "-", "target.mdb"}, dir.path(),
        {std::filesystem::path(pipeName), streams.path() / "out", streams.path() / "err"});
    // Far more than SQLite's page cache holds, so that pages are written to the file itself.
    std::string records = "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n";
    for (int i = 0; i < 8000; ++i)
        records +=
            "Person " + std::to_string(i) + ",a,b,c,d,e,f," + std::string(1000, 'x') + "\r\n";
    std::jthread writer([&] {
        ConnectNamedPipe(feed, nullptr);
        DWORD written = 0;
        WriteFile(feed, records.data(), static_cast<DWORD>(records.size()), &written, nullptr);
    });
    // The import writes pages into the file with its transaction open.
    bool written = false;
    for (int i = 0; i < 2000 && !written; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        written = std::filesystem::file_size(file("target.mdb"), error) > 4'000'000;
    }
    writer.join();
    ASSERT_TRUE(written);
    // Every record read, the file stops growing: the import now waits for more input.
    std::uintmax_t size = 0;
    for (int stable = 0, i = 0; stable < 50 && i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        const std::uintmax_t now = std::filesystem::file_size(file("target.mdb"), error);
        stable = now == size ? stable + 1 : 0;
        size = now;
    }
    ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0);
    EXPECT_EQ(statusOnceEnded(tool), tools::kInterruptedStatus);
    CloseHandle(feed);
    const ToolRun after = runTool({"export-csv", "target.mdb"}, dir.path());
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    // The export rolled the cut-off write back: no journal is left.
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"target.mdb"});
}

}  // namespace
}  // namespace varnolet::testing
