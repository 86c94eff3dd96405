// SPDX-License-Identifier: MIT
#include "contact_file/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace varnolet::tools {
namespace {

// The handler may only touch static memory and calls safe at any moment, so the names live
// in fixed slots, in the form the system's own removal takes; a command has one or two
// temporary files at a time.
#ifdef _WIN32
using NameChar = wchar_t;
#else
using NameChar = char;
#endif
constexpr int kSlots = 8;
constexpr std::size_t kPathChars = 4096;
struct Slot {
    NameChar path[kPathChars];
    volatile std::sig_atomic_t used;
};
Slot slots[kSlots];

void removeRegisteredFiles() {
    for (Slot& slot : slots) {
        if (!slot.used) continue;
#ifdef _WIN32
        DeleteFileW(slot.path);
#else
        unlink(slot.path);
#endif
    }
}

#ifdef _WIN32
std::atomic<bool> interruptAsked{false};

// How long the run gets to end by itself before the handler ends it.
constexpr DWORD kGraceMilliseconds = 3000;

// Ctrl+C, Ctrl+Break, a closed console window, a log-off or shut-down: the handler runs on
// a thread of its own. The files it would remove are still open in the run's thread, and
// Windows removes no open file, so that thread is asked to stop at its next contact and
// removes them as it unwinds; the process has ended before the grace is over. A run that
// waits for input meanwhile is ended here, removing what can be removed.
BOOL WINAPI onConsoleEvent(DWORD) {
    interruptAsked = true;
    Sleep(kGraceMilliseconds);
    removeRegisteredFiles();
    ExitProcess(static_cast<UINT>(kInterruptedStatus));
}
#else
extern "C" void onInterrupt(int signal) {
    removeRegisteredFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

}  // namespace

void installInterruptCleanup() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
#endif
}

int registerTemporaryFile(const std::filesystem::path& file) {
#ifdef _WIN32
    const std::wstring name = file.wstring();
#else
    const std::string name = file.string();
#endif
    if (name.size() >= kPathChars) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        if (slot.used) continue;
        std::memcpy(slot.path, name.c_str(), (name.size() + 1) * sizeof(NameChar));
        // The name must be complete before the handler can see the slot as used.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return i;
    }
    return -1;
}

void forgetTemporaryFile(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].used = 0;
}

void forgetTemporaryFilesInChild() {
    for (Slot& slot : slots) slot.used = 0;
#ifndef _WIN32
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#endif
}

void stopIfInterrupted() {
#ifdef _WIN32
    if (interruptAsked) throw Interrupted();
#endif
}

}  // namespace varnolet::tools
