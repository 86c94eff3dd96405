// SPDX-License-Identifier: MIT
// The real program's answers on its command line: --help, --version and a usage error come
// with no display at all, on the streams the program was given or, for the window program
// Windows starts without any, in the console it was started from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/scoped_variable.h"
#include "tests/support/process.h"
#include "tests/support/temp_database.h"
#include "tests/support/test_console.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace varnolet::testing {
namespace {

struct Answer {
    std::vector<std::string> arguments;
    int status;
    // What the output, or the error stream, begins with; the other stays empty.
    std::string out;
    std::string err;
};

const Answer kAnswers[] = {
    {{"--version"}, 0, "varnolet " VARNOLET_VERSION "\n", ""},
    {{"--help"}, 0, "Usage: varnolet [--database] [FILE]\n", ""},
    {{"--frobnicate"}, 2, "", "varnolet: unknown option '--frobnicate'.\nTry 'varnolet --help'.\n"},
};

bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The text a stream got; on Windows the window program writes text files, with "\r\n".
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
#ifdef _WIN32
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
#endif
    return text;
}

TEST(ProgramAnswersTest, NeedNoDisplayAndGoToTheGivenStreams) {
    const ScopedVariable display("DISPLAY", nullptr);
    const ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    const ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
    TempProgramDir dir;
    const ChildStreams streams{dir.path() / "in", dir.path() / "out", dir.path() / "err"};
    std::ofstream(streams.in).close();
    for (const Answer& answer : kAnswers) {
        EXPECT_EQ(runProgram(VARNOLET_PROGRAM, answer.arguments, dir.path(), streams),
                  answer.status)
            << answer.arguments[0];
        const std::string out = readAll(streams.out);
        const std::string err = readAll(streams.err);
        EXPECT_TRUE(startsWith(out, answer.out)) << out;
        EXPECT_TRUE(startsWith(err, answer.err)) << err;
        EXPECT_EQ(out.empty(), answer.out.empty()) << out;
        EXPECT_EQ(err.empty(), answer.err.empty()) << err;
    }
}

#ifdef _WIN32
// How a program is started from a console. Windows gives a window program no console of its
// own, which DETACHED_PROCESS does here too; a command prompt may hand it the console's
// handles or none. Without DETACHED_PROCESS, Wine gives it the console of the test.
enum class Launch { DetachedWithoutHandles, DetachedWithTheConsolesHandles, AsWineDoes };

// Starts `commandLine` as a command prompt starts a program whose output it does not
// redirect. Its exit status, or -1.
int runFromConsole(std::wstring commandLine, Launch launch) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const bool handles = launch == Launch::DetachedWithTheConsolesHandles;
    if (handles) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    const DWORD flags = launch == Launch::AsWineDoes ? 0 : DETACHED_PROCESS;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, handles ? TRUE : FALSE, flags,
                       nullptr, nullptr, &startup, &info) == 0)
        return -1;
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

TEST(ProgramAnswersTest, StartedFromAConsoleTheWindowProgramAnswersThere) {
    const std::wstring program = std::filesystem::path(VARNOLET_PROGRAM).wstring();
    const struct {
        Launch launch;
        const char* name;
    } launches[] = {{Launch::DetachedWithoutHandles, "detached without handles"},
                    {Launch::DetachedWithTheConsolesHandles, "detached with the console's handles"},
                    {Launch::AsWineDoes, "as Wine starts it"}};
    for (const auto& launch : launches) {
        for (const Answer& answer : kAnswers) {
            SCOPED_TRACE(launch.name);
            const TestConsole console;
            ASSERT_TRUE(console.made());
            std::wstring commandLine = L"\"" + program + L"\"";
            for (const std::string& argument : answer.arguments)
                commandLine += L" " + std::filesystem::path(argument).wstring();
            EXPECT_EQ(runFromConsole(commandLine, launch.launch), answer.status)
                << answer.arguments[0];
            // The console turns each line end into its next line.
            const std::string expected = answer.out.empty() ? answer.err : answer.out;
            EXPECT_TRUE(startsWith(TestConsole::screen(), expected)) << TestConsole::screen();
        }
    }
}
#endif

}  // namespace
}  // namespace varnolet::testing
