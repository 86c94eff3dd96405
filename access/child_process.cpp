// SPDX-License-Identifier: MIT
// The part of the child process that both systems share: the works known by name, and the
// words for a child that ended at a limit. child_process_posix.cpp forks,
// child_process_win.cpp starts the program again.
#include "access/child_process.h"

#include <string>

#include "access/child_causes.h"

namespace varnolet::tools {
namespace {

const ChildWork*& firstWork() {
    static const ChildWork* first = nullptr;
    return first;
}

}  // namespace

std::string memoryCause(const ChildLimits& limits) {
    return "the limit of " + std::to_string(limits.memoryBytes >> 20U) + " MB of memory";
}

std::string timeCause(const ChildLimits& limits) {
    return "the limit of " + std::to_string(limits.cpuSeconds) + " s of processor time";
}

std::string abortCause(const ChildLimits& limits) {
    if (limits.memoryBytes == 0) return "an abort (a failed check)";
    return "an abort (" + memoryCause(limits) + ", or a failed check)";
}

ChildWork::ChildWork(const char* name, Function function) noexcept
    : name_(name), function_(function), next_(firstWork()) {
    firstWork() = this;
}

const ChildWork* ChildWork::find(const std::string& name) {
    for (const ChildWork* work = firstWork(); work != nullptr; work = work->next_)
        if (name == work->name_) return work;
    return nullptr;
}

}  // namespace varnolet::tools
