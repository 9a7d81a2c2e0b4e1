#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#define SKIP_UNLESS_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "needs root"

namespace test {

// Keeps this process away from the machine's root, proxies and semaphores. Call it first in `main`.
void isolateProcess();

// Sets or unsets an environment variable for a scope.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A fresh folder that goes away with its content and with the library's semaphores that are keyed on it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a test under its own NBTAV_ROOT, with whoever runs the test as the console user.
class ScratchRootTest : public testing::Test {
protected:
    ScratchRootTest();

    const std::string& root() const { return folder_.path(); }

    // The full path of `relative` below the root.
    std::string at(std::string_view relative) const { return root() + "/" + std::string(relative); }

private:
    ScratchFolder folder_;
    ScopedVariable rootVariable_;
    ScopedVariable consoleUserVariable_;
};

}  // namespace test
