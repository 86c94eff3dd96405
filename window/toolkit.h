// SPDX-License-Identifier: MIT
#pragma once
// The windowing services that handlers call, over Qt: message boxes, ending at once, the
// program's directory, upper case, the drop-down list's Text, and the error boundary where
// Qt calls into our code.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QString>

class QComboBox;
class QWidget;

namespace varnolet::toolkit {

// Message-box styles and answers, as their numeric values.
inline constexpr int kOkOnly = 0;
inline constexpr int kCritical = 0x10;
inline constexpr int kYesNoQuestion = 0x24;
inline constexpr int kInformation = 0x40;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// The title of every box that is not given one.
inline constexpr const char* kProgramTitle = "Varnolet";

// An error of a toolkit service, e.g. a list text that no item has.
class ToolkitError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct MessageBoxRequest {
    QString text;
    int style = kOkOnly;
    QString title;
};

// What tests replace: who answers a message box, what ending at once does and where the
// program lives. Empty members mean the real thing.
struct Seam {
    std::function<int(const MessageBoxRequest&)> answer;
    std::function<void()> endAtOnce;
    // An empty path stands for a program whose location cannot be found.
    std::optional<std::filesystem::path> programDirectory;
};
Seam& seam();

// Modal message box; returns the button pressed (kAnswerOk, kAnswerYes, kAnswerNo).
int MsgBox(const QString& text, int style = kOkOnly,
           const std::optional<QString>& title = std::nullopt);

// Ends the process where it stands: no further handler, event or save. Under a test seam
// it unwinds the running handler instead, which the error boundary absorbs silently.
void EndAtOnce();

// The directory that holds the running program, in the file system's own bytes (a folder
// name need not be valid UTF-8). Throws ToolkitError when the program's location cannot
// be found, so that no other directory ever stands in for it.
std::filesystem::path ProgramDirectory();

// The window that every message box opens over; nullptr falls back to the active window.
void SetMainWindow(QWidget* window);

QString UCase(const QString& text);

// Selects the list item with exactly this text; throws ToolkitError when none has it.
void SetListText(QComboBox& list, const QString& text);

// Runs what must happen before the user sees the window: after each handler and before
// each message box (the data control brings its boxes up to date there).
void SetPresenter(std::function<void()> presenter);

// The error boundary: runs a handler where Qt calls into our code. An error that the
// handler does not trap is shown in an error box; nothing escapes into Qt's event loop.
void RunHandler(const std::function<void()>& handler) noexcept;

}  // namespace varnolet::toolkit
