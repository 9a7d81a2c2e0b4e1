#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

// Making and inspecting files without the library's help. Failures throw.
namespace test {

// Creates the parent folders too.
void writeFile(const std::string& path, std::string_view content, mode_t mode = 0644);
std::string readFile(const std::string& path);

// These look at a link itself, not at its target.
bool exists(const std::string& path);
mode_t modeOf(const std::string& path);
uid_t ownerOf(const std::string& path);

// Everything below a folder by relative path: a file's content, "<folder>", or "-> target" for a link.
using Tree = std::map<std::string, std::string>;
Tree treeOf(const std::string& folder);

// Incompressible bytes, the same for the same seed.
std::string randomBytes(size_t size, unsigned seed = 1);

}  // namespace test
