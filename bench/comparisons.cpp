#include "bench/comparisons.h"

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/nginx.h"
#include "tests/support/validation_data.h"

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
    shell("diff --recursive --brief " + shellWord(expected) + " " + shellWord(actual));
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

struct RoundTrip {
    Cost install;
    Cost uninstall;

    Cost total() const { return install + uninstall; }
};

// A tree of files, which `fill` puts into the folder that it is given, packed for us and for dpkg.
class Payload {
public:
    explicit Payload(const std::function<void(const std::string& folder)>& fill) {
        fs::create_directories(files());
        fill(files());

        SampleProduct product{.packages = {{"Core", treeOf(files())}}};
        std::erase_if(product.packages[0].files, [](const auto& file) { return file.second == "<folder>"; });
        writeEsdFolder(product, at("esd"));
    }

    RoundTrip withLibrary() const {
        const ScratchFolder root;
        Request fromMedia = byVersion({});
        fromMedia.product.esdDirectory = at("esd");
        return roundTrip(
            root.path(), [&] { return measureWorkflow(root.path(), nbtavInstallProduct, fromMedia); },
            [&] { return measureWorkflow(root.path(), nbtavUnInstallProduct, byVersion({})); });
    }

    RoundTrip withDpkg() const {
        const ScratchFolder root;
        writeFile(root.path() + "/admin/status", "");
        const std::string archive = shellWord(debianArchive());
        const std::string dpkg = "dpkg --root=" + shellWord(root.path()) +
                                 " --admindir=" + shellWord(root.path() + "/admin") +
                                 " --log=/dev/null --force-not-root,bad-path 2>&1 ";
        return roundTrip(
            root.path(), [&] { return measureCommand(dpkg + "--force-unsafe-io -i " + archive); },
            [&] { return measureCommand(dpkg + "-r sample"); });
    }

private:
    std::string at(const std::string& name) const { return folder_.path() + "/" + name; }
    std::string files() const { return at("tree") + kInstallFolder; }

    std::string debianArchive() const {
        if (!exists(at("sample.deb"))) {
            writeFile(at("tree/DEBIAN/control"),
                      "Package: sample\nVersion: 1.0\nArchitecture: all\nMaintainer: nobody\n"
                      "Description: sample\n");
            shell("cd " + shellWord(folder_.path()) + " && dpkg-deb -Zgzip --build tree sample.deb");
        }
        return at("sample.deb");
    }

    RoundTrip roundTrip(const std::string& root, const std::function<Cost()>& install,
                        const std::function<Cost()>& uninstall) const {
        RoundTrip costs{install(), {}};
        requireSame(files(), root + kInstallFolder);
        costs.uninstall = uninstall();
        require(!exists(root + kInstallFolder), "the product's folder remains");
        return costs;
    }

    ScratchFolder folder_;
};

// From the end of the alphabet, so that Boost's thousands only make up the number.
void copyHeaders(const std::string& folder) {
    shell(
        "cd /usr/include && find . -type f | LC_ALL=C sort -r | sed -n 1,8000p | "
        "xargs -d '\\n' cp --parents -t " +
        shellWord(folder));
}

Outcome headers(Cost RoundTrip::*step) {
    const Payload payload(copyHeaders);
    return sideBySide([&] { return payload.withLibrary().*step; }, [&] { return payload.withDpkg().*step; });
}

Payload smallFiles(int count) {
    return Payload([count](const std::string& folder) {
        for (int i = 0; i < count; ++i) {
            writeFile(folder + "/" + std::to_string(i / 100) + "/" + std::to_string(i), randomBytes(200, i));
        }
    });
}

}  // namespace

Outcome fastDownload() {
    return download(1024 * kMiB, 12, "");
}

Outcome throttledDownload() {
    return download(192 * kMiB, 6, "limit_rate 4m;");
}

Outcome installTree() {
    return headers(&RoundTrip::install);
}

Outcome uninstallTree() {
    return headers(&RoundTrip::uninstall);
}

Outcome manyFiles() {
    const Payload many = smallFiles(40'000);
    const Payload fewer = smallFiles(10'000);
    return sideBySide([&] { return many.withLibrary().total(); },
                      [&] { return fewer.withLibrary().total(); });
}

Outcome manyPackages() {
    SampleProduct product;
    Tree files;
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
        require(treeOf(root.path() + kInstallFolder) == files, "the installed files differ");
        return cost;
    };
    return sideBySide(ours, [] { return Cost{.seconds = 19}; });
}

}  // namespace bench
