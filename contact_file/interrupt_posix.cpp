// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM remove the registered files, then end the process as the signal would.
#include <unistd.h>

#include <csignal>

#include "contact_file/interrupt.h"
#include "contact_file/interrupt_slots.h"

namespace varnolet::tools {
namespace {

void removeFile(const NameChar* name) { unlink(name); }

extern "C" void onInterrupt(int signal) {
    forEachRegisteredFile(removeFile);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void installInterruptCleanup() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

void forgetTemporaryFilesInChild() {
    forgetEveryTemporaryFile();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// The signal handler removes the files itself.
void stopIfInterrupted() {}

}  // namespace varnolet::tools
