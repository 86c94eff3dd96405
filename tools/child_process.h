// SPDX-License-Identifier: MIT
#pragma once
// Running a piece of work that may crash, hang or swallow memory (a library reading a damaged
// file) in a child process with limits, and reading what it sends back over a pipe. The one
// operating-system specific part of the tools besides the file calls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace varnolet::tools {

struct ChildLimits {
    std::uint64_t memoryBytes = 0;  // address space; 0 leaves it unlimited
    unsigned cpuSeconds = 0;        // processor time; 0 leaves it unlimited
};

// How the child ended when it did not finish its work.
struct ChildFailure {
    // Why, for a message: "a segmentation fault", "the limit of 60 s of processor time", ...
    std::string cause;
};

// Runs `work` in a child process under `limits`; `work` writes its results to the file
// descriptor it is given and returns the child's exit status. Meanwhile `consume` reads them
// from the descriptor it is given, until end of file. Returns nothing when the child exited
// with status 0; a failure when it was killed or exited otherwise. If `consume` throws, the
// child is killed and the exception passes on.
//
// Windows has no fork(): there the work runs in this process, with no limits, and its output
// is kept in memory before `consume` reads it.
[[nodiscard]] std::optional<ChildFailure> runInChild(const ChildLimits& limits,
                                                     const std::function<int(int fd)>& work,
                                                     const std::function<void(int fd)>& consume);

// In the child: sends its standard output and error to nowhere, for a library that chatters
// on both; the parent's own output stays its own. Does nothing on Windows, where the work
// runs in this process and the streams are the user's.
void silenceStandardOutput();

// Writes all of `size` bytes to `fd`; false with errno set on failure.
bool writeAll(int fd, const void* data, std::size_t size);
// Reads exactly `size` bytes unless end of file comes first; returns how many were read, or
// -1 with errno set on failure.
long long readAll(int fd, void* data, std::size_t size);

}  // namespace varnolet::tools
