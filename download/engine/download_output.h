#pragma once

#include <optional>
#include <string>

#include "download/engine/download_plan.h"
#include "download/engine/engine_preferences.h"
#include "download/engine/file_access.h"
#include "download/engine/kemd_file_manager.h"

namespace dav {

// A download's files: NAME.kemdownload, which is renamed to NAME when it is complete, and its resume file
// NAME.kemdownload.kemd. Operations that can fail answer the error, or nothing.
class DownloadOutput {
public:
    // Opens the files of an earlier run if they are of the same download, and else makes new ones.
    std::optional<DLEErrorStruct> prepare(const EnginePreferences& preferences, const DownloadPlan& plan,
                                          const std::string& eTag);

    bool isResumed() const { return resumed_; }
    const FileHandler& file() const { return file_; }

    // How many of a segment's first bytes are on disk. A full count also vouches for the segment's check.
    uint32_t segmentProgress(const Segment& segment) const;
    void setSegmentProgress(const Segment& segment, uint32_t count);

    // Leaves the files for a later run, if it can resume from them.
    void close();

    // Deletes the resume file and gives the output its final name. A file of that name fails it with
    // TargetExists, unless the preferences replace it.
    std::optional<DLEErrorStruct> renameOutputFile();

    // Deletes both files, and the folder if it was made for them and is empty.
    void cleanUpOutput();

private:
    bool openForResume(const DownloadPlan& plan, const std::string& eTag);
    std::optional<DLEErrorStruct> createAfresh(uint64_t length);
    void createResumeFile(const DownloadPlan& plan, const std::string& eTag);
    bool deleteKEMDFile(int& code);

    std::string temporaryPath() const { return finalPath_ + ".kemdownload"; }
    std::string resumeFilePath() const { return temporaryPath() + ".kemd"; }

    std::string directory_;
    std::string finalPath_;
    bool replacesFinalFile_ = false;
    bool directoryCreated_ = false;
    bool resumed_ = false;
    FileHandler file_;
    KEMDFileManager resumeFile_;
};

}  // namespace dav
