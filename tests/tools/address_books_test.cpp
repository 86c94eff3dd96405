// SPDX-License-Identifier: MIT
// import-csv on the files that other address books write: Outlook's and Thunderbird's headers in
// their languages, their dates, the columns no table knows, --map to a label of Notes, and the
// encoding of a file that names none.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace varnolet::testing {
namespace {

class AddressBookCsvTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

    ToolRun import(const std::string& csv, const std::vector<std::string>& options = {}) {
        std::filesystem::remove(file("out.mdb"));
        writeFile(file("in.csv"), csv);
        std::vector<std::string> arguments = {"import-csv"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"in.csv", "out.mdb"});
        return runTool(arguments, dir.path());
    }
    std::vector<ContactRow> rows() const { return readContactFile(file("out.mdb")); }
};

ContactRow with(std::initializer_list<std::pair<std::size_t, const char*>> values) {
    ContactRow row{};
    for (const auto& [column, value] : values) row[column] = value;
    return row;
}

// One contact per program and language, as each writes its headers; the values are ASCII so that
// the header is what is tested.
TEST_F(AddressBookCsvTest, OutlookAndThunderbirdHeadersAreKnownInTheirLanguages) {
    const ContactRow ann = with({{0, "Ann Lee"},
                                 {1, "1 Mill Lane\nLinton\nAB1 2CD"},
                                 {3, "ann@example.org"},
                                 {5, "07700 900001"},
                                 {6, "01632 960001"},
                                 {7, "Note"}});
    const struct {
        const char* what;
        std::string header;
    } cases[] = {
        {"Outlook, English",
         "First Name,Last Name,E-mail Address,Mobile Phone,Home Phone,Home Street,Home City,"
         "Home Postal Code,Notes"},
        {"Outlook, German",
         "Vorname;Nachname;E-Mail-Adresse;Mobiltelefon;Telefon (privat);Straße privat;Ort privat;"
         "Postleitzahl privat;Notizen"},
        {"Outlook, German, older",
         "Vorname;Nachname;E-Mail-Adresse;Mobiltelefon;Telefon privat;"
         "Straße privat;Ort privat;Postleitzahl privat;Notizen"},
        {"Outlook, French",
         "Prénom;Nom;Adresse de messagerie;Tél. mobile;Téléphone (domicile);Rue (domicile);"
         "Ville (domicile);Code postal (domicile);Notes"},
        {"Outlook, Spanish",
         "Nombre;Apellidos;Dirección de correo electrónico;Teléfono móvil;Particular;"
         "Calle del domicilio;Ciudad de residencia;Código postal de residencia;Notas"},
        {"Outlook, Italian",
         "Nome;Cognome;Indirizzo posta elettronica;Cellulare;Abitazione;Via (ab.);Città (ab.);"
         "CAP (ab.);Notes"},
        {"Outlook, Dutch",
         "Voornaam;Achternaam;E-mailadres;Mobiele telefoon;Telefoon thuis;Huisadres, straat;"
         "Huisadres, plaats;Huisadres, postcode;Notities"},
        {"Thunderbird, English",
         "First Name,Last Name,Primary Email,Mobile Number,Home Phone,Home Address,Home City,"
         "Home ZipCode,Notes"},
        {"Thunderbird, English (United Kingdom)",
         "First Name,Last Name,Primary Email,Mobile Number,Home Phone,Home Address,Home City,"
         "Home Post Code,Notes"},
        {"Thunderbird, German",
         "Vorname,Nachname,Primäre E-Mail-Adresse,Mobil-Tel.-Nr.,Tel. privat,Privat: Adresse,"
         "Privat: Ort,Privat: PLZ,Notizen"},
        {"Thunderbird, French",
         "Prénom,Nom de famille,Adresse électronique principale,Portable,Tél. personnel,"
         "Adresse privée,Ville,Code postal,Notes"},
        {"Thunderbird, Spanish",
         "Nombre,Apellidos,Correo electrónico principal,Número de móvil,Teléfono particular,"
         "Dirección particular,Ciudad,Código postal,Notas"},
        {"Thunderbird, Italian",
         "Nome,Cognome,Email principale,Cellulare,Telefono casa,Indirizzo abitazione,Città,CAP,"
         "Note"},
        {"Thunderbird, Dutch",
         "Voornaam,Achternaam,Eerste e-mailadres,Mobiel nummer,Telefoon thuis,Thuisadres,"
         "Woonplaats,Postcode,Opmerkingen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char separator = c.header.find(';') != std::string::npos ? ';' : ',';
        std::string record =
            "Ann;Lee;ann@example.org;07700 900001;01632 960001;1 Mill Lane;Linton;"
            "AB1 2CD;Note";
        for (char& ch : record)
            if (ch == ';') ch = separator;
        const ToolRun run = import("\xEF\xBB\xBF" + c.header + "\r\n" + record + "\r\n");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(rows(), std::vector<ContactRow>{ann});
        EXPECT_EQ(run.err.find("Notes as labelled lines"), std::string::npos) << run.err;
    }
}

// The birthday as each program writes it: the file's language says which part is the day.
TEST_F(AddressBookCsvTest, DatesBecomeIsoDatesWhereTheFilesLanguageSaysWhichPartIsTheDay) {
    const struct {
        const char* header;
        const char* birthday;
        std::optional<std::string> stored;
    } cases[] = {
        {"Vorname;Nachname;Geburtstag", "1.3.1970", "1970-03-01"},
        {"Vorname;Nachname;Geburtstag", "01.03.1970", "1970-03-01"},
        {"Vorname;Nachname;Geburtstag", "0.0.00", std::nullopt},
        {"Vorname;Nachname;Geburtstag", "31.2.1970", "31.2.1970"},
        {"Vorname;Nachname;Geburtstag", "1.3.70", "1.3.70"},
        {"Prénom;Nom;Anniversaire", "15/10/1953", "1953-10-15"},
        {"Nombre;Apellidos;Cumpleaños", "15/10/1953", "1953-10-15"},
        {"Nome;Cognome;Compleanno", "15/10/1953", "1953-10-15"},
        {"Voornaam;Achternaam;Verjaardag", "15-10-1953", "1953-10-15"},
        {"Voornaam;Achternaam;Verjaardag", "0-0-00", std::nullopt},
        {"First Name,Last Name,Birthday", "5/17/1975", "5/17/1975"},
        {"First Name,Last Name,Birthday", "0/0/00", std::nullopt},
        // Not Outlook's headers: a text someone stored comes back as it went out.
        {"Name,Birthday", "0/0/00", "0/0/00"},
        {"Name;Birthday", "1.3.1970", "1.3.1970"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + c.birthday);
        const std::string header = c.header;
        const char separator = header.find(';') != std::string::npos ? ';' : ',';
        const bool named = header.starts_with("Name");
        std::string record = named
                                 ? std::string("Ann Lee") + separator + c.birthday
                                 : std::string("Ann") + separator + "Lee" + separator + c.birthday;
        const ToolRun run = import(header + "\r\n" + record + "\r\n");
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(rows().size(), 1U);
        EXPECT_EQ(rows()[0][0], "Ann Lee");
        EXPECT_EQ(rows()[0][2], c.stored);
    }
}

TEST_F(AddressBookCsvTest, ThunderbirdsBirthPartsBecomeOneDateAndPartsThatAreNoDateAreKept) {
    const struct {
        const char* year;
        const char* month;
        const char* day;
        std::optional<std::string> birthday;
        std::optional<std::string> notes;
    } cases[] = {
        {"1988", "9", "23", "1988-09-23", std::nullopt},
        {"1988", "09", "03", "1988-09-03", std::nullopt},
        {"", "3", "15", "--03-15", std::nullopt},
        {"", "2", "29", "--02-29", std::nullopt},
        {"1975", "", "", "1975", std::nullopt},
        {"", "", "", std::nullopt, std::nullopt},
        {"1988", "2", "30", std::nullopt, "Birth Year: 1988\nBirth Month: 2\nBirth Day: 30"},
        {"", "13", "1", std::nullopt, "Birth Month: 13\nBirth Day: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.year) + "/" + c.month + "/" + c.day);
        const ToolRun run =
            import(std::string("First Name,Last Name,Primary Email,Birth Year,Birth Month,Birth "
                               "Day\r\nAnn,Lee,ann@example.org,") +
                   c.year + "," + c.month + "," + c.day + "\r\n");
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(rows().size(), 1U);
        EXPECT_EQ(rows()[0][2], c.birthday);
        EXPECT_EQ(rows()[0][7], c.notes);
    }
}

TEST_F(AddressBookCsvTest, AColumnNoTableKnowsGoesIntoNotesAsLabelledLines) {
    const ToolRun run = import(
        "Name,Phone,Telephone,Tel,Telefon,Fax Nummer,Email\r\n"
        "Ann,01632 960001,01632 960002,01632 960003,01632 960004,\"two\nlines\",a@example.org\r\n"
        "Bo,,,,,,\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rows(), (std::vector<ContactRow>{with({{0, "Ann"},
                                                     {3, "a@example.org"},
                                                     {6, "01632 960001"},
                                                     {7,
                                                      "Telefon: 01632 960004\n"
                                                      "Fax Nummer: two\n  lines\n"
                                                      "Phone: 01632 960002\n"
                                                      "Phone: 01632 960003"}}),
                                               with({{0, "Bo"}})}));
    EXPECT_NE(run.err.find("warning: in.csv: the column(s) Telefon, Fax Nummer have no column of "
                           "their own; their values go into Notes as labelled lines."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("4 values moved into Notes, 0 values left out"), std::string::npos)
        << run.out;
}

