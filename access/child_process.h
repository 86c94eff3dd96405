// SPDX-License-Identifier: MIT
#pragma once
// Running a piece of work that may crash, hang or swallow memory (a library reading a damaged
// file) in a child process with limits, and reading what it sends back over a pipe.
//
// POSIX forks (child_process_posix.cpp): the child runs the work at once. Windows has no
// fork() (child_process_win.cpp): there the program itself is started again with the work's
// name on its command line, and its main() hands over to the work (runChildWorkIfAsked). So a work
// is a function known by name before main() runs: a namespace-scope ChildWork.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace varnolet::tools {

// A work for a child process: it writes its results to the file descriptor it is given and
// returns the child's exit status. Define one as a constant at namespace scope; its name
// must be unique in the program.
class ChildWork {
  public:
    using Function = int (*)(const std::string& argument, int fd);
    ChildWork(const char* name, Function function) noexcept;
    ChildWork(const ChildWork&) = delete;
    ChildWork& operator=(const ChildWork&) = delete;
    ~ChildWork() = default;

    [[nodiscard]] const char* name() const { return name_; }
    [[nodiscard]] Function function() const { return function_; }
    // The work of that name, or nullptr.
    static const ChildWork* find(const std::string& name);

  private:
    const char* name_;
    Function function_;
    const ChildWork* next_;  // every work, as a list needing no memory before main()
};

struct ChildLimits {
    std::uint64_t memoryBytes = 0;  // POSIX: address space; Windows: committed memory
    unsigned cpuSeconds = 0;        // processor time; 0 leaves it unlimited
};

// How the child ended when it did not finish its work.
struct ChildFailure {
    // Why, for a message: "a memory access fault", "the limit of 60 s of processor time", ...
    std::string cause;
    // False when no child ran at all (no pipe, no process): nothing is known of the work.
    bool started = true;
};

// Runs `work` with `argument` in a child process under `limits`. Meanwhile `consume` reads
// what the work writes from the descriptor it is given, until end of file. Returns nothing
// when the child exited with status 0; a failure when it was killed or exited otherwise. If
// `consume` throws, the child is killed and the exception passes on. The child's standard
// output and error go nowhere: a library's chatter must not mix with the program's output.
[[nodiscard]] std::optional<ChildFailure> runInChild(const ChildLimits& limits,
                                                     const ChildWork& work,
                                                     const std::string& argument,
                                                     const std::function<void(int fd)>& consume);

// The first call in main() of a program that runs works in children. When this process was
// started as such a child (Windows), it does the work and ends the process with the work's
// status; otherwise, and always on POSIX, it returns at once.
void runChildWorkIfAsked();

}  // namespace varnolet::tools
