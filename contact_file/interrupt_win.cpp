// SPDX-License-Identifier: MIT
// The console's Ctrl+C, Ctrl+Break and close events remove the registered files.
#include <windows.h>

#include <atomic>

#include "contact_file/interrupt.h"
#include "contact_file/interrupt_slots.h"

namespace varnolet::tools {
namespace {

std::atomic<bool> interruptAsked{false};

// How long the run gets to end by itself before the handler ends it.
constexpr DWORD kGraceMilliseconds = 3000;

void removeFile(const NameChar* name) { DeleteFileW(name); }

// Ctrl+C, Ctrl+Break, a closed console window, a log-off or shut-down: the handler runs on
// a thread of its own. The files it would remove are still open in the run's thread, and
// Windows removes no open file, so that thread is asked to stop at its next contact and
// removes them as it unwinds; the process has ended before the grace is over. A run that
// waits for input meanwhile is ended here, removing what can be removed.
BOOL WINAPI onConsoleEvent(DWORD) {
    interruptAsked = true;
    Sleep(kGraceMilliseconds);
    forEachRegisteredFile(removeFile);
    ExitProcess(static_cast<UINT>(kInterruptedStatus));
}

}  // namespace

void installInterruptCleanup() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void forgetTemporaryFilesInChild() { forgetEveryTemporaryFile(); }

void stopIfInterrupted() {
    if (interruptAsked) throw Interrupted();
}

}  // namespace varnolet::tools
