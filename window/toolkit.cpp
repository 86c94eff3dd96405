// SPDX-License-Identifier: MIT
#include "window/toolkit.h"

#include <cstdlib>
#include <exception>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>

#ifdef _WIN32
#include <windows.h>
#endif

namespace varnolet::toolkit {
namespace {

// Thrown by EndAtOnce under a test seam so that the rest of the handler does not run.
struct ProgramEnded {};

std::function<void()>& presenter() {
    static std::function<void()> instance;
    return instance;
}

// Failures while presenting are reported by the boundary after the handler; a box about
// to open must not be stopped by them.
void presentQuietly() noexcept {
    if (!presenter()) return;
    try {
        presenter()();
    } catch (...) {  // NOLINT(bugprone-empty-catch): reported again at the boundary
    }
}

QPointer<QWidget>& mainWindow() {
    static QPointer<QWidget> instance;
    return instance;
}

// The running program's own file, as the operating system names it; empty when it cannot
// tell. Qt's applicationDirPath() decodes the name as UTF-8 and answers an empty text for
// a folder name that is not, so the native path is read here instead.
std::filesystem::path runningProgram() {
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (size == 0) return {};
        if (size < name.size()) {
            name.resize(size);
            return name;
        }
        name.resize(name.size() * 2);
    }
#else
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program;
#endif
}

int showRealBox(const MessageBoxRequest& request) {
    // Over the main window, so the box opens centred on it. The active window is no
    // substitute: just after another box closes there is none.
    QMessageBox box(mainWindow() ? mainWindow().data() : QApplication::activeWindow());
    box.setWindowTitle(request.title);
    box.setText(request.text);
    box.setTextFormat(Qt::PlainText);
    switch (request.style & 0xF0) {
        case kCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        case 0x20:
            box.setIcon(QMessageBox::Question);
            break;
        case kInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    if ((request.style & 0x0F) == (kYesNoQuestion & 0x0F)) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kAnswerOk;
}

}  // namespace

Seam& seam() {
    static Seam instance;
    return instance;
}

int MsgBox(const QString& text, int style, const std::optional<QString>& title) {
    presentQuietly();
    const MessageBoxRequest request{text, style, title.value_or(QString::fromUtf8(kProgramTitle))};
    return seam().answer ? seam().answer(request) : showRealBox(request);
}

void EndAtOnce() {
    if (seam().endAtOnce) {
        seam().endAtOnce();
        throw ProgramEnded{};
    }
    std::_Exit(EXIT_SUCCESS);
}

std::filesystem::path ProgramDirectory() {
    std::filesystem::path directory =
        seam().programDirectory ? *seam().programDirectory : runningProgram().parent_path();
    if (directory.empty() || directory.is_relative())
        throw ToolkitError(
            "Varnolet cannot find the folder it runs from, so it cannot find its database "
            "file varnolet.mdb, which must be beside the program. No other file is opened in "
            "its place, and no contacts can be shown.");
    return directory;
}

void SetMainWindow(QWidget* window) { mainWindow() = window; }

QString UCase(const QString& text) { return text.toUpper(); }

void SetListText(QComboBox& list, const QString& text) {
    const int index = list.findText(text, Qt::MatchExactly);
    if (index < 0) throw ToolkitError("The list has no item \"" + text.toStdString() + "\".");
    list.setCurrentIndex(index);
}

void SetPresenter(std::function<void()> newPresenter) { presenter() = std::move(newPresenter); }

void RunHandler(const std::function<void()>& handler) noexcept {
    // Each step has its own guard: an error box can itself fail, and nothing may escape.
    // A guarded step answers false once the program has ended: nothing more may run then.
    auto guarded = [](const std::function<void()>& step) noexcept {
        QString description;
        try {
            step();
            return true;
        } catch (const ProgramEnded&) {
            return false;
        } catch (const std::exception& error) {
            description = QString::fromUtf8(error.what());
        } catch (...) {
            description = QStringLiteral("An unexpected error stopped the last action.");
        }
        try {
            MsgBox(description);
        } catch (...) {  // NOLINT(bugprone-empty-catch): no way left to tell the user
        }
        return true;
    };
    if (guarded(handler) && presenter()) guarded(presenter());
}

}  // namespace varnolet::toolkit
