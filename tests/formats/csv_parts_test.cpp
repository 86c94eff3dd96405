// SPDX-License-Identifier: MIT
// The parts of the CSV reader, each on its own: the records, the header mapping and the
// assembly of one contact from a record.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "contact/contact_row.h"
#include "formats/csv_header.h"
#include "formats/csv_records.h"
#include "formats/csv_rows.h"

namespace varnolet::tools::csv {
namespace {

struct Field {
    std::string text;
    bool quoted;
    bool operator==(const Field&) const = default;
};

// Every record of `text` with all its fields.
std::vector<std::vector<Field>> recordsOf(const std::string& text) {
    std::stringbuf buffer(text);
    const std::string source = "in.csv";
    RecordReader reader(buffer, source);
    std::vector<std::vector<Field>> records;
    RecordReader::Record record;
    std::vector<Field> fields;
    while (reader.next([](std::size_t) { return true; },
                       [&](std::size_t, std::string& field, bool quoted) {
                           fields.push_back({field, quoted});
                       },
                       record)) {
        EXPECT_EQ(record.fields, fields.size());
        records.push_back(fields);
        fields.clear();
    }
    return records;
}

std::string failureOf(const std::string& text) {
    try {
        (void)recordsOf(text);
    } catch (const ToolError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(CsvRecords, TheSeparatorIsTheOneUsedMostOutsideQuotes) {
    const struct {
        const char* header;
        char separator;
    } cases[] = {
        {"Name,Address,Email", ','},
        {"Name;Address;Email", ';'},
        {"Name\tAddress\tEmail", '\t'},
        {"\"a;b;c\",d", ','},  // quoted semicolons do not count
        {"a;b,c", ','},        // a tie keeps the comma
        {"a;b\tc\td;e", ';'},  // semicolon before tab on a tie
        {"Name", ','},
    };
    for (const auto& c : cases) EXPECT_EQ(separatorOf(c.header), c.separator) << c.header;
    EXPECT_EQ(separatorName('\t'), "tab");
    EXPECT_EQ(separatorName(';'), "';'");
}

TEST(CsvRecords, QuotesLineBreaksAndEmptyFieldsComeBackAsWritten) {
    const auto records = recordsOf("a;\"b;c\";\"say \"\"hi\"\"\"\r\n\"x\r\ny\";;\"\"\n");
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0], (std::vector<Field>{{"a", false}, {"b;c", true}, {"say \"hi\"", true}}));
    EXPECT_EQ(records[1], (std::vector<Field>{{"x\r\ny", true}, {"", false}, {"", true}}));
}

TEST(CsvRecords, FieldsNotWantedAreCountedNotKept) {
    std::stringbuf buffer("h1,h2,h3\nkeep,skipped,\n");
    const std::string source = "in.csv";
    RecordReader reader(buffer, source);
    RecordReader::Record record;
    ASSERT_TRUE(reader.next([](std::size_t) { return true; },
                            [](std::size_t, std::string&, bool) {}, record));
    std::vector<std::string> kept;
    ASSERT_TRUE(reader.next([](std::size_t field) { return field == 0; },
                            [&](std::size_t, std::string& text, bool) { kept.push_back(text); },
                            record));
    EXPECT_EQ(kept, std::vector<std::string>{"keep"});
    EXPECT_EQ(record.fields, 3U);
    EXPECT_EQ(record.skippedValues, 1U);  // the empty third field held nothing
    EXPECT_FALSE(reader.next([](std::size_t) { return true; },
                             [](std::size_t, std::string&, bool) {}, record));
}

TEST(CsvRecords, FaultsNameTheRecordAndTheLineItBeganOn) {
    EXPECT_EQ(failureOf(""), "in.csv is empty; it needs a header row.");
    EXPECT_EQ(failureOf("a,b\n\"multi\nline\",x\"y\n"),
              "in.csv, record 2 (line 2): a quote stands inside an unquoted field.");
    EXPECT_EQ(failureOf("a,b\n1,2\n\"open,3\n"),
              "in.csv, record 3 (line 3): a quoted field is not closed.");
    EXPECT_EQ(failureOf("a\n\"x\"y\n"), "in.csv, record 2 (line 2): text follows a closing quote.");
}

TEST(CsvHeader, KnownHeadersStandForColumnsPartsAndLabels) {
    const auto name = targetOf("name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->kind, Kind::kColumn);
    EXPECT_EQ(name->column, kName);
    const auto caption = targetOf("phone number");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->column, kPhone);

    const auto first = targetOf("first name");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Kind::kNamePart);
    EXPECT_EQ(first->part, kGiven);

    const auto street = targetOf("business street");
    ASSERT_TRUE(street);
    EXPECT_EQ(street->kind, Kind::kAddressPart);
    EXPECT_EQ(street->group, "business");
    EXPECT_EQ(street->part, kStreet);

    const auto phone = targetOf("phone 2 - value");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->kind, Kind::kPhone);
    EXPECT_EQ(phone->group, "phone 2");
    const auto type = targetOf("phone 2 - type");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->kind, Kind::kType);

    const auto fax = targetOf("business fax");
    ASSERT_TRUE(fax);
    EXPECT_EQ(fax->kind, Kind::kLabel);
    EXPECT_EQ(fax->label, "Work fax");

    for (const char* unknown : {"favourite colour", "phone x - value", "address 1 - planet", ""})
        EXPECT_FALSE(targetOf(unknown)) << unknown;
}

