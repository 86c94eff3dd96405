// SPDX-License-Identifier: MIT
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/mdb_fuzz_input.h"

namespace {

const int inputFd = memfd_create("mdb_fuzz", 0);

}  // namespace

std::filesystem::path inputFile() { return "/proc/self/fd/" + std::to_string(inputFd); }

void writeInput(const std::uint8_t* data, std::size_t size) {
    if (inputFd < 0 || ftruncate(inputFd, 0) != 0 ||
        pwrite(inputFd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
}
