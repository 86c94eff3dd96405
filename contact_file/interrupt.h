// SPDX-License-Identifier: MIT
#pragma once
// Removing the temporary files of unfinished new files when the run is interrupted (Ctrl+C,
// SIGTERM; the console's events on Windows). A SIGKILL cannot be caught; what it leaves stays.
#include <exception>
#include <filesystem>

namespace varnolet::tools {

// Makes SIGINT and SIGTERM remove every registered file, then end the process as the signal
// would have; on Windows the console's Ctrl+C, Ctrl+Break and close events. Called once, by
// main().
void installInterruptCleanup();

// Registers a temporary file for removal on an interrupt; returns a slot for forgetting it,
// or -1 when every slot is taken (the file is then only removed the ordinary way).
int registerTemporaryFile(const std::filesystem::path& file);
void forgetTemporaryFile(int slot);

// In a child process made by fork(): the parent's files are not the child's to remove.
void forgetTemporaryFilesInChild();

// Thrown by stopIfInterrupted() once the console asked the run to end (Windows): the files
// being written are closed and removed as the stack unwinds, as Windows removes no open
// file, and the command ends with kInterruptedStatus.
struct Interrupted : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "interrupted"; }
};
// What Windows' own handling of Ctrl+C ends a process with (STATUS_CONTROL_C_EXIT).
inline constexpr int kInterruptedStatus = static_cast<int>(0xC000013AU);
// Called between two contacts by the commands that write files; never throws on POSIX,
// where the signal handler removes the files itself.
void stopIfInterrupted();

}  // namespace varnolet::tools
