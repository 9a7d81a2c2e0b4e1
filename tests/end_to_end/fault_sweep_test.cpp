#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "tests/host/end_to_end_test.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using testing::AnyOf;
using testing::IsEmpty;

constexpr int kKilled = 128 + SIGKILL;

// Every call of these kinds fails in its turn, and of the others (opens for writing, writes, new folders,
// times and attributes) one in kSampling by its number, which keeps each sweep to a few seconds. A workflow
// makes one to three hundred calls, most of them writes of database pages and opens of files that it then
// writes, and a fault there meets the same handling as at a neighbour that is swept.
const std::set<std::string> kEveryCallOf = {"flush", "rename", "unlink", "mode", "owner", "link", "truncate"};
constexpr long kSampling = 7;

enum class Step { Install, Update, Uninstall };
enum class Fault {
    IoError,          // the call fails with EIO
    Kill,             // the process dies there
    IoErrorThenKill,  // EIO, then death as the next of the product's files is removed
};

struct Sweep {
    Step step;
    Fault fault;
};

std::string nameOf(const testing::TestParamInfo<Sweep>& info) {
    const char* steps[] = {"Install", "Update", "Uninstall"};
    const char* faults[] = {"IoError", "Kill", "IoErrorThenKill"};
    return std::string(steps[static_cast<int>(info.param.step)]) + faults[static_cast<int>(info.param.fault)];
}

SamplePackage program(const std::string& version, const std::string& content) {
    return {.name = "Program",
            .files = {{"Greeter.app/Contents/MacOS/Greeter", content}},
            .version = version,
            .commands =
                "<Permission><Path>[INSTALLDIR]/Greeter.app/Contents/MacOS/Greeter</Path>"
                "<PermissionValue>755</PermissionValue></Permission>"};
}

SamplePackage textPackage(const std::string& name) {
    return {.name = name,
            .files = {{name + ".txt", name + " text"}},
            .assets = "<Asset source=\"[StagingFolder]/" + name + ".txt\" target=\"[INSTALLDIR]\"/>"};
}

// Install, update and uninstall of a product, each run by the example host while one call of the library
// below the root fails; then the same request again, and an uninstall. Whatever the fault, no answer may be
// untrue, and in the end nothing of the product may be left.
class FaultSweepTest : public EndToEndTest, public testing::WithParamInterface<Sweep> {
protected:
    void SetUp() override {
        // What a clean run leaves is the measure of the others.
        ASSERT_EQ(install(install_), NBTAV_OK);
        firstFiles_ = filesOf(first_);
        ASSERT_EQ(update(update_), NBTAV_OK);
        nextFiles_ = filesOf(next_);
        ASSERT_EQ(uninstall(byVersion(next_)), NBTAV_OK);
        expectNothingLeft();
    }

    const Request& requestOf(Step step) const {
        return step == Step::Install ? install_ : step == Step::Update ? update_ : uninstallRequest_;
    }

    Session::Workflow workflowOf(Step step) const {
        return step == Step::Install  ? nbtavInstallProduct
               : step == Step::Update ? nbtavInstallUpdate
                                      : nbtavUnInstallProduct;
    }

    void prepare(Step step) {
        if (step != Step::Install) {
            ASSERT_EQ(install(install_), NBTAV_OK);
        }
    }

    // The host's exit status, with these settings of the failing calls.
    int runHost(Step step, const std::map<std::string, std::string>& settings) {
        endSession();
        const char* commands[] = {"install", "update", "uninstall"};
        const std::string command = commands[static_cast<int>(step)];
        const std::string request = folder_ + "/request.xml";
        writeFile(request, requestOf(step).xml());
        ChildProcess host([&] {
            setenv("LD_PRELOAD", NBTAV_FAILING_CALLS, 1);
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            setenv("NBTAV_TEST_FAULT_BELOW", root().c_str(), 1);
            // Log lines come from several threads, and would number the calls differently in each run.
            setenv("NBTAV_TEST_FAULT_SPARE", "/Library/Logs/", 1);
            for (const auto& [name, value] : settings)
                setenv(name.c_str(), value.c_str(), 1);
            if (!freopen((folder_ + "/output").c_str(), "w", stdout)) return EXIT_FAILURE;
            if (!freopen((folder_ + "/output").c_str(), "a", stderr)) return EXIT_FAILURE;
            return execl(NBTAV_EXAMPLE_HOST, "nbtav-host", command.c_str(), request.c_str(), nullptr);
        });
        return host.wait();
    }

