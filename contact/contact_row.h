// SPDX-License-Identifier: MIT
#pragma once
// A contact as the readers, writers and files of the command line hand it over, and the
// failure they report.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "contact/contact_table.h"

namespace varnolet::tools {

// A failure that the command reports and ends with exit status 1.
class ToolError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The eight contact columns in index order; nullopt is NULL.
using ContactRow = std::array<std::optional<std::string>, kFieldCount>;

}  // namespace varnolet::tools
