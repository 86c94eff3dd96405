// SPDX-License-Identifier: MIT
// import-csv's reader on any bytes: it may refuse them with a ToolError, but must not crash,
// hang or hand over a value that is not UTF-8. The first byte picks the encoding.
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "tools/csv.h"
#include "tools/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnolet::tools;
    if (size == 0) return 0;
    CsvReadOptions options;
    if (data[0] == 'W') options.encoding = "windows-1252";
    if (data[0] == 'M') options.map.emplace_back("x", "Notes");
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::ostringstream warnings;
    ImportCounts counts;
    try {
        readCsv(
            in, "fuzz.csv", options,
            [](const ContactRow& row) {
                for (const auto& value : row)
                    if (value && !isValidUtf8(*value)) std::abort();
            },
            warnings, counts);
    } catch (const ToolError&) {
    }
    return 0;
}
