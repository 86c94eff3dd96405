// SPDX-License-Identifier: MIT
#include "tools/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace varnolet::tools {
namespace {

// The signal handler may only touch static memory and async-signal-safe calls, so the names
// live in fixed slots; a command has one or two temporary files at a time.
constexpr int kSlots = 8;
constexpr std::size_t kPathBytes = 4096;
struct Slot {
    char path[kPathBytes];
    volatile std::sig_atomic_t used;
};
Slot slots[kSlots];

void removeFile(const char* path) {
#ifdef _WIN32
    _unlink(path);
#else
    unlink(path);
#endif
}

extern "C" void onInterrupt(int signal) {
    for (Slot& slot : slots)
        if (slot.used) removeFile(slot.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void installInterruptCleanup() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

int registerTemporaryFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    if (name.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        if (slot.used) continue;
        std::memcpy(slot.path, name.c_str(), name.size() + 1);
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
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace varnolet::tools
