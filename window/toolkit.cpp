// SPDX-License-Identifier: MIT
#include "window/toolkit.h"

#include <cstdlib>
#include <exception>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>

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

int showRealBox(const MessageBoxRequest& request) {
    // Over the window that is active, so the box opens centred on it.
    QMessageBox box(QApplication::activeWindow());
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

QString ProgramDirectory() {
    // Qt writes "/" on every system; Windows users read "\\".
    return seam().programDirectory.value_or(
        QDir::toNativeSeparators(QApplication::applicationDirPath()));
}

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
