#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "failing_host.h"
#include "tests/host/end_to_end_test.h"
#include "tests/support/small_volume.h"

namespace test {
namespace {

using testing::AnyOf;
using testing::IsEmpty;

constexpr int kKilled = 128 + SIGKILL;

// Every call of the kinds that matter most fails in its turn, and of the others one in `sampling` by its
// number, which keeps each sweep to a few seconds. A workflow makes a few hundred calls that change
// something, most of them writes of database pages and opens of files that it then writes, and some
// thousands that look, most of them reads of database pages and looks at the folders of a path; a fault
// there meets the same handling as at a neighbour that is swept.
const std::set<std::string> kEveryChangeOf = {"flush", "rename", "unlink",  "mode",
                                              "owner", "link",   "truncate"};
const std::set<std::string> kEveryLookOf = {"list", "readlink"};
#ifdef NBTAV_SANITIZED
constexpr long kSlower = 6;
#else
constexpr long kSlower = 1;
#endif

enum class Step { Install, Update, Uninstall, Download, Repair };
enum class Fault {
    IoError,          // a call that changes something fails with EIO
    Kill,             // the process dies there
    IoErrorThenKill,  // EIO, then death as the next of the product's files is removed
    ReadError,        // a call that looks (read, open, stat, listing, readlink) fails with EIO
    ReadNoMemory,     // such a call fails with ENOMEM
    NoMemory,         // a call that changes something fails with ENOMEM
    DiskFull,         // ENOSPC
    DiskFills,        // the volume fills there, and every change that needs room then fails as it would
    ReadOnly,         // EROFS
    OverQuota,        // EDQUOT
};

struct Sweep {
    Step step;
    Fault fault;
    long sampling = 7;  // one call in this many of the kinds not failed at every call
};

bool looks(Fault fault) {
    return fault == Fault::ReadError || fault == Fault::ReadNoMemory;
}

// Room for the products many times over, and little enough to fill in a moment.
constexpr size_t kVolumeSize = 16 << 20;

int errorOf(Fault fault) {
    switch (fault) {
    case Fault::ReadNoMemory:
    case Fault::NoMemory:
        return ENOMEM;
    case Fault::DiskFull:
        return ENOSPC;
    case Fault::ReadOnly:
        return EROFS;
    case Fault::OverQuota:
        return EDQUOT;
    default:
        return EIO;
    }
}

std::string nameOf(const testing::TestParamInfo<Sweep>& info) {
    const char* steps[] = {"Install", "Update", "Uninstall", "Download", "Repair"};
    const char* faults[] = {"IoError",  "Kill",     "IoErrorThenKill", "ReadError", "ReadNoMemory",
                            "NoMemory", "DiskFull", "DiskFills",       "ReadOnly",  "OverQuota"};
    return std::string(steps[static_cast<int>(info.param.step)]) + faults[static_cast<int>(info.param.fault)];
}

// The program, with its alias on the user's desktop.
SamplePackage program(const std::string& version, const std::string& content) {
    return {.name = "Program",
            .files = {{"Greeter.app/Contents/MacOS/Greeter", content}},
            .version = version,
            .commands =
                "<Permission><Path>[INSTALLDIR]/Greeter.app/Contents/MacOS/Greeter</Path>"
                "<PermissionValue>755</PermissionValue></Permission>"
                "<Shortcut><Target>[INSTALLDIR]/Greeter.app</Target><Directory>[UserDesktop]</Directory>"
                "</Shortcut>"};
}

SamplePackage textPackage(const std::string& name, const std::string& version = "1.0") {
    return {.name = name,
            .files = {{name + ".txt", name + " text " + version}},
            .version = version,
            .assets = "<Asset source=\"[StagingFolder]/" + name + ".txt\" target=\"[INSTALLDIR]\"/>"};
}

// Its update drops a package.
SampleProduct runtime(const std::string& version) {
    SampleProduct product{
        .code = "RUNT", .name = "Runtime", .version = version, .packages = {textPackage("Library", version)}};
    if (version == "1.0") product.packages.push_back(textPackage("Legacy"));
    return product;
}

// Install, update (whose dependency updates too), uninstall, repair and download of a product, each run by
// the example host while one call of the library below the root fails; then the same request again, and an
// uninstall. Whatever the fault, no answer may be untrue, another product stays as it was, and in the end
// nothing of the product may be left.
class FaultSweepTest : public EndToEndTest, public testing::WithParamInterface<Sweep> {
protected:
    void SetUp() override {
        if (GetParam().fault == Fault::DiskFills) {
            volume_.emplace(root(), kVolumeSize);
            if (!*volume_) GTEST_SKIP() << "cannot mount";
        }
        // What a clean run leaves is the measure of the others.
        ASSERT_EQ(install(install_), NBTAV_OK);
        firstFiles_ = filesOf(first_);
        firstRuntimeFiles_ = filesOf(firstRuntime_);
        ASSERT_EQ(update(update_), NBTAV_OK);
        nextFiles_ = filesOf(next_);
        nextRuntimeFiles_ = filesOf(nextRuntime_);
        ASSERT_EQ(uninstall(byVersion(next_)), NBTAV_OK);
        expectNothingLeft();
        ASSERT_EQ(install(onMedia(bystander_)), NBTAV_OK);
        bystanderFiles_ = filesOf(bystander_);
        ASSERT_FALSE(bystanderFiles_.empty());
    }

