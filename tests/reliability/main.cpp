// SPDX-License-Identifier: MIT
// The reliability campaign: saves through the store while the saving process is killed,
// two processes editing the same contacts, bad files, and the long random-model test. It
// prints a table of figures and ends non-zero when any fault was found.
//
//   reliability_campaign [--rounds N] [--writer-ops N] [--random-ops N] [--seed N]
//                        [--random-test PATH] [--jet-fixtures DIR]
//
// Every child is this program again (fork and exec, never fork alone), so that no SQLite
// connection or lock state is carried across a fork.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/reliability/campaigns.h"
#include "tests/reliability/runner.h"

namespace varnolet::campaign {
namespace {

int runCampaign(int argc, char** argv) {
    long rounds = 40;
    long writerOps = 300;
    long randomOps = 20000;
    unsigned seed = 20261222;
    const fs::path self = selfPath();
    std::string randomTest = (self.parent_path() / "store_tests").string();
    fs::path jetFixtures;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--rounds")
            rounds = std::stol(next());
        else if (option == "--writer-ops")
            writerOps = std::stol(next());
        else if (option == "--random-ops")
            randomOps = std::stol(next());
        else if (option == "--seed")
            seed = static_cast<unsigned>(std::stoul(next()));
        else if (option == "--random-test")
            randomTest = next();
        else if (option == "--jet-fixtures")
            jetFixtures = next();
        else if (option == "--verbose")
            verbose = true;
        else
            throw std::runtime_error("unknown option " + option);
    }
    std::mt19937 random(seed);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while a long run goes on
    const auto started = Clock::now();

    std::printf("Reliability campaign, seed %u\n", seed);
    bool fault = runKillCampaign(rounds, random);
    fault = runWriterCampaign(std::max(1L, rounds / 8), writerOps, random) || fault;
    fault = runBadFileCampaign(jetFixtures, verbose) || fault;
    if (randomOps > 0) fault = runRandomCampaign(randomTest, randomOps) || fault;

    std::printf("\n%s after %.1f s\n", fault ? "FAULTS FOUND" : "no fault found",
                secondsSince(started));
    return fault ? 1 : 0;
}

}  // namespace
}  // namespace varnolet::campaign

int main(int argc, char** argv) {
    using namespace varnolet::campaign;
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "--child-saver" && argc == 5)
            return runSaver(argv[2], static_cast<unsigned>(std::stoul(argv[3])),
                            std::stoi(argv[4]));
        if (mode == "--child-writer" && argc == 7)
            return runWriter(argv[2], static_cast<unsigned>(std::stoul(argv[3])),
                             std::stol(argv[4]), argv[5], std::stoi(argv[6]));
        if (mode == "--child-open" && argc == 6)
            return runOpener(argv[2], argv[3], argv[4], argv[5]);
        return runCampaign(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "reliability_campaign: " << error.what() << "\n";
        return 10;
    }
}