TEST_F(AddressBookCsvTest, MapTakesALabelOfNotesAsItsTarget) {
    const ToolRun run =
        import("Name;Telefon privat;Zimmer;Handy\r\nAnn;030 1234567;12;0170 1234567\r\n",
               {"--map", "Telefon privat=Notes:Home phone", "--map", "zimmer=notes:Room", "--map",
                "Handy=Mobile"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rows(),
              (std::vector<ContactRow>{with(
                  {{0, "Ann"}, {5, "0170 1234567"}, {7, "Room: 12\nHome phone: 030 1234567"}})}));
    EXPECT_EQ(run.err.find("labelled lines"), std::string::npos) << run.err;

    // A label is one line of text: it cannot be empty or hold the colon that ends it.
    for (const char* map : {"Zimmer=Notes:", "Zimmer=Notes: ", "Zimmer=Notes:Room: 1"}) {
        const ToolRun refused = import("Name;Zimmer\r\nAnn;12\r\n", {"--map", map});
        EXPECT_EQ(refused.status, 2) << map;
        EXPECT_NE(refused.err.find("Notes:LABEL"), std::string::npos) << refused.err;
    }
}

// Excel and Outlook on Windows write their code page without saying so.
TEST_F(AddressBookCsvTest, AFileThatIsNotUtf8AndNamesNoEncodingIsReadAsWindows1252) {
    const std::string csv = "Name;Email\r\nZo\xEB M\xFCller;zoe@example.org\r\n\x80 50;\r\n";
    const ToolRun run = import(csv);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rows(), (std::vector<ContactRow>{with({{0, "Zoë Müller"}, {3, "zoe@example.org"}}),
                                               with({{0, "€ 50"}})}));
    EXPECT_NE(run.err.find("warning: in.csv is not valid UTF-8: read as Windows-1252; name its "
                           "encoding with --encoding if it is another"),
              std::string::npos)
        << run.err;

    // Named, it is read without a warning.
    const ToolRun named = import(csv, {"--encoding", "windows-1252"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err.find("Windows-1252"), std::string::npos) << named.err;

    // UTF-8 stays UTF-8, and a byte order mark says UTF-8 even where a byte is not.
    EXPECT_EQ(import("Name\r\nZoë\r\n").status, 0);
    EXPECT_EQ(rows(), std::vector<ContactRow>{with({{0, "Zoë"}})});
    const ToolRun marked = import("\xEF\xBB\xBFName\r\nZo\xEB\r\n");
    EXPECT_EQ(marked.status, 1);
    EXPECT_NE(marked.err.find("not valid UTF-8"), std::string::npos) << marked.err;

    // 0x81 has no character in Windows-1252 either.
    const ToolRun neither = import("Name\r\nZo\xEB\x81\r\n");
    EXPECT_EQ(neither.status, 1);
    EXPECT_NE(neither.err.find("is neither UTF-8 nor Windows-1252"), std::string::npos)
        << neither.err;
    EXPECT_NE(neither.err.find("--encoding"), std::string::npos) << neither.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.mdb")));
}

TEST_F(AddressBookCsvTest, ANulByteInAValueIsRefusedWithItsPlace) {
    for (const std::string& csv : {std::string("Name,Email\r\nAnn,a\0b\r\n", 22),
                                   std::string("Name,Em\0ail\r\nAnn,a\r\n", 20)}) {
        const ToolRun run = import(csv);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("holds a NUL byte"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.mdb")));
    }
    // UTF-16's NUL character as well.
    const ToolRun run = import(std::string("\xFF\xFEN\0a\0m\0e\0\n\0A\0\0\0\n\0", 18));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("record 2 (line 2): it holds a NUL byte"), std::string::npos) << run.err;
}

// A name that the parts say differently from the name column is kept beside it.
TEST_F(AddressBookCsvTest, NamePartsThatDifferFromTheDisplayNameAreKept) {
    const ToolRun run = import(
        "First Name,Last Name,Display Name,Primary Email\r\n"
        "Ann,Lee,Ann Lee,a@example.org\r\n"
        "Robert,Berg,Bob,b@example.org\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rows(),
              (std::vector<ContactRow>{
                  with({{0, "Ann Lee"}, {3, "a@example.org"}}),
                  with({{0, "Bob"}, {3, "b@example.org"}, {7, "Other name: Robert Berg"}})}));
}

}  // namespace
}  // namespace varnolet::testing
