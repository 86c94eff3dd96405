// SPDX-License-Identifier: MIT
#include "tools/demo.h"

#include <array>
#include <string_view>

namespace varnolet::tools {
namespace {

using std::string_view;

constexpr std::array<string_view, 24> kFirstNames = {
    "Anna",  "Ben",    "Clara", "David", "Elif",  "Farid",   "Greta", "Hugo",
    "Ines",  "Jürgen", "Kofi",  "Lena",  "Malte", "Nora",    "Oskar", "Priya",
    "Quinn", "Rosa",   "Søren", "Tomás", "Ulla",  "Valérie", "Wen",   "Zoë"};
// The e-mail address's spelling of each first name, in the same order.
constexpr std::array<string_view, 24> kFirstNamesAscii = {
    "anna",  "ben",     "clara",  "david", "elif",  "farid",   "greta", "hugo",
    "ines",  "juergen", "kofi",   "lena",  "malte", "nora",    "oskar", "priya",
    "quinn", "rosa",    "soeren", "tomas", "ulla",  "valerie", "wen",   "zoe"};
constexpr std::array<string_view, 20> kLastNames = {
    "Adler",    "Brandt",  "Castillo", "Dubois",   "Eriksen",   "Fischer", "García",
    "Hoffmann", "Ivanova", "Jansen",   "Kowalski", "Lindqvist", "Müller",  "Nakamura",
    "O'Brien",  "Petrov",  "Rossi",    "Schuster", "Weiß",      "Yilmaz"};
constexpr std::array<string_view, 20> kLastNamesAscii = {
    "adler",    "brandt",  "castillo", "dubois",   "eriksen",   "fischer", "garcia",
    "hoffmann", "ivanova", "jansen",   "kowalski", "lindqvist", "mueller", "nakamura",
    "obrien",   "petrov",  "rossi",    "schuster", "weiss",     "yilmaz"};
constexpr std::array<string_view, 12> kStreets = {
    "Lindenstraße", "Elm Street", "Rue des Fleurs", "Market Square", "Harbour Road", "Birkenweg",
    "Mill Lane",    "Via Roma",   "Oak Avenue",     "Am Bachufer",   "Station Road", "Kirchplatz"};
constexpr std::array<string_view, 10> kTowns = {
    "12345 Musterstadt", "Springfield", "Lyon",    "Ørestad", "Bristol BS1 4XX",
    "Göttingen",         "Riverton",    "Bologna", "Linton",  "Kleinbach"};
constexpr std::array<string_view, 3> kDomains = {"example.org", "example.com", "example.net"};
constexpr std::array<string_view, 10> kNotes = {
    "Met at the book club.",
    "Prefers e-mail to phone calls.",
    "Allergic to peanuts; remember at the summer party.",
    "Call back about the garden furniture.\nEvenings only.",
    "Speaks German and French.",
    "Birthday gift ideas:\n- a good novel\n- Brötchen from the corner bakery",
    "Owes me \"The Hobbit\", lent in spring.",
    "Neighbour, 3rd floor, left.",
    "Grüße an die Familie!",
    "Volunteers at the animal shelter, Saturdays 10–14 h."};

// splitmix64: a good mix of the index, so neighbouring contacts differ.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31U);
}

class Draw {
  public:
    explicit Draw(std::uint64_t index) : state_(mix(index)) {}
    std::uint64_t below(std::uint64_t bound) {
        state_ = mix(state_);
        return state_ % bound;
    }
    template <typename Array>
    std::size_t pick(const Array& items) {
        return static_cast<std::size_t>(below(items.size()));
    }

  private:
    std::uint64_t state_;
};

void appendNumber(std::string& out, std::uint64_t value, int width) {
    std::array<char, 20> digits{};
    int n = 0;
    do {
        digits[static_cast<std::size_t>(n++)] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || n < width);
    while (n > 0) out += digits[static_cast<std::size_t>(--n)];
}

std::string isoDate(std::uint64_t year, std::uint64_t month, std::uint64_t day) {
    std::string text;
    appendNumber(text, year, 4);
    text += '-';
    appendNumber(text, month, 2);
    text += '-';
    appendNumber(text, day, 2);
    return text;
}

}  // namespace

void demoContact(std::uint64_t index, ContactRow& row) {
    Draw draw(index);
    const std::size_t first = draw.pick(kFirstNames);
    const std::size_t last = draw.pick(kLastNames);

    std::string name(kFirstNames[first]);
    name += ' ';
    name += kLastNames[last];
    row[0] = std::move(name);

    std::string address;
    appendNumber(address, 1 + draw.below(180), 1);
    address.insert(0, std::string(kStreets[draw.pick(kStreets)]) + " ");
    // LF, as the window's multi-line boxes give line breaks back.
    address += "\n";
    address += kTowns[draw.pick(kTowns)];
    row[1] = std::move(address);

    // 1 to 28 keeps every month's dates valid without a calendar.
    row[2] = isoDate(1940 + draw.below(66), 1 + draw.below(12), 1 + draw.below(28));

    std::string email(kFirstNamesAscii[first]);
    email += '.';
    email += kLastNamesAscii[last];
    appendNumber(email, index + 1, 1);
    email += '@';
    email += kDomains[draw.pick(kDomains)];
    row[3] = std::move(email);

    row[4] = isoDate(2005 + draw.below(20), 1 + draw.below(12), 1 + draw.below(28));

    // Ofcom keeps 07700 900000-900999 and 01632 960000-960999 free for fiction.
    std::string mobile = "07700 900";
    appendNumber(mobile, draw.below(1000), 3);
    row[5] = std::move(mobile);
    if (draw.below(5) == 0) {
        row[6].reset();
    } else {
        std::string phone = "01632 960";
        appendNumber(phone, draw.below(1000), 3);
        row[6] = std::move(phone);
    }

    const std::uint64_t notes = draw.below(kNotes.size() + 3);
    if (notes < kNotes.size())
        row[7] = std::string(kNotes[static_cast<std::size_t>(notes)]);
    else if (notes == kNotes.size())
        row[7] = std::string();
    else
        row[7].reset();
}

}  // namespace varnolet::tools
