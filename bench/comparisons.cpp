#include "bench/comparisons.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/nginx.h"
#include "tests/support/other_user.h"
#include "tests/support/validation_data.h"
#include "util/zip/unzip_handler.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace test;

constexpr size_t kMiB = 1 << 20;
constexpr size_t kSegmentSize = 2 * kMiB;

// Where a sample product goes, below a root.
constexpr const char* kInstallFolder = "/Applications/Sample";

void require(bool holds, const std::string& what) {
    if (!holds) throw std::runtime_error("wrong result: " + what);
}

void requireSame(const std::string& expected, const std::string& actual) {
    shell("cmp " + shellWord(expected) + " " + shellWord(actual));
}

// A product on a server.
class Site {
public:
    explicit Site(const SampleProduct& product, const std::string& directives = "")
        : nginx_(folder_.path(), directives),
          place_(product.code + "/" + product.version + "/" + product.platform),
          request_(byVersion(product).with("TuvorPackageServiceURL", serviceUrl())) {
        writeEsdFolder(product, path(""), nginx_.url(place_));
    }

    std::string path(const std::string& file) const { return folder_.path() + "/" + place_ + "/" + file; }
    std::string url(const std::string& file) const { return nginx_.url(place_ + "/" + file); }
    const Request& request() const { return request_; }

    void writeValidationData(const std::string& package) const {
        writeFile(path(package + ".xml"), validationDataOf(path(package + ".zip"), kSegmentSize));
    }

private:
    std::string serviceUrl() const { return fs::path(nginx_.url()).parent_path(); }

    ScratchFolder folder_;
    Nginx nginx_;
    std::string place_;
    Request request_;
};

Outcome download(size_t size, int connections, const std::string& directives) {
    const Site site({.packages = {{.name = "Core", .members = {{"DownloadSize", std::to_string(size)}}}}},
                    directives);
    // A download never looks into the archive.
    const std::string original = site.path("Core.zip");
    shell("head -c " + std::to_string(size) + " /dev/urandom >" + shellWord(original));
    site.writeValidationData("Core");

    const auto ours = [&] {
        const ScratchFolder root;
        const ScratchFolder target;
        Request request = site.request();
        request.product.esdDirectory = target.path();
        const Cost cost = measureWorkflow(root.path(), nbtavDownloadProduct, request);
        requireSame(original, target.path() + "/Core.zip");
        return cost;
    };
    const auto aria2 = [&] {
        const ScratchFolder target;
        const std::string count = std::to_string(connections);
        const Cost cost =
            measureCommand("cd " + shellWord(target.path()) + " && aria2c --no-conf -q -x" + count + " -s" +
                           count + " -k2M " + site.url("Core.zip") + " && md5sum Core.zip");
        requireSame(original, target.path() + "/Core.zip");
        return cost;
    };
    return sideBySide(ours, aria2);
}

// Contents by relative path.
using Files = std::map<std::string, std::string>;

Files filesBelow(const std::string& folder) {
    Files files = treeOf(folder);
    std::erase_if(files, [](const auto& entry) { return entry.second == "<folder>"; });
    return files;
}

// From the end of the alphabet, so that with a limit Boost's thousands only make up the number.
Files headersUpTo(size_t most) {
    std::istringstream names(shell("find /usr/include -type f -printf '%P\\n' | LC_ALL=C sort -r"));
    Files files;
    for (std::string name; files.size() < most && std::getline(names, name);) {
        files[name] = readFile("/usr/include/" + name);
    }
    return files;
}

