#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/handles.h"
#include "util/zip/unzip_handler.h"

// One run of an UnzipHandler into one existing folder.
class UnzipHandler::Extraction {
public:
    Extraction(UnzipHandler& handler, std::string destination, bool dropFolders, unsigned long mode);

    // Closes the folders whose modes would have kept their own entries out.
    ~Extraction();

    bool extractCurrentEntry();

    // Makes the links that the entries have noted, in the order of their paths.
    bool makeLinks();

    // For the attribute files that came before their item. One that never came is made as an empty file, and
    // not sooner than now, so that it cannot take the place of a link or a folder in this run or a later one.
    bool applyEarlyAttributes() const;

private:
    struct Entry {
        std::string name;
        std::string path;
        mode_t mode = 0;  // 0: leave the permissions alone
        uint64_t size = 0;
        bool isFolder = false;
    };

    // How far an entry's data came.
    enum class DataRead { Unopened, Incomplete, Complete };

    struct Link {
        std::string target;
        std::string entryName;
    };

    bool noteLink(const Entry& entry);
    bool extractAttributeFile(Entry entry);
    bool holdEarlyAttributes(const Entry& entry, const std::string& dataFile, std::string bytes);
    bool extractOrdinary(const Entry& entry);
    bool writeFile(const Entry& entry, platform::UniqueFd file);
    DataRead readData(const Entry& entry, const std::function<bool(std::string_view chunk)>& consume);
    DataRead unopened(const Entry& entry) const;

    bool makeFoldersFor(std::string_view path);
    platform::UniqueFd openForWriting(const std::string& path);
    void setFolderMode(const Entry& entry);
    std::string pathFor(std::string_view name) const;
    ZLibCallbackAction report(ZLibCBData event) const;
    ZLibCallbackAction report(ZLibEvent event, const Entry& entry) const;

    UnzipHandler& handler_;
    const IXELUtils::LogHook& log_;
    std::string destination_;  // without a trailing "/"
    bool dropFolders_;
    unsigned long mode_;
    std::vector<char> buffer_;

    std::unordered_set<std::string> realFolders_;
    std::map<std::string, std::string> earlyAttributes_;  // by the path of their item
    uint64_t earlyAttributeBytes_ = 0;
    std::map<std::string, Link> links_;
    std::map<std::string, mode_t, std::greater<>> closedFolders_;  // children first
};
