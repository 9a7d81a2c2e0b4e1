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

// One run of an UnzipHandler into one open folder. Every item is made relative to that folder's descriptor,
// one name at a time and never through a link, so what another user renames into the folder's path, or into
// the paths above it, changes nothing here.
class UnzipHandler::Extraction {
public:
    // `destination` stays open for the run; `shownAs` names it in the log and in the events.
    Extraction(UnzipHandler& handler, int destination, std::string shownAs, bool dropFolders,
               unsigned long mode);

    // Closes the folders whose modes would have kept their own entries out.
    ~Extraction();

    bool extractCurrentEntry();

    // Makes the links that the entries have noted, in the order of their paths.
    bool makeLinks();

    // For the attribute files that came before their item. One that never came is made as an empty file, and
    // not sooner than now, so that it cannot take the place of a link or a folder in this run or a later one.
    bool applyEarlyAttributes();

private:
    struct Entry {
        std::string name;  // also the path below the destination
        std::string outputPath;
        mode_t mode = 0;  // 0: leave the permissions alone
        uint64_t size = 0;
        bool isFolder = false;
    };

    // How far an entry's data came.
    enum class DataRead { Unopened, Incomplete, Complete };

    enum class Missing { Make, Fail };

    struct Link {
        std::string target;
        std::string entryName;
    };

    bool noteLink(const Entry& entry);
    bool makeLink(int folder, const std::string& path, const Link& link);
    bool takesNoLinksPlace(const std::string& entryName, bool isFolder);
    bool extractAttributeFile(Entry entry);
    bool holdEarlyAttributes(const Entry& entry, const std::string& dataFile, std::string bytes);
    bool applyAttributes(const std::string& path, std::string_view bytes);
    bool extractOrdinary(const Entry& entry);
    bool writeFile(const Entry& entry, platform::UniqueFd file);
    DataRead readData(const Entry& entry, const std::function<bool(std::string_view chunk)>& consume);
    DataRead unopened(const Entry& entry) const;

    // The folder at `path` below the destination, or -1. It stays open until the next call.
    int folderAt(std::string_view path, Missing missing = Missing::Make);
    platform::UniqueFd enterFolder(int parent, const std::string& name, Missing missing);
    int folderHolding(std::string_view path) { return folderAt(path.substr(0, path.rfind('/') + 1)); }
    platform::UniqueFd openForWriting(const Entry& entry);
    bool setFolderMode(const Entry& entry, int folder);
    std::string pathFor(std::string_view name) const;
    ZLibCallbackAction report(ZLibCBData event) const;
    ZLibCallbackAction report(ZLibEvent event, const Entry& entry) const;

    UnzipHandler& handler_;
    const IXELUtils::LogHook& log_;
    int destination_;
    std::string shownAs_;  // without a trailing "/"
    bool dropFolders_;
    unsigned long mode_;
    std::vector<char> buffer_;

    // Entries come folder by folder, so the last one reached is kept.
    std::string openFolderPath_;
    platform::UniqueFd openFolder_;

    std::unordered_set<std::string> written_;             // the files of this run
    std::map<std::string, std::string> earlyAttributes_;  // by the path of their item
    uint64_t earlyAttributeBytes_ = 0;
    std::map<std::string, Link> links_;
    std::map<std::string, mode_t, std::greater<>> closedFolders_;  // children first
};