Files systemHeaders() {
    return headersUpTo(8'000);
}

Files allHeaders() {
    return headersUpTo(SIZE_MAX);
}

Files smallFiles(int count) {
    Files files;
    for (int i = 0; i < count; ++i) {
        files[std::to_string(i / 100) + "/" + std::to_string(i)] = randomBytes(200, i);
    }
    return files;
}

// Puts one tree of files below a root, and takes it away again.
class Installer {
public:
    virtual ~Installer() = default;

    Cost install(const ScratchFolder& root) const {
        const Cost cost = runInstall(root.path());
        require(filesBelow(root.path() + folder()) == files_(), "the installed files differ");
        return cost;
    }

    Cost uninstall(const ScratchFolder& root) const {
        const Cost cost = runUninstall(root.path());
        require(!exists(root.path() + folder()), "the product's folder remains");
        return cost;
    }

protected:
    // The files are made anew at each use: held here, they would count towards the peak of every run.
    explicit Installer(std::function<Files()> files) : files_(std::move(files)) {}

    const std::function<Files()> files_;
    const ScratchFolder media_;

private:
    // Where the product goes, below a root.
    virtual std::string folder() const { return kInstallFolder; }
    virtual Cost runInstall(const std::string& root) const = 0;
    virtual Cost runUninstall(const std::string& root) const = 0;
};

class Library : public Installer {
public:
    explicit Library(std::function<Files()> files) : Installer(std::move(files)) {
        writeEsdFolder({.packages = {{"Core", files_()}}}, media_.path());
    }

private:
    Cost runInstall(const std::string& root) const override {
        Request request = byVersion({});
        request.product.esdDirectory = media_.path();
        return measureWorkflow(root, nbtavInstallProduct, request);
    }

    Cost runUninstall(const std::string& root) const override {
        return measureWorkflow(root, nbtavUnInstallProduct, byVersion({}));
    }
};

// The same into a folder of the console user's home, where the library acts with her rights.
class LibraryInHome : public Installer {
public:
    explicit LibraryInHome(std::function<Files()> files) : Installer(std::move(files)), user_(otherUser()) {
        writeEsdFolder({.packages = {{"Core", files_()}}}, media_.path());
    }

private:
    std::string home() const { return "/Users/" + user_.name; }
    std::string folder() const override { return home() + "/Applications/Sample"; }

    Cost runInstall(const std::string& root) const override {
        const std::string applications = root + home() + "/Applications";
        fs::create_directories(applications);
        for (const std::string& path : {root + home(), applications}) {
            require(chown(path.c_str(), user_.uid, user_.gid) == 0, "her home is hers");
        }
        Request request = byVersion({}).with("installDir", applications);
        request.product.esdDirectory = media_.path();
        const ScopedVariable console("NBTAV_CONSOLE_USER", user_.name);
        return measureWorkflow(root, nbtavInstallProduct, request);
    }

    Cost runUninstall(const std::string& root) const override {
        const ScopedVariable console("NBTAV_CONSOLE_USER", user_.name);
        return measureWorkflow(root, nbtavUnInstallProduct, byVersion({}));
    }

    OtherUser user_;
};

class Dpkg : public Installer {
public:
    explicit Dpkg(std::function<Files()> files) : Installer(std::move(files)) {
        const ScratchFolder tree;
        writeFile(
            tree.path() + "/DEBIAN/control",
            "Package: sample\nVersion: 1.0\nArchitecture: all\nMaintainer: none\nDescription: sample\n");
        for (const auto& [name, content] : files_()) {
            writeFile(tree.path() + kInstallFolder + "/" + name, content);
        }
        shell("dpkg-deb -Zgzip --build " + shellWord(tree.path()) + " " + archive());
    }

private:
    std::string archive() const { return shellWord(media_.path() + "/sample.deb"); }

    static Cost run(const std::string& root, const std::string& action) {
        return measureCommand("dpkg --root=" + shellWord(root) + " --admindir=" + shellWord(root + "/admin") +
                              " --log=/dev/null --force-not-root,bad-path " + action + " 2>&1");
    }

    Cost runInstall(const std::string& root) const override {
        writeFile(root + "/admin/status", "");
        // Without --force-unsafe-io, so that dpkg too has its files on the disk before it records them.
        return run(root, "-i " + archive());
    }

    Cost runUninstall(const std::string& root) const override { return run(root, "-r sample"); }
};

Cost costOfInstall(const Installer& installer) {
    return installer.install(ScratchFolder());
}

// Of files that have reached the disk, as those of a product in use have.
Cost costOfUninstall(const Installer& installer) {
    const ScratchFolder root;
    installer.install(root);
    flushWrites();
    return installer.uninstall(root);
}

Cost costOfBoth(const Installer& installer) {
    const ScratchFolder root;
    const Cost install = installer.install(root);
    return install + installer.uninstall(root);
}

Outcome compare(Cost (*cost)(const Installer&), const Installer& ours, const Installer& reference) {
    return sideBySide([&] { return cost(ours); }, [&] { return cost(reference); });
}

}  // namespace

