// SPDX-License-Identifier: MIT
// Fuzz target of import-mdb's reader. libmdb reads a file by its name, so each input is written
// to a file in memory that is named through /proc/self/fd (Linux): nothing is left behind when
// a run ends in a crash. The Windows replay writes a temporary file instead.
//
// By default the input goes through the guarded reader that import-mdb uses (a child process
// with limits): nothing libmdb does may crash or hang it, and every value it hands over must
// be UTF-8 text. With VARNOLET_FUZZ_IN_PROCESS=1 the reader runs in this process instead, so
// that the fuzzer sees libmdb's own faults and their coverage.
#ifdef _WIN32
#include <process.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "access/mdb_import.h"
#include "formats/text_util.h"

namespace {

class NullBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

#ifdef _WIN32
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

std::filesystem::path inputFile() {
    static const InputFile file{};
    return file.path;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream out(inputFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) std::abort();
}
#else
const int inputFd = memfd_create("mdb_fuzz", 0);

std::filesystem::path inputFile() { return "/proc/self/fd/" + std::to_string(inputFd); }

void writeInput(const std::uint8_t* data, std::size_t size) {
    if (inputFd < 0 || ftruncate(inputFd, 0) != 0 ||
        pwrite(inputFd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeInput(data, size);
    static const bool inProcess = [] {
        const char* mode = std::getenv("VARNOLET_FUZZ_IN_PROCESS");
        return mode != nullptr && std::string(mode) == "1";
    }();
    NullBuffer discard;
    std::ostream warnings(&discard);
    const auto check = [](const varnolet::tools::ContactRow& row) {
        for (const auto& value : row)
            if (value && !varnolet::tools::isValidUtf8(*value)) std::abort();
    };
    try {
        if (inProcess)
            varnolet::tools::readAccessTable1InProcess(inputFile(), check, warnings);
        else
            varnolet::tools::readAccessTable1(inputFile(), check, warnings);
    } catch (const varnolet::tools::ToolError&) {
        // A refusal with a message is the right end for a damaged file.
    }
    return 0;
}
