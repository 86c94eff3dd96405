// SPDX-License-Identifier: MIT
// libmdb's Windows DLL reads the text of Access files as it does on Linux, non-ASCII
// characters included: Jet 4 text (plain and compressed UCS-2) goes through its iconv.
// libmdb runs in this test's own process; the files are good ones.
#include <glib.h>
#include <mdbtools.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

// The text of one column in every row of a table, in the file's order.
std::vector<std::string> columnOf(const std::string& file, const char* table, const char* column) {
    const std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!mdb) {
        ADD_FAILURE() << "libmdb cannot open " << file;
        return {};
    }
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE)) {
        ADD_FAILURE() << "no catalogue in " << file;
        return {};
    }
    std::string tableName = table;
    const std::unique_ptr<MdbTableDef, TableFreer> def(
        mdb_read_table_by_name(mdb.get(), tableName.data(), MDB_TABLE));
    if (!def || !mdb_read_columns(def.get())) {
        ADD_FAILURE() << "no table " << table << " in " << file;
        return {};
    }
    std::string columnName = column;
    std::string value(MDB_BIND_SIZE, '\0');
    int length = 0;
    if (mdb_bind_column_by_name(def.get(), columnName.data(), value.data(), &length) < 1) {
        ADD_FAILURE() << "no column " << column << " in " << table;
        return {};
    }
    std::vector<std::string> values;
    mdb_rewind_table(def.get());
    while (mdb_fetch_row(def.get())) values.emplace_back(value.data(), length);
    return values;
}

const std::string kFixtures = JET_FIXTURES;

TEST(LibmdbText, ReadsNonAsciiTextOfAJet4File) {
    const auto notes = columnOf(kFixtures + "/varnolet-table1-text5.mdb", "Table1", "Notes");
    ASSERT_EQ(notes.size(), 5U);
    EXPECT_EQ(notes[0], "Note for 1");
    EXPECT_EQ(notes[4], "Note for 5 Grüße ☺");
}

TEST(LibmdbText, ReadsCompressedAndPlainUnicodeText) {
    const auto texts = columnOf(kFixtures + "/jet4-a2003-unicodecomp.mdb", "Table", "Unicode");
    ASSERT_EQ(texts.size(), 8U);
    // The Greek letters with accents are the precomposed ones with oxia (U+1F79, U+1F7B);
    // the sixth value holds control characters.
    const char* const expected[] = {"only ascii chars",
                                    "ääkkösiä",
                                    "Мир",
                                    "\xCF\xB0\xCE\xB1\xE1\xBD\xB6 \xCF\x84\xE1\xBD\xB9\xCF\x84' "
                                    "\xE1\xBC\x90\xCE\xB3\xE1\xBD\xBC "
                                    "\xCE\x9A\xE1\xBD\xBB\xCF\xB0\xCE\xBB\xCF\x89\xCF\x80\xCE\xB1",
                                    "漢字仮名交じり文",
                                    "3L9\x1D"
                                    "52\x02_AB(¥\x05!!V",
                                    "ümlaut"};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(texts[i], expected[i]);
}

// Jet 3 text is in the file's code page (here 1252), through the same iconv.
TEST(LibmdbText, ReadsTheTextOfAJet3File) {
    EXPECT_EQ(columnOf(kFixtures + "/jet3-a97-deltest.mdb", "Table", "a"),
              (std::vector<std::string>{"z", "v"}));
}

}  // namespace