Outcome fastDownload() {
    return download(1024 * kMiB, 12, "");
}

Outcome throttledDownload() {
    // Without the small chunks nginx sends the first 4 MiB of each reply, and so every segment, at full
    // speed.
    return download(192 * kMiB, 6, "limit_rate 4m; sendfile_max_chunk 64k;");
}

Outcome installTree() {
    return compare(costOfInstall, Library(systemHeaders), Dpkg(systemHeaders));
}

Outcome installAllHeaders() {
    return compare(costOfInstall, Library(allHeaders), Dpkg(allHeaders));
}

Outcome uninstallTree() {
    return compare(costOfUninstall, Library(systemHeaders), Dpkg(systemHeaders));
}

Outcome installTreeInHome() {
    return compare(costOfInstall, LibraryInHome(systemHeaders), Dpkg(systemHeaders));
}

Outcome uninstallTreeInHome() {
    return compare(costOfUninstall, LibraryInHome(systemHeaders), Dpkg(systemHeaders));
}

static Outcome extractionOf(const Files& files) {
    const ScratchFolder media;
    const std::string tree = media.path() + "/tree";
    for (const auto& [name, content] : files) {
        writeFile(tree + "/" + name, content);
    }
    const std::string archive = media.path() + "/headers.zip";
    shell("cd " + shellWord(tree) + " && zip -qrX " + shellWord(archive) + " .");
    const auto extracted = [&](const std::string& folder) {
        require(filesBelow(folder) == filesBelow(tree), "the extracted files differ");
    };

    const auto ours = [&] {
        const ScratchFolder root;
        const ScratchFolder target;
        const Cost cost = measureWork([&] {
            const ScopedVariable variable("NBTAV_ROOT", root.path());
            if (!UnzipHandler().unzip(archive.c_str(), target.path().c_str())) {
                throw std::runtime_error("the extraction failed");
            }
        });
        extracted(target.path());
        return cost;
    };
    const auto unzip = [&] {
        const ScratchFolder target;
        const Cost cost =
            measureCommand("unzip -qo " + shellWord(archive) + " -d " + shellWord(target.path()));
        extracted(target.path());
        return cost;
    };
    return sideBySide(ours, unzip);
}

Outcome extractArchive() {
    return extractionOf(systemHeaders());
}

Outcome extractAllHeaders() {
    return extractionOf(allHeaders());
}

Outcome manyFiles() {
    return compare(costOfBoth, Library([] { return smallFiles(40'000); }),
                   Library([] { return smallFiles(10'000); }));
}

Outcome manyPackages() {
    SampleProduct product;
    Files files;
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "Package" + std::to_string(i);
        product.packages.push_back({name, {{name, name}}});
        files[name] = name;
    }
    const Site site(product);
    for (const SamplePackage& package : product.packages) {
        site.writeValidationData(package.name);
    }

    const auto ours = [&] {
        const ScratchFolder root;
        const Cost cost = measureWorkflow(root.path(), nbtavInstallProduct, site.request());
        require(filesBelow(root.path() + kInstallFolder) == files, "the installed files differ");
        return cost;
    };
    return sideBySide(ours, [] { return Cost{.seconds = 19}; });
}

}  // namespace bench
