// SPDX-License-Identifier: MIT
// Fuzz target of import-mdb's reader. libmdb reads a file by its name, so each input is written
// to a file (fuzz/mdb_fuzz_input.h).
//
// By default the input goes through the guarded reader that import-mdb uses (a child process
// with limits): nothing libmdb does may crash or hang it, and every value it hands over must
// be UTF-8 text. With VARNOLET_FUZZ_IN_PROCESS=1 the reader runs in this process instead, so
// that the fuzzer sees libmdb's own faults and their coverage.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "access/mdb_import.h"
#include "formats/text_util.h"
#include "fuzz/mdb_fuzz_input.h"

namespace {

class NullBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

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