TEST(CsvHeader, TheRowIsMappedFieldByFieldWithTheUsersRenames) {
    const HeaderMap::Renames renames = {{"Full", "Name"}, {"Secret", ""}};
    HeaderMap header(renames);
    EXPECT_FALSE(header.add(0, " Full "));
    EXPECT_FALSE(header.add(1, "Unknown"));
    EXPECT_FALSE(header.add(2, "Secret"));
    EXPECT_FALSE(header.add(3, "E-mail"));
    header.resolve();
    ASSERT_EQ(header.fields().size(), 4U);
    EXPECT_EQ(header.fields()[0].field, 0U);
    EXPECT_EQ(header.fields()[0].target.column, kName);
    // A header none of the tables knows keeps its values in Notes, under its own name.
    EXPECT_EQ(header.fields()[1].target.kind, Kind::kOwnLabel);
    EXPECT_EQ(header.fields()[1].target.label, "Unknown");
    EXPECT_EQ(header.fields()[2].target.kind, Kind::kLeaveOut);
    EXPECT_EQ(header.fields()[3].field, 3U);
    EXPECT_EQ(header.fields()[3].target.column, kEmail);
    EXPECT_FALSE(header.writesEmptyDates());

    std::ostringstream warnings;
    header.check("in.csv", ',', 4, warnings);
    EXPECT_NE(warnings.str().find("no column for Address, Birthday, JoiningDate, Mobile, "
                                  "Phone_Number, Notes"),
              std::string::npos)
        << warnings.str();
    EXPECT_NE(warnings.str().find("the column(s) Unknown have no column of their own"),
              std::string::npos)
        << warnings.str();
}

TEST(CsvHeader, AColumnNamedTwiceARenameNotFoundAndARowOfNothingAreRefused) {
    HeaderMap twice({});
    EXPECT_FALSE(twice.add(0, "Name"));
    EXPECT_EQ(twice.add(1, "NAME"), "the header names the column NAME twice");

    const HeaderMap::Renames renames = {{"Missing", "Name"}};
    HeaderMap absent(renames);
    EXPECT_FALSE(absent.add(0, "Name"));
    absent.resolve();
    std::ostringstream warnings;
    EXPECT_THROW(absent.check("in.csv", ',', 1, warnings), ToolError);

    HeaderMap nothing({});
    EXPECT_FALSE(nothing.add(0, "Colour"));
    nothing.resolve();
    try {
        nothing.check("in.csv", ';', 1, warnings);
        ADD_FAILURE() << "a row without contact columns was taken";
    } catch (const ToolError& error) {
        EXPECT_NE(std::string(error.what()).find("separator ';', 1 column, 0 matched"),
                  std::string::npos)
            << error.what();
    }
}

// Assembles one record whose fields are `values`, under `headers`.
ContactRow assembled(const std::vector<std::string>& headers,
                     const std::vector<std::optional<std::string>>& values, ImportCounts& counts) {
    HeaderMap header({});
    for (std::size_t i = 0; i < headers.size(); ++i) EXPECT_FALSE(header.add(i, headers[i]));
    header.resolve();
    RowAssembler row(header, counts);
    row.clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!row.wants(i)) continue;
        std::string text = values[i].value_or("");
        row.take(text, values[i].has_value());
    }
    return row.assemble();
}

TEST(CsvRows, PartsOfNamesAddressesAndTypedPhonesBecomeOneContact) {
    ImportCounts counts;
    const ContactRow row = assembled(
        {"First Name", "Last Name", "Home Street", "Home City", "Phone 1 - Type", "Phone 1 - Value",
         "Phone 2 - Type", "Phone 2 - Value", "Company", "Colour"},
        {"Ann", "Smith", "1 Mill Lane", "Linton", "Mobile", "+44 7700 900001 ::: +44 7700 900002",
         "Work Fax", "+44 20 7946 0999", "Example Ltd", "blue"},
        counts);
    EXPECT_EQ(row[kName], "Ann Smith");
    EXPECT_EQ(row[kAddress], "1 Mill Lane\nLinton");
    EXPECT_EQ(row[kMobile], "+44 7700 900001");
    EXPECT_EQ(row[kPhone], std::nullopt);
    EXPECT_EQ(row[kNotes],
              "Colour: blue\nMobile: +44 7700 900002\nWork fax: +44 20 7946 0999\n"
              "Organisation: Example Ltd");
    EXPECT_EQ(counts.movedToNotes, 4);
}

TEST(CsvRows, AnUnquotedEmptyFieldIsNullAndOutlooksUnknownBirthdayIsNone) {
    ImportCounts counts;
    const ContactRow plain =
        assembled({"Name", "Address", "Birthday"}, {"Ann", std::nullopt, "0/0/00"}, counts);
    EXPECT_EQ(plain[kAddress], std::nullopt);
    EXPECT_EQ(plain[kBirthday], "0/0/00");  // a text someone stored, outside Outlook's files
    const ContactRow outlook = assembled({"First Name", "Birthday"}, {"Ann", "0/0/00"}, counts);
    EXPECT_EQ(outlook[kName], "Ann");
    EXPECT_EQ(outlook[kBirthday], std::nullopt);
}

}  // namespace
}  // namespace varnolet::tools::csv
