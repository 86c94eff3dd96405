// SPDX-License-Identifier: MIT
#pragma once
// The four campaigns. Each runs, prints its part of the table and says whether it found a
// fault; the children are the modes in which the campaigns start this program again.
#include <filesystem>
#include <random>
#include <string>

namespace varnolet::campaign {

// kill -9 of a process saving through the store.
bool runKillCampaign(long rounds, std::mt19937& random);
// The child: saves until it is killed, announcing each save on `fd`.
int runSaver(const std::string& file, unsigned seed, int fd);

// Two processes editing the same rows.
bool runWriterCampaign(long rounds, long operations, std::mt19937& random);
int runWriter(const std::string& file, unsigned seed, long operations, const std::string& log,
              int goFd);

// Bad files, each reported clearly and left unchanged.
bool runBadFileCampaign(const std::filesystem::path& jetFixtures, bool verbose);
int runOpener(const std::string& file, const std::string& openExpect, const std::string& saveExpect,
              const std::string& flags);

// The random-model test of the store tests, run long.
bool runRandomCampaign(const std::string& testProgram, long operations);

}  // namespace varnolet::campaign