    const Request& requestOf(Step step) const {
        switch (step) {
        case Step::Install:
            return install_;
        case Step::Update:
            return update_;
        case Step::Download:
            return download_;
        default:
            return byVersion_;
        }
    }

    Session::Workflow workflowOf(Step step) const {
        const Session::Workflow workflows[] = {nbtavInstallProduct, nbtavInstallUpdate, nbtavUnInstallProduct,
                                               nbtavDownloadProduct, nbtavRepairProduct};
        return workflows[static_cast<int>(step)];
    }

    void prepare(Step step) {
        if (step == Step::Download) {
            std::filesystem::create_directories(download_.product.esdDirectory);
        } else if (step != Step::Install) {
            ASSERT_EQ(install(install_), NBTAV_OK);
        }
    }

    // The host's exit status, with these settings of the failing calls.
    int runHost(Step step, const std::map<std::string, std::string>& settings) {
        endSession();
        const char* commands[] = {"install", "update", "uninstall", "download", "repair"};
        const std::string command = commands[static_cast<int>(step)];
        const std::string request = folder_ + "/request.xml";
        writeFile(request, requestOf(step).xml());
        std::map<std::string, std::string> all = settings;
        if (looks(GetParam().fault)) all["NBTAV_TEST_FAULT_CALLS"] = "reads";
        // Log lines come from several threads, and would number the calls differently in each run.
        all["NBTAV_TEST_FAULT_SPARE"] = "/Library/Logs/";
        const int status = runHostWithFailingCalls(command, request, root(), all, folder_ + "/output");
        // The volume has room again.
        std::filesystem::remove(filler_);
        return status;
    }

    // The numbers of the calls to fail, each with what it does, from a run that fails none.
    std::vector<std::pair<long, std::string>> pointsOf(Step step) {
        const std::string trace = folder_ + "/trace";
        writeFile(trace, "");
        EXPECT_EQ(runHost(step, {{"NBTAV_TEST_FAULT_TRACE", trace}}), EXIT_SUCCESS)
            << readFile(folder_ + "/output");
        const std::set<std::string>& every = looks(GetParam().fault) ? kEveryLookOf : kEveryChangeOf;
        const long sampling = GetParam().sampling * kSlower;
        std::vector<std::pair<long, std::string>> points;
        std::istringstream lines(readFile(trace));
        long number = 0;
        std::string kind;
        std::string path;
        while (lines >> number >> kind && std::getline(lines, path)) {
            // Reads of the product's and the library's own files are few; those of the database many.
            const bool isFileRead = kind == "read" && !path.ends_with("/nbtav.db");
            if (every.contains(kind) || isFileRead || number % sampling == 0) {
                points.emplace_back(number, kind + path);
            }
        }
        return points;
    }

    std::string registrationOf(const SampleProduct& product) const {
        std::string name = product.code + "_" + product.version;
        std::ranges::replace(name, '.', '_');
        return at("Library/Application Support/Kelvo/Uninstall/" + name + ".oslarg");
    }

    bool isRecorded(const SampleProduct& product) const {
        return sql("SELECT COUNT(*) FROM product_installation_info WHERE SAPCode = '" + product.code +
                   "' AND ProductVersion = '" + product.version + "'") != "0\n";
    }

    std::string desktopAlias() const {
        return at("Users/" + std::string(getenv("NBTAV_CONSOLE_USER")) + "/Desktop/Greeter.app");
    }

