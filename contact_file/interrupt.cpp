// SPDX-License-Identifier: MIT
// The slots of the files to remove on an interrupt; interrupt_posix.cpp and interrupt_win.cpp
// install the handlers that remove them.
#include "contact_file/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "contact_file/interrupt_slots.h"

namespace varnolet::tools {
namespace {

// A command has one or two temporary files at a time.
constexpr int kSlots = 8;
constexpr std::size_t kPathChars = 4096;
struct Slot {
    NameChar path[kPathChars];
    volatile std::sig_atomic_t used;
};
Slot slots[kSlots];

}  // namespace

void forEachRegisteredFile(void (*remove)(const NameChar* name)) {
    for (Slot& slot : slots)
        if (slot.used) remove(slot.path);
}

void forgetEveryTemporaryFile() {
    for (Slot& slot : slots) slot.used = 0;
}

int registerTemporaryFile(const std::filesystem::path& file) {
    const std::filesystem::path::string_type& name = file.native();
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

}  // namespace varnolet::tools
