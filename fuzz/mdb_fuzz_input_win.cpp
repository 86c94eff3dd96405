// SPDX-License-Identifier: MIT
#include <process.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz/mdb_fuzz_input.h"

namespace {

struct InputFile {
    // One per process: replays run side by side.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("varnolet-mdb-fuzz-" + std::to_string(_getpid()) + ".mdb");
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

}  // namespace

std::filesystem::path inputFile() {
    static const InputFile file{};
    return file.path;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream out(inputFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) std::abort();
}
