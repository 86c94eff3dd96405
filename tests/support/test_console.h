// SPDX-License-Identifier: MIT
#pragma once
// Windows: a console of the test's own for the time of one case, as a command prompt has
// one; the programs the test starts meanwhile share it, and its screen shows what they wrote.
#ifdef _WIN32
#include <windows.h>

#include <string>

namespace varnolet::testing {

class TestConsole {
  public:
    enum class CtrlC { EndsTheTest, PassesByTheTest };

    explicit TestConsole(CtrlC ctrlC = CtrlC::EndsTheTest) {
        FreeConsole();
        made_ = AllocConsole() != 0;
        // A Ctrl+C the test sends its children reaches the test as well.
        if (ctrlC == CtrlC::PassesByTheTest)
            SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    }
    ~TestConsole() {
        FreeConsole();
        SetStdHandle(STD_INPUT_HANDLE, in_);
        SetStdHandle(STD_OUTPUT_HANDLE, out_);
        SetStdHandle(STD_ERROR_HANDLE, err_);
    }
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;

    [[nodiscard]] bool made() const { return made_; }

    // The screen's lines up to the cursor, without the spaces that fill them; characters
    // beyond ASCII as '?'.
    [[nodiscard]] static std::string screen() {
        const HANDLE buffer =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (buffer == INVALID_HANDLE_VALUE) return "(no console screen)";
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(buffer, &info);
        std::string text;
        for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
            std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(buffer, line.data(), info.dwSize.X, COORD{0, row}, &read);
            line.resize(read);
            line.erase(line.find_last_not_of(L' ') + 1);
            for (const wchar_t c : line) text += c < 128 ? static_cast<char>(c) : '?';
            text += '\n';
        }
        CloseHandle(buffer);
        return text;
    }

  private:
    HANDLE in_ = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err_ = GetStdHandle(STD_ERROR_HANDLE);
    bool made_ = false;
};

}  // namespace varnolet::testing
#endif