    // A version that answers "installed" is whole, and so is its runtime.
    void expectTruth() {
        const std::pair<const SampleProduct*, const Tree*> versions[] = {{&first_, &firstFiles_},
                                                                         {&next_, &nextFiles_}};
        for (const auto& [product, files] : versions) {
            SCOPED_TRACE(product->version);
            if (isInstalled(*product)) {
                EXPECT_EQ(filesOf(*product), *files);
                EXPECT_TRUE(std::filesystem::is_symlink(desktopAlias()));
                const std::string program = folderOf(*product) + "/Greeter.app/Contents/MacOS/Greeter";
                if (exists(program)) {
                    EXPECT_EQ(modeOf(program) & ALLPERMS, 0755);
                }
            }
        }
        const std::pair<const SampleProduct*, const Tree*> runtimes[] = {
            {&firstRuntime_, &firstRuntimeFiles_}, {&nextRuntime_, &nextRuntimeFiles_}};
        for (const auto& [product, files] : runtimes) {
            SCOPED_TRACE(product->code + " " + product->version);
            if (isInstalled(*product)) {
                EXPECT_EQ(filesOf(*product), *files);
            }
        }
        EXPECT_TRUE(isInstalled(bystander_));
        EXPECT_EQ(filesOf(bystander_), bystanderFiles_);
    }

    // Once a workflow has ended, a registration names a recorded version. While it runs, it registers a
    // version before recording it.
    void expectNoStrayRegistration() {
        for (const SampleProduct* product : {&first_, &next_, &firstRuntime_, &nextRuntime_}) {
            if (exists(registrationOf(*product))) {
                EXPECT_TRUE(isRecorded(*product))
                    << "a registration of " << product->code << " " << product->version;
            }
        }
    }

    // What the step has done once it has answered success.
    void expectDone(Step step) {
        expectTruth();
        expectNoStrayRegistration();
        switch (step) {
        case Step::Uninstall:
            EXPECT_FALSE(isInstalled(first_));
            expectNothingLeft();
            return;
        case Step::Download:
            EXPECT_FALSE(isInstalled(first_));
            for (const SamplePackage& package : first_.packages) {
                const std::string name = "/" + package.name + ".zip";
                EXPECT_TRUE(readFile(download_.product.esdDirectory + name) ==
                            readFile(site() + "/" + placeOf(first_) + name))
                    << name;
            }
            return;
        default:
            break;
        }
        const SampleProduct& product = step == Step::Update ? next_ : first_;
        const SampleProduct& runtime = step == Step::Update ? nextRuntime_ : firstRuntime_;
        EXPECT_TRUE(isInstalled(product));
        EXPECT_TRUE(isInstalled(runtime));
        EXPECT_TRUE(exists(registrationOf(product)));
        if (step == Step::Update) {
            EXPECT_FALSE(isInstalled(first_));
            EXPECT_FALSE(isInstalled(firstRuntime_));
        }
    }

    // Nothing but the other product, which stays throughout.
    void expectNothingLeft() {
        const std::string bystander = folderOf(bystander_) + "/";
        std::vector<std::string> left;
        for (const std::string& path : leftovers()) {
            const bool isBystanders = at(path).starts_with(bystander) || path.find("/OTHR_1_0") != path.npos;
            const bool isDownloaded = !download_.product.esdDirectory.empty() &&
                                      at(path).starts_with(download_.product.esdDirectory + "/");
            if (!isBystanders && !isDownloaded) left.push_back(path);
        }
        EXPECT_THAT(left, IsEmpty());
        const std::string others = " WHERE SAPCode <> '" + bystander_.code + "'";
        EXPECT_EQ(sql("SELECT * FROM product_installation_meta_info" + others +
                      "; SELECT * FROM package_installation_info" + others +
                      "; SELECT * FROM product_installation_info" + others),
                  "");
    }

    void finish(Step step) {
        if (step == Step::Download) {
            std::filesystem::remove_all(download_.product.esdDirectory);
            expectNothingLeft();
            return;
        }
        if (step == Step::Uninstall) return;
        const SampleProduct& product = step == Step::Update ? next_ : first_;
        EXPECT_EQ(uninstall(byVersion(product)), NBTAV_OK);
        expectNothingLeft();
    }

    std::map<std::string, std::string> faultAt(long point) const {
        std::map<std::string, std::string> settings = {{"NBTAV_TEST_FAULT_AT", std::to_string(point)}};
        switch (GetParam().fault) {
        case Fault::Kill:
            settings["NBTAV_TEST_FAULT"] = "kill";
            break;
        case Fault::DiskFills:
            settings["NBTAV_TEST_FAULT"] = "fill";
            settings["NBTAV_TEST_FAULT_FILL"] = filler_;
            break;
        default:
            settings["NBTAV_TEST_FAULT"] = std::to_string(errorOf(GetParam().fault));
        }
        if (GetParam().fault == Fault::IoErrorThenKill) {
            settings["NBTAV_TEST_FAULT_THEN"] = folderOf(first_);
        }
        // A volume that is full or read-only stays so until the rerun.
        if (const int error = errorOf(GetParam().fault);
            error == ENOSPC || error == EROFS || error == EDQUOT) {
            settings["NBTAV_TEST_FAULT_LASTS"] = "1";
        }
        return settings;
    }

