#pragma once

#include <source_location>
#include <string>
#include <string_view>

// What the fuzzers share. Each runs under a scratch NBTAV_ROOT, with every log message formatted and dropped.
namespace fuzz {

// Each fuzzer defines this.
void run(std::string_view input);

const std::string& root();

// Writes a file of that name directly in the root, and returns its path.
std::string fileWith(std::string_view content, const std::string& name);

// Ends the process unless the condition holds, which makes the input a finding.
void require(bool condition, std::source_location where = std::source_location::current());

}  // namespace fuzz
