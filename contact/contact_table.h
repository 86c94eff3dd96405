// SPDX-License-Identifier: MIT
#pragma once
// The contact table as the program sees it: the file, the table and its eight columns.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace varnolet {

inline constexpr int kFieldCount = 8;

// Index i is also the index of the bound box txtFields(i) and of its caption lblLabels(i).
inline constexpr std::array<std::string_view, kFieldCount> kColumnNames = {
    "Name", "Address", "Birthday", "Email", "JoiningDate", "Mobile", "Phone_Number", "Notes"};

// The boxes' names as the window shows them, for messages about a column.
inline constexpr std::array<std::string_view, kFieldCount> kFieldCaptions = {
    "Name", "Address", "Birthday", "E-mail", "Joining Date", "Mobile", "Phone Number", "Notes"};

inline constexpr std::string_view kRecordSource = "Table1";

// Appended to the program's directory as it stands, with the system's own separator, so that
// messages name the file as the user's file manager shows it.
inline constexpr std::string_view kDatabaseFileName = "varnolet.mdb";
inline constexpr auto kDatabaseFileSuffixText = [] {
    std::array<char, kDatabaseFileName.size() + 1> text{};
    text[0] = static_cast<char>(std::filesystem::path::preferred_separator);
    for (std::size_t i = 0; i < kDatabaseFileName.size(); ++i) text[i + 1] = kDatabaseFileName[i];
    return text;
}();
inline constexpr std::string_view kDatabaseFileSuffix(kDatabaseFileSuffixText.data(),
                                                      kDatabaseFileSuffixText.size());

}  // namespace varnolet
