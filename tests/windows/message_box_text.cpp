// SPDX-License-Identifier: MIT
// For tests/windows/packages_test.sh: the text of a message box that another program shows,
// which X cannot tell. Usage: message_box_text TITLE [--ok]. Prints the text of the first
// message box titled exactly TITLE in UTF-8 and, with --ok, presses its OK button; exit
// status 1 when there is none.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A message box is a dialog whose text is the static control of this id.
constexpr int kMessageTextId = 0xFFFF;

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK visit(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    if (std::wstring(className) == L"#32770" && title == search.title &&
        GetDlgItem(window, kMessageTextId) != nullptr) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(size > 0 ? static_cast<std::size_t>(size - 1) : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    return result;
}

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("usage: message_box_text TITLE [--ok]\n", stderr);
        return 2;
    }
    // The title as the command line brought it, whatever the code page.
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    Search search{count > 1 ? std::wstring(arguments[1]) : wide(argv[1])};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return 1;
    wchar_t text[4096] = {};
    GetDlgItemTextW(search.found, kMessageTextId, text, 4096);
    const std::string answer = utf8(text);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    if (argc > 2 && std::string(argv[2]) == "--ok")
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}
