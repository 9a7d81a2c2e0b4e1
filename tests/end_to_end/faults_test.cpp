/*
 * Runs installs, updates, repairs and uninstalls while something beneath the library fails: the
 * server, the archive, the disk, the database or a single system call. The removal and flush
 * functions defined here stand in front of the system's and ask two process-wide objects whether
 * to fail, so a test that sets a fault there has to lift it again. Other faults come from small or
 * loop volumes, from a scripted server, or from the example host run as a separate process with
 * failing calls. The tests check the status first, and then mostly whether the product still
 * counts as installed and what is left on the disk or in the database.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "failing_host.h"
#include "tests/host/end_to_end_test.h"
#include "tests/support/loop_volume.h"
#include "tests/support/processes.h"
#include "tests/support/scripted_server.h"
#include "tests/support/small_volume.h"
#include "tests/support/validation_data.h"

namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// What the library's flushes of whole volumes meet: the system's answer, or a failure that a test chooses.
class VolumeFlushes {
public:
    // Notes the device before it decides on the answer, so a flush that is made to fail is on
    // record too.
    int flush(int fd) {
        struct stat status {};
        if (fstat(fd, &status) == 0) {
            const std::lock_guard lock(mutex_);
            devices_.push_back(status.st_dev);
        }
        // Read once, so that a change from another thread cannot turn the value into 0 between the
        // check and the assignment to errno.
        if (const int error = failure_) {
            errno = error;
            return -1;
        }
        // RTLD_NEXT finds the definition after this program's own; a plain call to syncfs would
        // come back here without end. The lookup happens once, and the initialisation of a local
        // static is thread-safe.
        static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "syncfs"));
        return real(fd);
    }

    // With 0 they succeed again.
    void failWith(int error) { failure_ = error; }

    // Hands out a copy made under the lock, so a caller can walk through it while other threads go
    // on flushing.
    std::vector<dev_t> devices() const {
        const std::lock_guard lock(mutex_);
        return devices_;
    }

private:
    std::atomic<int> failure_ = 0;
    mutable std::mutex mutex_;
    std::vector<dev_t> devices_;
};

// Global because a C function such as syncfs has no other way to learn what a test has chosen. A
// failure lasts until failWith(0).
VolumeFlushes volumeFlushes;

// Removals below a folder that a test chooses fail with the error that it chooses, by the kind of call.
class Removals {
public:
    // File stands for unlink, remove and unlinkat without AT_REMOVEDIR; Folder for rmdir and
    // unlinkat with that flag.
    enum class Kind { File, Folder };

    // An empty folder lets every call through again.
    void failBelow(const std::string& folder, Kind kind, int error) {
        // All three fields change under one lock, so a removal on another thread never meets the
        // new folder with the old error.
        const std::lock_guard lock(mutex_);
        folder_ = folder;
        kind_ = kind;
        error_ = error;
    }

    // The call's result, unless it is to go to the system.
    std::optional<int> fault(int at, const char* path, Kind kind) const {
        const std::lock_guard lock(mutex_);
        if (folder_.empty() || kind != kind_ || !path) return std::nullopt;
        std::string full = path;
        if (!full.starts_with('/') && at != AT_FDCWD) {
            // A name relative to an open folder is completed from the descriptor's link: with the
            // descriptor on /v/Sample, "tool" becomes /v/Sample/tool. Paths relative to the
            // working directory stay as they are, and so do not match an absolute folder.
            std::error_code error;
            full = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(at), error).string() +
                   "/" + full;
        }
        // The slash added to both sides keeps the match to whole names: a fault below /v/a meets
        // /v/a and /v/a/x, but not /v/ab.
        if (!(full + "/").starts_with(folder_ + "/")) return std::nullopt;
        // Behaves as the failing call would: errno is set and the wrapper passes on the -1.
        errno = error_;
        return -1;
    }

private:
    mutable std::mutex mutex_;
    std::string folder_;
    Kind kind_ = Kind::File;
    int error_ = 0;
};

Removals removals;

template <class Call>
Call systemCall(const char* name) {
    // Call has to be the exact pointer type of the named function, since the cast is not checked.
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace test

// The library's calls reach these before the system's.
extern "C" __attribute__((visibility("default"))) int syncfs(int fd) {
    // Default visibility keeps the symbol exported even in a build that hides symbols, so that the
    // dynamic linker can bind the library's calls to it.
    return test::volumeFlushes.flush(fd);
}

extern "C" __attribute__((visibility("default"))) int remove(const char* path) {
    using Kind = test::Removals::Kind;
    // Counts as File whatever the path names, although remove also takes empty folders.
    if (const auto fault = test::removals.fault(AT_FDCWD, path, Kind::File)) return *fault;
    static const auto real = test::systemCall<int (*)(const char*)>("remove");
    return real(path);
}

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) {
    if (const auto fault = test::removals.fault(AT_FDCWD, path, test::Removals::Kind::File)) return *fault;
    static const auto real = test::systemCall<int (*)(const char*)>("unlink");
    return real(path);
}

extern "C" __attribute__((visibility("default"))) int rmdir(const char* path) {
    if (const auto fault = test::removals.fault(AT_FDCWD, path, test::Removals::Kind::Folder)) return *fault;
    static const auto real = test::systemCall<int (*)(const char*)>("rmdir");
    return real(path);
}

extern "C" __attribute__((visibility("default"))) int unlinkat(int at, const char* path, int flags) {
    using Kind = test::Removals::Kind;
    // One call does both jobs, and the flag alone tells them apart.
    const Kind kind = (flags & AT_REMOVEDIR) ? Kind::Folder : Kind::File;
    if (const auto fault = test::removals.fault(at, path, kind)) return *fault;
    static const auto real = test::systemCall<int (*)(int, const char*, int)>("unlinkat");
    return real(at, path, flags);
}

namespace test {
namespace {

class FaultsTest : public EndToEndTest {
protected:
    // Eight segments, so that a download in ranges has a middle to damage and a second half to
    // lose.
    static constexpr size_t kSize = 8 * kSmallestSegment;

    // Compares the whole tree with the first package's files, so a missing, additional or changed
    // file makes it false. It holds only while the product has a single package; tests that add a
    // second one compare in other ways.
    bool isInPlace() { return isInstalled(product_) && filesOf(product_) == product_.packages[0].files; }

    // Each test gets a fresh fixture and may change the product freely.
    SampleProduct product_{.packages = {{"Core", {{"tool", randomBytes(kSize)}}}}};
};

TEST_F(FaultsTest, ABadServerGivesTheRightBytesOrAStatus) {
    using Damage = void (*)(HttpReply&);
    // Announces a fault halfway through the body, so part of the segment has arrived when the
    // connection closes.
    const Damage drop = [](HttpReply& reply) {
        reply.fault = HttpReply::Fault::Close;
        reply.faultAfter = reply.body.size() / 2;
    };
    // Flips one bit and leaves the length alone, so only a check of the content can notice.
    const Damage corrupt = [](HttpReply& reply) { reply.body[0] ^= 1; };
    const Damage refuse = [](HttpReply& reply) { reply = {.status = 503}; };
    constexpr int kAlways = 1'000'000;
    const struct {
        const char* name;
        Damage damage;
        int times;
        nbtavStatus status;
    } cases[] = {
        {"dropped twice", drop, 2, NBTAV_OK},
        {"corrupt once", corrupt, 1, NBTAV_OK},
        {"corrupt always", corrupt, kAlways, NBTAV_ERROR_DOWNLOAD_CORRUPT},
        {"unavailable once", refuse, 1, NBTAV_OK},
        {"unavailable always", refuse, kAlways, NBTAV_ERROR_DOWNLOAD},
    };

    ScriptedServer server(site());
    const Request request = online(product_, server.url());
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        // The count is captured by value and starts afresh for each case. Because of the order of
        // the conditions it only falls for requests of the third segment, those that start from 2
        // * kSmallestSegment up to just below 3 * kSmallestSegment. With 2 times, the first two
        // such requests are damaged (left is 2, then 1) and the third goes through.
        server.script([&, left = fault.times](const HttpRequest& asked, HttpReply& reply) mutable {
            const bool isThirdSegment = asked.range && asked.range->first / kSmallestSegment == 2;
            if (asked.target.ends_with(".zip") && isThirdSegment && left-- > 0) fault.damage(reply);
        });
        EXPECT_EQ(install(request), fault.status);
        server.script(nullptr);
        EXPECT_EQ(isInPlace(), fault.status == NBTAV_OK);
        // The status is not checked, as after a failed case there may be nothing to uninstall;
        // what counts is the look at the leftovers.
        uninstall(byVersion(product_));
        EXPECT_THAT(leftovers(), IsEmpty());
    }
}

TEST_F(FaultsTest, AServerThatIgnoresRanges) {
    ASSERT_EQ(install(online(product_, nginx().url("no-ranges"))), NBTAV_OK);
    EXPECT_TRUE(isInPlace());
}

TEST_F(FaultsTest, ATruncatedArchiveInstallsNothing) {
    const Request served = online(product_);
    // The cut comes after online() has prepared the product, so the request still stands for the
    // whole archive.
    std::filesystem::resize_file(site() + "/" + placeOf(product_) + "/Core.zip", kSize / 2);
    EXPECT_EQ(install(served), NBTAV_ERROR_DOWNLOAD);  // the server names another size than the published one

    const Request local = onMedia(product_);
    // From media there is no server to name a size, so the damage only shows when the archive is
    // unpacked.
    std::filesystem::resize_file(local.product.esdDirectory + "/Core.zip", kSize / 2);
    EXPECT_EQ(install(local), NBTAV_ERROR_EXTRACT);
    EXPECT_FALSE(isInstalled(product_));
    EXPECT_THAT(leftovers(), IsEmpty());
}

// An entry marked encrypted is not read as plain, even where its bytes would pass the CRC as they stand.
TEST_F(FaultsTest, AnArchiveWhoseEntriesAreMarkedEncryptedInstallsNothing) {
    const Request local = onMedia(product_);
    const std::string archive = local.product.esdDirectory + "/Core.zip";
    std::string bytes = readFile(archive);
    // Bit 0 of a ZIP entry's general purpose flags marks encryption. The flags lie 6 bytes into a
    // local file header and 8 bytes into a central directory header, and both are marked so that
    // the two agree.
    for (const auto& [mark, flags] :
         {std::pair{std::string("PK\3\4"), 6}, std::pair{std::string("PK\1\2"), 8}}) {
        for (size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1)) {
            // Sets that bit alone; the data, its CRC and the sizes stay as they were.
            bytes[at + flags] |= 1;
        }
    }
    writeFile(archive, bytes);

    EXPECT_EQ(install(local), NBTAV_ERROR_EXTRACT);
    EXPECT_THAT(log_.text(), HasSubstr("Refusing an encrypted entry"));
    EXPECT_FALSE(isInstalled(product_));
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(FaultsTest, ARetryGoesOnOnceTheServerIsBack) {
    ScriptedServer server(site());
    server.script([](const HttpRequest& asked, HttpReply& reply) {
        // Ranges in the first four segments are served and those in the last four are reset, so
        // the install fails with part of the archive already fetched.
        if (asked.wantsContent() && asked.range && asked.range->first >= kSize / 2) {
            reply.fault = HttpReply::Fault::Reset;
        }
    });
    ASSERT_EQ(install(online(product_, server.url())), NBTAV_ERROR_SERVER_UNREACHABLE);

    server.script(nullptr);
    // The result of retry() only tells that the workflow was taken up again; how it ended comes
    // from await().
    ASSERT_EQ(session().retry(), NBTAV_OK);
    ASSERT_EQ(session().await().status, NBTAV_OK);
    EXPECT_TRUE(isInPlace());
}

TEST_F(FaultsTest, AFullDiskFailsAnInstallButNotAnUninstall) {
    SmallVolume volume(root(), kSize / 2);
    if (!volume) GTEST_SKIP() << "cannot mount";
    // A declared size far below the real one, so that the disk runs full while files are being
    // written instead of the install being turned down beforehand for want of room.
    product_.packages[0].members["ExtractSize"] = "1";
    SampleProduct understated = product_;
    understated.packages[0].members["DownloadSize"] = "1";
    EXPECT_EQ(install(onMedia(understated)), NBTAV_ERROR_DOWNLOAD_DISK_FULL);
    EXPECT_THAT(log_.text(), HasSubstr("No space left on device"));

    const Request request = online(product_).with("installDir", newFolder());
    EXPECT_EQ(install(request), NBTAV_ERROR_DOWNLOAD_DISK_FULL);
    EXPECT_THAT(leftovers(), IsEmpty());

    volume.resize(4 * kSize);
    ASSERT_EQ(install(online(product_)), NBTAV_OK);
    EXPECT_TRUE(isInPlace());

    // As large as the whole volume, which already holds the product, so the write has to run out
    // of room. That failure is expected, and the volume is full afterwards.
    std::ofstream(at("filler")) << std::string(4 * kSize, 'x');
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), testing::ElementsAre("filler"));
}

// On a full disk an uninstall still notes that it has begun before the first file goes, in the room kept for
// that note, so that a removal that another fault cuts short leaves no version that answers "installed"
// without its files.
TEST_F(FaultsTest, AnUninstallOnAFullDiskNotesItsStartBeforeAnyFileGoes) {
    SmallVolume volume(root(), 16 * kSize);
    if (!volume) GTEST_SKIP() << "cannot mount";
    product_.packages.push_back({"Extra", {{"extra", "extra"}}});
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    // Taken before the fault, because the product has two packages here and isInPlace() knows only
    // the first.
    const Tree installed = filesOf(product_);
    std::ofstream(at("filler")) << std::string(16 * kSize, 'x');
    // The host is about to work below the same root, so this process lets go of it first.
    endSession();

    const std::string request = newFolder() + "/request.xml";
    writeFile(request, byVersion(product_).xml());
    // Fails the removal of the tool with EIO from the first attempt on, and keeps failing it, so
    // trying again within the run does not help.
    EXPECT_EQ(runHostWithFailingCalls("uninstall", request, root(),
                                      {{"NBTAV_TEST_FAULT_ONLY", "/Sample/tool"},
                                       {"NBTAV_TEST_FAULT_KIND", "unlink"},
                                       {"NBTAV_TEST_FAULT_AT", "1"},
                                       {"NBTAV_TEST_FAULT_LASTS", "1"},
                                       {"NBTAV_TEST_FAULT", std::to_string(EIO)}}),
              EXIT_FAILURE);
    // Two outcomes are right: the product no longer answers "installed", or it does and every file
    // is still there.
    EXPECT_TRUE(!isInstalled(product_) || filesOf(product_) == installed);
}

TEST_F(FaultsTest, AFailedFirstInstallLeavesNoFolderOfItsMaking) {
    SmallVolume volume(root(), kSize / 2);
    if (!volume) GTEST_SKIP() << "cannot mount";
    product_.packages[0].members["ExtractSize"] = "1";
    product_.packages[0].members["DownloadSize"] = "1";
    // A folder that was there before, with a file of the user's: neither may go when the install
    // cleans up after itself.
    writeFile(at("Kept/mine"), "mine");
    // Each request comes with the topmost folder that the install has to make. For Made/Deeper
    // that is Made itself; Kept already exists, so there it is the product's folder inside.
    const std::pair<Request, std::string> cases[] = {
        {onMedia(product_), folderOf(product_)},
        {onMedia(product_).with("installDir", at("Made/Deeper")), at("Made")},
        {onMedia(product_).with("installDir", at("Kept")), at("Kept/" + product_.name)},
    };
    for (const auto& [request, made] : cases) {
        SCOPED_TRACE(made);
        EXPECT_EQ(install(request), NBTAV_ERROR_DOWNLOAD_DISK_FULL);
        EXPECT_FALSE(exists(made));
        EXPECT_FALSE(isInstalled(product_));
    }
    EXPECT_THAT(leftovers(), testing::ElementsAre("Kept/mine"));
}

TEST_F(FaultsTest, AFirstInstallThatFailedPartWayIsRemovedWithoutItsServer) {
    // A clean round first, so that the database and its tables exist before records are refused.
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    product_.packages.push_back({"Extra", {{"extra", "extra"}}});
    for (const Request& removal : {byVersion(product_), byBaseVersion(product_)}) {
        SCOPED_TRACE(removal.xml());
        {
            // The server lives only in this block, so the uninstall below has to manage without
            // it.
            ScriptedServer server(site());
            refuseProductRecords(true);
            EXPECT_EQ(install(online(product_, server.url())), NBTAV_ERROR_DATABASE);
            refuseProductRecords(false);
        }
        EXPECT_FALSE(isInstalled(product_));
        // Both packages' files are in place although the product is not recorded as installed:
        // this is the half-made state that the uninstall has to clear.
        ASSERT_EQ(filesOf(product_).size(), 2);
        SampleProduct next = product_;
        next.version = "1.1";
        // Such a remainder is no base for an update or a repair; only its removal is accepted.
        EXPECT_EQ(update(onMedia(next)), NBTAV_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(repair(byBaseVersion(product_)), NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED);

        EXPECT_EQ(uninstall(removal), NBTAV_OK);
        EXPECT_FALSE(exists(folderOf(product_)));
        EXPECT_THAT(leftovers(), IsEmpty());
        EXPECT_EQ(
            sql("SELECT * FROM product_installation_meta_info; SELECT * FROM package_installation_info; "
                "SELECT * FROM product_installation_info"),
            "");
    }
}

TEST_F(FaultsTest, AReadOnlyVolumeIsNamedAndNotRetried) {
    SmallVolume volume(newFolder(), 4 * kSize);
    if (!volume) GTEST_SKIP() << "cannot mount";
    const std::string installDir = volume.path() + "/" + product_.name;
    // Made while the volume can still be written, so that the install fails on writing into the
    // folder and not on making it.
    std::filesystem::create_directory(installDir);
    volume.makeReadOnly();

    EXPECT_EQ(install(onMedia(product_).with("installDir", installDir)), NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED);
    EXPECT_THAT(log_.text(), HasSubstr("Read-only file system"));
    EXPECT_THAT(log_.text(), Not(HasSubstr("Retrying")));
    EXPECT_THAT(log_.text(), Not(HasSubstr("Failed to create directory:")));
    EXPECT_FALSE(isInstalled(product_));
}

TEST_F(FaultsTest, AFileThatCannotBeReadIsNotCalledMalformed) {
    const std::pair<const char*, Request> cases[] = {
        {"/Application.json", onMedia(product_)},
        {"/Application.json", online(product_)},
        {"/Core.tavx", onMedia(product_)},
        {"/validation.xml", online(product_)},
    };
    for (const auto& [file, request] : cases) {
        SCOPED_TRACE(request.xml());
        writeFile(at("request.xml"), request.xml());
        writeFile(at("output"), "");
        ChildProcess host([&] {
            // The preloaded library takes effect with the exec, in the host alone; this process
            // keeps its own environment and its own reads.
            setenv("LD_PRELOAD", NBTAV_FAILING_READ, 1);
            setenv("NBTAV_TEST_FAILING_READ", file, 1);
            // In a sanitized build AddressSanitizer refuses to start when another library is
            // loaded ahead of its runtime, as a preloaded one is; this turns that check off.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            if (!freopen(at("output").c_str(), "a", stderr)) return EXIT_FAILURE;
            return execl(NBTAV_EXAMPLE_HOST, "nbtav-host", "install", at("request.xml").c_str(), nullptr);
        });
        EXPECT_EQ(host.wait(), EXIT_FAILURE);
        EXPECT_THAT(readFile(at("output")), HasSubstr("(status 116)"));
        EXPECT_FALSE(isInstalled(product_));
        endSession();
    }
}

TEST_F(FaultsTest, AStoredListThatCannotBeReadKeepsTheUninstallFromEndingWithoutIt) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    writeFile(at("request.xml"), byVersion(product_).xml());
    writeFile(at("output"), "");
    endSession();
    ChildProcess host([&] {
        setenv("LD_PRELOAD", NBTAV_FAILING_READ, 1);
        // The name is made of the product's code and version, with the dot as an underscore, and
        // the package's name and version.
        setenv("NBTAV_TEST_FAILING_READ", "/SMPL_1_0_Core_1.0.tavx", 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        if (!freopen(at("output").c_str(), "a", stderr)) return EXIT_FAILURE;
        return execl(NBTAV_EXAMPLE_HOST, "nbtav-host", "uninstall", at("request.xml").c_str(), nullptr);
    });
    EXPECT_EQ(host.wait(), EXIT_FAILURE);
    EXPECT_THAT(readFile(at("output")), HasSubstr("(status 116)"));
    // The uninstall has stopped with the tool still in place, so the second one, whose reads work,
    // can finish the job.
    EXPECT_TRUE(exists(folderOf(product_) + "/tool"));

    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), testing::UnorderedElementsAre("output", "request.xml"));
}

// An alias takes the owner and group of its folder, or its package fails: a look that the machine fails
// leaves none of root's group behind. The uninstall takes the emptied folder along, so each install finds it
// made again.
TEST_F(FaultsTest, AnAliasTakesTheGroupOfItsFolderOrItsPackageFails) {
    // Must differ from root's group, or an alias that never got its folder's group would look
    // right.
    const gid_t group = getgrnam("nogroup")->gr_gid;
    const std::string folder = at("Aliases");
    const auto makeFolder = [&] {
        // Does nothing when the folder is still there, so this can be called before every install.
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), 0, group), 0);
    };
    product_.packages[0].commands =
        "<Shortcut><Target>[INSTALLDIR]/tool</Target><Directory>" + folder + "</Directory></Shortcut>";
    const Request request = onMedia(product_);
    const auto groupOfAlias = [&] {
        struct stat alias {};
        // lstat looks at the link itself; stat would follow it and report the group of the tool.
        // An empty result means that there is no alias.
        return lstat((folder + "/tool").c_str(), &alias) == 0 ? std::optional<gid_t>(alias.st_gid)
                                                              : std::nullopt;
    };
    makeFolder();
    ASSERT_EQ(install(request), NBTAV_OK);
    ASSERT_EQ(groupOfAlias(), group);
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    endSession();

    const std::string files = newFolder();
    writeFile(files + "/request.xml", request.xml());
    // The traced run and the failing runs share this filter, so call number N of the trace is the
    // call that fails at point N.
    const std::map<std::string, std::string> looks = {{"NBTAV_TEST_FAULT_KIND", "stat"},
                                                      {"NBTAV_TEST_FAULT_ONLY", folder}};
    std::map<std::string, std::string> traced = looks;
    traced["NBTAV_TEST_FAULT_TRACE"] = files + "/trace";
    makeFolder();
    ASSERT_EQ(runHostWithFailingCalls("install", files + "/request.xml", root(), traced), EXIT_SUCCESS);
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    endSession();
    // The trace has one line per call, so its lines give the number of points to fail.
    const long looked = std::ranges::count(readFile(files + "/trace"), '\n');
    fprintf(stderr, "%s", readFile(files + "/trace").c_str());
    // Without a single look the loops below would pass and prove nothing.
    ASSERT_GT(looked, 0);

    for (const int error : {EIO, ENOMEM}) {
        for (long point = 1; point <= looked; ++point) {
            SCOPED_TRACE(std::string(strerror(error)) + " at look " + std::to_string(point));
            std::map<std::string, std::string> settings = looks;
            settings["NBTAV_TEST_FAULT_AT"] = std::to_string(point);
            settings["NBTAV_TEST_FAULT"] = std::to_string(error);
            makeFolder();
            const int status = runHostWithFailingCalls("install", files + "/request.xml", root(), settings);
            const std::optional<gid_t> made = groupOfAlias();
            if (status == EXIT_SUCCESS) {
                EXPECT_EQ(made, group);
            } else {
                EXPECT_EQ(status, EXIT_FAILURE);
                // The group is only printed when the check fails, and then the alias exists.
                EXPECT_TRUE(!made || *made == group) << "of group " << *made;
            }
            // Has to succeed from either state: after a failed run it completes the install, after
            // a good one it meets a product already installed.
            EXPECT_EQ(install(request), NBTAV_OK);
            EXPECT_EQ(groupOfAlias(), group);
            EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
            EXPECT_EQ(groupOfAlias(), std::nullopt);
            endSession();
        }
    }
}

TEST_F(FaultsTest, NoPackageIsRecordedBeforeItsFilesAreOnTheDisk) {
    const Request request = onMedia(product_);
    ASSERT_EQ(install(request), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);

    volumeFlushes.failWith(EIO);
    EXPECT_EQ(install(request), NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM);
    volumeFlushes.failWith(0);
    EXPECT_FALSE(isInstalled(product_));
    // The clean round's uninstall has emptied the table, so a row here could only come from the
    // install whose flush failed.
    EXPECT_EQ(sql("SELECT * FROM package_installation_info"), "");

    ASSERT_EQ(install(request), NBTAV_OK);
    EXPECT_TRUE(isInPlace());
    struct stat folder {};
    ASSERT_EQ(stat(folderOf(product_).c_str(), &folder), 0);
    // The flush has to reach the volume that holds the product's files, not just any volume.
    EXPECT_THAT(volumeFlushes.devices(), Contains(folder.st_dev));
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(FaultsTest, AnUninstallThatCannotRemoveEverythingFailsAndFinishesOnceItCan) {
    LoopVolume volume(newFolder(), 32 << 20);
    if (!volume) GTEST_SKIP() << "cannot mount a loop device";
    const std::string installDir = volume.path() + "/" + product_.name;
    using Kind = Removals::Kind;
    // The kind and the error are copied, as they are parameters and gone once this returns; the
    // volume is taken by reference because it outlives the table of cases.
    const auto failing = [&](Kind kind, int error) {
        return [&volume, kind, error] { removals.failBelow(volume.path(), kind, error); };
    };
    const auto sound = [] { removals.failBelow("", Kind::File, 0); };
    const struct {
        const char* name;
        std::function<void()> fault;
        std::function<void()> mend;
        nbtavStatus status;
    } cases[] = {
        {"read-only volume", [&] { volume.makeReadOnly(true); }, [&] { volume.makeReadOnly(false); },
         NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED},
        {"failing volume", [&] { volume.shutDown(); }, [&] { volume.restart(); },
         NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM},
        {"EIO on unlink", failing(Kind::File, EIO), sound, NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM},
        {"ENOSPC on unlink", failing(Kind::File, ENOSPC), sound, NBTAV_ERROR_DOWNLOAD_DISK_FULL},
        {"EROFS on unlink", failing(Kind::File, EROFS), sound, NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED},
        {"EIO on rmdir", failing(Kind::Folder, EIO), sound, NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM},
        {"ENOSPC on rmdir", failing(Kind::Folder, ENOSPC), sound, NBTAV_ERROR_DOWNLOAD_DISK_FULL},
        {"EROFS on rmdir", failing(Kind::Folder, EROFS), sound, NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED},
    };

    // A file in a subfolder makes the uninstall remove folders as well as files, so that the
    // faults on rmdir are met below the install folder too.
    product_.packages[0].files["folder/inner"] = "inner";
    const Request request = onMedia(product_).with("installDir", installDir);
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        ASSERT_EQ(install(request), NBTAV_OK);
        fault.fault();
        EXPECT_EQ(uninstall(byBaseVersion(product_)), fault.status);
        // A removal cut short no longer answers "installed", yet its package records stay, so that
        // the same request can be run again and finish.
        EXPECT_FALSE(isInstalled(product_));
        EXPECT_NE(sql("SELECT COUNT(*) FROM package_installation_info"), "0\n");
        // Mended before the look at the folder, since a volume that has shut down cannot be relied
        // on to answer.
        fault.mend();
        EXPECT_TRUE(exists(installDir));

        EXPECT_EQ(uninstall(byBaseVersion(product_)), NBTAV_OK);
        EXPECT_FALSE(exists(installDir));
        EXPECT_EQ(
            sql("SELECT * FROM product_installation_meta_info; SELECT * FROM package_installation_info"), "");
        EXPECT_THAT(leftovers(), IsEmpty());
    }
}

// Once such a volume has shut down, even a look at a name fails: that is no sign of the name's absence.
TEST_F(FaultsTest, AnUninstallOnAVolumeThatHasShutDownFailsAndFinishesOnceItIsBack) {
    LoopVolume volume(newFolder(), LoopVolume::kSmallestXfs, LoopVolume::Type::Xfs);
    if (!volume) GTEST_SKIP() << "cannot mount an xfs loop device";
    const std::string installDir = volume.path() + "/" + product_.name;
    product_.packages[0].files["folder/inner"] = "inner";
    ASSERT_EQ(install(onMedia(product_).with("installDir", installDir)), NBTAV_OK);
    const std::string records = "SELECT COUNT(*) FROM package_installation_info";
    // The count before the fault; the failed uninstall must not drop a single package record.
    const std::string recorded = sql(records);

    volume.shutDown();
    EXPECT_EQ(uninstall(byBaseVersion(product_)), NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM);
    EXPECT_EQ(sql(records), recorded);
    volume.restart();
    // Nothing may have been taken for removed while the volume gave no answers: both files are
    // there once it is back.
    EXPECT_TRUE(exists(installDir + "/tool") && exists(installDir + "/folder/inner"));

    EXPECT_EQ(uninstall(byBaseVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(exists(installDir));
    EXPECT_EQ(sql("SELECT * FROM product_installation_meta_info; SELECT * FROM package_installation_info"),
              "");
    EXPECT_THAT(leftovers(), IsEmpty());
}

// Slow: it sits out the library's whole patience.
TEST_F(FaultsTest, ALockedDatabaseEndsAnUninstallBeforeAnyFileGoes) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    {
        // Only the root is quoted; the path after it stays bare so that the shell expands its
        // wildcard. The cd also makes the root the folder in which sqlite3 writes its output.
        const std::string command =
            "cd " + shellWord(root()) + " && sqlite3 Library/App*/Kelvo/mirt/nbtav.db";
        // The "e" closes the pipe in programs started later, so none of them holds it open. At the
        // end of the block pclose ends sqlite3's input, and its open transaction is rolled back,
        // which frees the database.
        const std::unique_ptr<FILE, int (*)(FILE*)> writer(popen(command.c_str(), "we"), pclose);
        ASSERT_TRUE(writer);
        // BEGIN IMMEDIATE takes the write lock at once, not at the first change. The file "locked"
        // is written by the statement after it, so its appearance shows that the lock has been
        // requested and answered.
        fputs("BEGIN IMMEDIATE;\n.once locked\nSELECT 1;\n", writer.get());
        // The pipe is buffered; without this the commands could stay here, and the wait below
        // would run out.
        fflush(writer.get());
        ASSERT_TRUE(eventually([&] { return exists(at("locked")); }));

        EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_ERROR_DATABASE);
        // Checked while the lock is still held: the uninstall gave up before it touched a file.
        EXPECT_TRUE(isInPlace());
    }
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), testing::ElementsAre("locked"));
}

}  // namespace
}  // namespace test
