// Runs the comparisons that the arguments name, or all of them, and prints a table. A missed target shows in
// the table; the exit status tells only of a wrong result.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "bench/comparisons.h"
#include "tests/support/scratch_root.h"

namespace bench {
namespace {

struct Comparison {
    const char* name;
    const char* against;
    Outcome (*run)();
    double mostRatio;
    double mostMiB = std::numeric_limits<double>::infinity();
};

constexpr std::array kComparisons = {
    Comparison{"download", "aria2c -x12, md5sum", fastDownload, 0.6, 100},
    Comparison{"throttled", "aria2c -x6, md5sum", throttledDownload, 1.1},
    Comparison{"install", "dpkg -i", installTree, 0.6},
    Comparison{"headers", "dpkg -i", installAllHeaders, 0.6},
    Comparison{"uninstall", "dpkg -r", uninstallTree, 0.9},
    Comparison{"homeinst", "dpkg -i", installTreeInHome, 1.0},
    Comparison{"homeuninst", "dpkg -r", uninstallTreeInHome, 0.9},
    Comparison{"extract", "unzip", extractArchive, 0.5},
    Comparison{"extractall", "unzip", extractAllHeaders, 0.5},
    Comparison{"files", "a quarter as many", manyFiles, 4.5},
    Comparison{"packages", "sleeping out polls", manyPackages, 0.1},
};

void printHeading() {
    printf("%-10s %8s %8s %9s   %-20s %8s %8s %7s %7s\n", "", "time", "CPU", "peak", "against", "time", "CPU",
           "ratio", "target");
}

void printRow(const Comparison& comparison, const Outcome& outcome) {
    const auto& [ours, reference] = outcome;
    const double ratio = ours.seconds / reference.seconds;
    const char* verdict = ratio > comparison.mostRatio         ? "too slow"
                          : ours.peakMiB >= comparison.mostMiB ? "too much memory"
                                                               : "met";
    printf("%-10s %6.2f s %6.2f s %5.0f MiB   %-20s %6.2f s %6.2f s %7.2f %7.1f  %s\n", comparison.name,
           ours.seconds, ours.cpuSeconds, ours.peakMiB, comparison.against, reference.seconds,
           reference.cpuSeconds, ratio, comparison.mostRatio, verdict);
}

int printUsage() {
    fputs("usage: scripts/bench", stderr);
    for (const Comparison& comparison : kComparisons) {
        fprintf(stderr, " [%s]", comparison.name);
    }
    fputs("\n", stderr);
    return EXIT_FAILURE;
}

int run(const std::vector<std::string_view>& names) {
    std::vector<Comparison> chosen;
    for (const std::string_view name : names) {
        const auto found = std::ranges::find(kComparisons, name, &Comparison::name);
        if (found == kComparisons.end()) return printUsage();
        chosen.push_back(*found);
    }
    if (chosen.empty()) chosen.assign(kComparisons.begin(), kComparisons.end());

    printHeading();
    for (const Comparison& comparison : chosen) {
        printRow(comparison, comparison.run());
    }
    return EXIT_SUCCESS;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) try {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    test::isolateProcess();
    return bench::run({argv + 1, argv + argc});
} catch (const std::exception& error) {
    fprintf(stderr, "%s\n", error.what());
    return EXIT_FAILURE;
}
