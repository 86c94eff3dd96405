// SPDX-License-Identifier: MIT
#pragma once
// The file that holds the input of the Access fuzzer, which libmdb reads by its name: a file
// in memory named through /proc/self/fd on Linux (mdb_fuzz_input_posix.cpp), so that nothing
// is left behind when a run ends in a crash; a temporary file on Windows
// (mdb_fuzz_input_win.cpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>

std::filesystem::path inputFile();
// Makes the file hold `data` and nothing else; aborts when it cannot.
void writeInput(const std::uint8_t* data, std::size_t size);
