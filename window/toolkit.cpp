// SPDX-License-Identifier: MIT
#include "window/toolkit.h"

#include <cstdlib>
#include <exception>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>

#include "platform/command_line.h"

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
    // The native path: Qt's applicationDirPath() decodes the name as UTF-8 and answers an
    // empty text for a folder name that is not.
    std::filesystem::path directory = seam().programDirectory
                                          ? *seam().programDirectory
                                          : platform::runningProgram().parent_path();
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