    const SampleProduct first_{.packages = {textPackage("Manual"), program("1.0", "greeter 1.0")}};
    const SampleProduct next_{.version = "1.1",
                              .packages = {program("2.0", "greeter 1.1"), textPackage("Phrases")}};
    const SampleProduct firstRuntime_ = runtime("1.0");
    const SampleProduct nextRuntime_ = runtime("1.1");
    const SampleProduct bystander_{.code = "OTHR", .name = "Other", .packages = {textPackage("Notes")}};
    // With a stored repair list, which a repair reads.
    const Request install_ =
        onMedia(first_).needing(onMedia(firstRuntime_)).with("PreserveInstallData", "true");
    const Request update_ = onMedia(next_).needing(onMedia(nextRuntime_));
    const Request byVersion_ = byVersion(first_);
    const Request download_ = downloadRequest();
    const std::string folder_ = newFolder();
    const std::string filler_ = at("filler");
    std::optional<SmallVolume> volume_;
    Tree firstFiles_;
    Tree nextFiles_;
    Tree firstRuntimeFiles_;
    Tree nextRuntimeFiles_;
    Tree bystanderFiles_;

private:
    // Only for the download's sweep: the others need no server.
    Request downloadRequest() {
        if (GetParam().step != Step::Download) return {};
        Request request = online(first_);
        request.product.esdDirectory = at("Downloads");
        return request;
    }
};

// EDQUOT meets what ENOSPC does, and so runs on one workflow. A volume that fills, unlike a call that fails
// with ENOSPC, still lets a removal or a rewrite in place through, as an update does when it drops a package.
// A repair of a product whose commands have nothing to put right only looks.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSweepTest,
    testing::Values(Sweep{Step::Install, Fault::IoError}, Sweep{Step::Install, Fault::Kill},
                    Sweep{Step::Install, Fault::IoErrorThenKill}, Sweep{Step::Install, Fault::ReadError, 23},
                    Sweep{Step::Install, Fault::NoMemory, 13}, Sweep{Step::Install, Fault::DiskFull, 29},
                    Sweep{Step::Update, Fault::IoError}, Sweep{Step::Update, Fault::Kill},
                    Sweep{Step::Update, Fault::IoErrorThenKill}, Sweep{Step::Update, Fault::ReadError, 61},
                    Sweep{Step::Update, Fault::DiskFull, 29}, Sweep{Step::Update, Fault::DiskFills, 13},
                    Sweep{Step::Uninstall, Fault::IoError}, Sweep{Step::Uninstall, Fault::Kill},
                    Sweep{Step::Uninstall, Fault::IoErrorThenKill},
                    Sweep{Step::Uninstall, Fault::ReadError, 23},
                    Sweep{Step::Uninstall, Fault::ReadNoMemory, 29},
                    Sweep{Step::Uninstall, Fault::DiskFull, 29}, Sweep{Step::Uninstall, Fault::ReadOnly, 29},
                    Sweep{Step::Download, Fault::IoError}, Sweep{Step::Download, Fault::Kill},
                    Sweep{Step::Download, Fault::ReadError, 11}, Sweep{Step::Download, Fault::NoMemory},
                    Sweep{Step::Download, Fault::DiskFull}, Sweep{Step::Download, Fault::ReadOnly},
                    Sweep{Step::Download, Fault::OverQuota}, Sweep{Step::Repair, Fault::ReadError, 23},
                    Sweep{Step::Repair, Fault::ReadNoMemory, 23}),
    nameOf);

TEST_P(FaultSweepTest, NothingUntrueIsAnsweredAndNothingIsLeft) {
    const Step step = GetParam().step;
    prepare(step);
    const auto points = pointsOf(step);
    expectDone(step);
    finish(step);
    ASSERT_GT(points.size(), 5);

    for (const auto& [point, call] : points) {
        SCOPED_TRACE("call " + std::to_string(point) + ": " + call);
        prepare(step);
        const int status = runHost(step, faultAt(point));
        ASSERT_THAT(status, AnyOf(EXIT_SUCCESS, EXIT_FAILURE, kKilled)) << readFile(folder_ + "/output");
        if (status == EXIT_SUCCESS) {
            expectDone(step);
        } else {
            expectTruth();
            // An uninstall killed after its last commit has nothing left to do, and its rerun would be
            // refused.
            if (step != Step::Uninstall || isRecorded(first_)) {
                EXPECT_THAT(session().run(workflowOf(step), requestOf(step)),
                            AnyOf(NBTAV_OK, NBTAV_ERROR_NOTHING_TO_DO));
            }
            expectDone(step);
        }
        finish(step);
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace test