    // The numbers of the calls to fail, each with what it does, from a run that fails none.
    std::vector<std::pair<long, std::string>> pointsOf(Step step) {
        const std::string trace = folder_ + "/trace";
        writeFile(trace, "");
        EXPECT_EQ(runHost(step, {{"NBTAV_TEST_FAULT_TRACE", trace}}), EXIT_SUCCESS);
        std::vector<std::pair<long, std::string>> points;
        std::istringstream lines(readFile(trace));
        long number = 0;
        std::string kind;
        std::string path;
        while (lines >> number >> kind && std::getline(lines, path)) {
            if (kEveryCallOf.contains(kind) || number % kSampling == 0) {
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

    // A version that answers "installed" is whole.
    void expectTruth() {
        const std::pair<const SampleProduct*, const Tree*> versions[] = {{&first_, &firstFiles_},
                                                                         {&next_, &nextFiles_}};
        for (const auto& [product, files] : versions) {
            SCOPED_TRACE(product->version);
            if (isInstalled(*product)) {
                EXPECT_EQ(filesOf(*product), *files);
                const std::string program = folderOf(*product) + "/Greeter.app/Contents/MacOS/Greeter";
                if (exists(program)) {
                    EXPECT_EQ(modeOf(program) & ALLPERMS, 0755);
                }
            }
        }
    }

    // Once a workflow has ended, a registration names a recorded version. While it runs, it registers a
    // version before recording it.
    void expectNoStrayRegistration() {
        for (const SampleProduct* product : {&first_, &next_}) {
            if (exists(registrationOf(*product))) {
                EXPECT_TRUE(isRecorded(*product)) << "a registration of version " << product->version;
            }
        }
    }

    // What the step has done once it has answered success.
    void expectDone(Step step) {
        expectTruth();
        expectNoStrayRegistration();
        if (step == Step::Uninstall) {
            EXPECT_FALSE(isInstalled(first_));
            expectNothingLeft();
            return;
        }
        const SampleProduct& product = step == Step::Install ? first_ : next_;
        EXPECT_TRUE(isInstalled(product));
        EXPECT_TRUE(exists(registrationOf(product)));
        if (step == Step::Update) {
            EXPECT_FALSE(isInstalled(first_));
        }
    }

    void expectNothingLeft() {
        EXPECT_THAT(leftovers(), IsEmpty());
        EXPECT_EQ(
            sql("SELECT * FROM product_installation_meta_info; SELECT * FROM package_installation_info; "
                "SELECT * FROM product_installation_info"),
            "");
    }

    void finish(Step step) {
        if (step == Step::Uninstall) return;
        const SampleProduct& product = step == Step::Install ? first_ : next_;
        EXPECT_EQ(uninstall(byVersion(product)), NBTAV_OK);
        expectNothingLeft();
    }

    std::map<std::string, std::string> faultAt(long point) const {
        std::map<std::string, std::string> settings = {{"NBTAV_TEST_FAULT_AT", std::to_string(point)}};
        settings["NBTAV_TEST_FAULT"] = GetParam().fault == Fault::Kill ? "kill" : std::to_string(EIO);
        if (GetParam().fault == Fault::IoErrorThenKill) {
            settings["NBTAV_TEST_FAULT_THEN"] = folderOf(first_);
        }
        return settings;
    }

    const SampleProduct first_{.packages = {textPackage("Manual"), program("1.0", "greeter 1.0")}};
    const SampleProduct next_{.version = "1.1",
                              .packages = {program("2.0", "greeter 1.1"), textPackage("Phrases")}};
    const Request install_ = onMedia(first_);
    const Request update_ = onMedia(next_);
    const Request uninstallRequest_ = byVersion(first_);
    const std::string folder_ = newFolder();
    Tree firstFiles_;
    Tree nextFiles_;
};

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSweepTest,
    testing::Values(Sweep{Step::Install, Fault::IoError}, Sweep{Step::Install, Fault::Kill},
                    Sweep{Step::Install, Fault::IoErrorThenKill}, Sweep{Step::Update, Fault::IoError},
                    Sweep{Step::Update, Fault::Kill}, Sweep{Step::Update, Fault::IoErrorThenKill},
                    Sweep{Step::Uninstall, Fault::IoError}, Sweep{Step::Uninstall, Fault::Kill},
                    Sweep{Step::Uninstall, Fault::IoErrorThenKill}),
    nameOf);

TEST_P(FaultSweepTest, NothingUntrueIsAnsweredAndNothingIsLeft) {
    const Step step = GetParam().step;
    prepare(step);
    const auto points = pointsOf(step);
    expectDone(step);
    finish(step);
    ASSERT_GT(points.size(), 20);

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
