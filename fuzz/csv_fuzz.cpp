// SPDX-License-Identifier: MIT
// import-csv's reader on any bytes: it may refuse them with a ToolError, but must not crash,
// hang or hand over a value that is not UTF-8. The first byte picks the encoding, a --map or
// a small limit of one value. Every
// contact it takes must come back the same through export-csv and import-csv, and through
// export-vcard and import-vcard.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "formats/csv.h"
#include "formats/text_util.h"
#include "formats/vcard.h"

namespace {

using namespace varnolet::tools;

std::vector<ContactRow> collected(const std::string& bytes, const CsvReadOptions& options,
                                  bool vcard) {
    std::istringstream in(bytes);
    std::ostringstream warnings;
    ImportCounts counts;
    std::vector<ContactRow> rows;
    const auto visit = [&](const ContactRow& row) {
        for (const auto& value : row)
            if (value && !isValidUtf8(*value)) std::abort();
        rows.push_back(row);
    };
    if (vcard)
        readVcards(in, "fuzz.vcf", VcardReadOptions{}, visit, warnings, counts);
    else
        readCsv(in, "fuzz.csv", options, visit, warnings, counts);
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    CsvReadOptions options;
    if (data[0] == 'W') options.encoding = "windows-1252";
    if (data[0] == 'M') options.map.emplace_back("x", "Notes");
    if (data[0] == 'L') options.map.emplace_back("x", "Notes:Room");
    if (data[0] == 'S') options.valueLimit = 64;
    std::vector<ContactRow> rows;
    try {
        rows = collected(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), options,
                         false);
    } catch (const ToolError&) {
        return 0;
    }
    // A ToolError from here on is a fault as well: our own files must read back.
    std::ostringstream csv;
    CsvWriter csvWriter(csv);
    for (const ContactRow& row : rows) csvWriter.write(row);
    if (collected(csv.str(), CsvReadOptions{}, false) != rows) std::abort();
    std::ostringstream vcf;
    VcardWriter vcardWriter(vcf);
    for (const ContactRow& row : rows) vcardWriter.write(row);
    if (collected(vcf.str(), CsvReadOptions{}, true) != rows) std::abort();
    return 0;
}
