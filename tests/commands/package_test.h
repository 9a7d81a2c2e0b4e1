#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "commands/entry_points.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_root.h"

namespace test {

// A scratch root, with the commands' log captured.
class CommandTest : public ScratchRootTest {
protected:
    CommandTest();
    ~CommandTest() override;

    LogCapture log_;
};

// Drives one package through the command engine the way the installer does. Its payload lies in
// ROOT/extract/pkg and its install folder is ROOT/Applications/Product.
class PackageTest : public CommandTest {
protected:
    PackageTest();

    // Adds an entry to the extracted archive; a name that ends in "/" is a folder.
    void stage(const std::string& name, const std::string& content = "", mode_t mode = 0644);

    // `body` is the content of the Package element.
    NB::CommandResult generate(const std::string& body);

    // Generates and executes, up to the first failure.
    NB::CommandResult install(const std::string& body);

    // Replays the file list and the reverse elements of everything installed so far.
    void uninstall();

    std::vector<std::string> commandNames() const;
    std::vector<std::string> listedFiles() const;

    std::string installed(const std::string& name = "") const;

    NBProperty bag_;
    NB::FileList files_;
    AssetCommandMetaData metaData_{.extractedFiles = &files_};
    NB::CommandList commands_;

private:
    std::string reverseElements_;
};

class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& folder) { std::filesystem::current_path(folder); }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
    ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_ = std::filesystem::current_path();
};

// The smallest files that carry a version. A font's revision is a 16.16 fixed-point number.
std::string fontFile(uint32_t revision, uint32_t headOffset = 28);
std::string colorProfileFile(uint16_t year);
std::string scriptFile(const std::string& version);

}  // namespace test
