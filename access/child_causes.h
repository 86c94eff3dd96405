// SPDX-License-Identifier: MIT
#pragma once
// How the parent words a child that ended at one of its limits; both systems' forms of
// runInChild() use these.
#include <string>

#include "access/child_process.h"

namespace varnolet::tools {

std::string memoryCause(const ChildLimits& limits);
std::string timeCause(const ChildLimits& limits);
std::string abortCause(const ChildLimits& limits);

}  // namespace varnolet::tools
