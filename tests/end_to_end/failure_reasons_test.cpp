/*
 * Provokes failures one by one and checks that the status fits and that the final message names
 * the cause: the package, path, address or system error concerned. Two tables run workflows inside
 * the test process, against a local server whose replies a case can script. A third runs the
 * example host with system calls that fail beneath it, and a small mounted volume supplies a full
 * and a read-only disk. Cases of one table share the root, the server and the database, so each
 * loop clears the script and ends the session after a case, and some cases tidy up or use codes of
 * their own.
 */
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "failing_host.h"
#include "tests/host/end_to_end_test.h"
#include "tests/support/loopback.h"
#include "tests/support/processes.h"
#include "tests/support/scripted_server.h"
#include "tests/support/small_volume.h"
#include "tests/support/validation_data.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

class FailureReasonsTest : public EndToEndTest {
protected:
    // Four segments, so that a case can spoil the second one. The content is random and hardly
    // compresses, which keeps the archive about this large.
    static constexpr size_t kSize = 4 * kSmallestSegment;

    // The message of the workflow's final report.
    std::string finalMessage() {
        // The reports belong to the session, so this has to be called before endSession(). Without
        // a report it answers an empty text, on which the expected names are then missed, rather
        // than taking the last element of an empty vector.
        const std::vector<Report> reports = session().reports();
        return reports.empty() ? "" : reports.back().message;
    }

    // The file is there once online() has published the product.
    std::string archiveOf(const SampleProduct& product, const std::string& package) const {
        return site() + "/" + placeOf(product) + "/" + package + ".zip";
    }

    // The sample under another code and name, so that what one case records leaves the others alone.
    SampleProduct called(const std::string& code) const {
        // Works on a copy, so product_ keeps its own code for the other cases.
        SampleProduct product = product_;
        product.code = code;
        product.name = code;
        return product;
    }

    SampleProduct product_{.packages = {{"Core", {{"tool", randomBytes(kSize)}}}}};
};

TEST_F(FailureReasonsTest, EachFailureNamesItsCause) {
    ScriptedServer server(site());
    const ReservedPort refusing;
    // Puts the packages at one address while the package service stays at the working server. The
    // description then arrives, and the failure belongs to the package; a bad address without this
    // setting already fails at the description, with another status.
    const auto packagesAt = [&](const SampleProduct& product, const std::string& url) {
        return online(product, url).with("TuvorPackageServiceURL", server.url());
    };
    // make() changes its own copy of the product, fills in the texts that the message must hold
    // and returns the request to install. Many of these texts hold paths or addresses that are
    // known only once the product is on the media or the server.
    const struct Case {
        const char* name;
        std::function<Request(SampleProduct&, std::vector<std::string>&)> make;
        nbtavStatus status;
    } cases[] = {
        {"a work folder that is not a folder",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             std::filesystem::remove_all(at(".kelvoTemp"));
             writeFile(at(".kelvoTemp"), "someone's");
             named = {"'" + at(".kelvoTemp") + "'", "not a folder"};
             return onMedia(product);
         },
         NBTAV_ERROR_WORK_FOLDER},
        {"content at an address of another scheme",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             // Removes the file that the case before put in the place of the work folder; with it
             // there, this install would fail for that reason instead.
             std::filesystem::remove(at(".kelvoTemp"));
             product.members["Cdn"] = R"({"NonSecure": "file:///etc"})";
             // The quote is left open because the address may go on with the path of the package.
             named = {"'file:///etc", "neither http nor https"};
             return online(product, server.url());
         },
         NBTAV_ERROR_DOWNLOAD_INVALID_INPUT},
        {"an archive missing from the media",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             // Changes the name in the description, while the archive on the media is still
             // Core.zip.
             product.packages[0].members["PackageName"] = jsonText("Absent");
             const Request request = onMedia(product);
             named = {"Absent", request.product.esdDirectory};
             return request;
         },
         NBTAV_ERROR_INVALID_ARGUMENT},
        {"a description that does not parse",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             // Members are raw JSON, which is why ordinary strings go through jsonText(). A lone
             // brace opens an object that never closes, so the whole description is unreadable.
             product.members["Name"] = "{";
             const Request request = onMedia(product);
             named = {request.product.esdDirectory + "/Application.json"};
             return request;
         },
         NBTAV_ERROR_INVALID_DESCRIPTION},
        {"a malformed condition",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             product.packages[0].members["Condition"] = jsonText("[Unknown]==1");
             named = {"Core", "[Unknown]==1"};
             return onMedia(product);
         },
         NBTAV_ERROR_INVALID_DESCRIPTION},
        {"a segment that is always corrupt",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             server.script([](const HttpRequest& asked, HttpReply& reply) {
                 // Segments are counted from 0 here and from 1 in the message: a range that starts
                 // at kSmallestSegment gives 1, which is "segment 2". The space after the number
                 // in the expected text keeps "segment 21" from passing.
                 const bool isSecondSegment = asked.range && asked.range->first / kSmallestSegment == 1;
                 // One flipped bit leaves the length and the status of the reply as they were, so
                 // the damage shows in the checksum. The script does so on every request for the
                 // segment, and asking again does not help.
                 if (asked.target.ends_with(".zip") && isSecondSegment) reply.body[0] ^= 1;
             });
             const Request request = online(product, server.url());
             named = {"Core", server.url(placeOf(product) + "/Core.zip"), "segment 2 "};
             return request;
         },
         NBTAV_ERROR_DOWNLOAD_CORRUPT},
        {"a description server whose name does not resolve",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             named = {"'http://" + kUnresolvableHost + "/",
                      "The name '" + kUnresolvableHost + "' did not resolve"};
             return online(product, "http://" + kUnresolvableHost);
         },
         NBTAV_ERROR_DOWNLOAD},
        {"a package server whose name does not resolve",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             const std::string url = "http://" + kUnresolvableHost;
             named = {"Core", url + "/" + placeOf(product) + "/Core.zip",
                      "The name '" + kUnresolvableHost + "' did not resolve"};
             return packagesAt(product, url);
         },
         NBTAV_ERROR_SERVER_UNREACHABLE},
        {"a package server that refuses connections",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             // Nothing accepts connections on the reserved port, so the name lookup plays no part
             // and the system's own "Connection refused" has to reach the message.
             const std::string url = "http://" + refusing.address();
             named = {"Core", url + "/" + placeOf(product) + "/Core.zip", "Connection refused"};
             return packagesAt(product, url);
         },
         NBTAV_ERROR_CONNECTION},
        {"a connection that always drops",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             server.script([](const HttpRequest& asked, HttpReply& reply) {
                 // The connection closes before the first byte of content. The description and the
                 // validation data do not end in .zip and still arrive, so the drop hits the
                 // archive.
                 if (asked.target.ends_with(".zip") && asked.wantsContent()) {
                     reply.fault = HttpReply::Fault::Close;
                     reply.faultAfter = 0;
                 }
             });
             const Request request = online(product, server.url());
             named = {"Core", server.url(placeOf(product) + "/Core.zip"), "Connection Dropped"};
             return request;
         },
         NBTAV_ERROR_CONNECTION},
        {"a DownloadSize one byte off",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             const Request request = online(product);
             // The product is published once to learn the archive's size and again with a wrong
             // one. The digit is appended to the text, so a size of 5000 would be published as
             // 50001, and the message has to quote both numbers.
             const std::string size = std::to_string(std::filesystem::file_size(archiveOf(product, "Core")));
             product.packages[0].members["DownloadSize"] = size + "1";
             online(product);
             named = {"Core", "published size " + size + "1", "size " + size + " that its validation data"};
             return request;
         },
         NBTAV_ERROR_VALIDATION_DATA},
        {"a damaged archive on the media",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             const Request request = onMedia(product);
             // A zip file keeps its directory at the end, so cutting the archive to about half
             // loses the list of entries along with part of the content.
             std::filesystem::resize_file(request.product.esdDirectory + "/Core.zip", kSize / 2);
             named = {"Core", request.product.esdDirectory + "/Core.zip"};
             return request;
         },
         NBTAV_ERROR_EXTRACT},
        {"an archive entry that leaves its folder",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             product.packages[0].files["up/up/escape"] = "out";
             const Request request = onMedia(product);
             const std::string archive = request.product.esdDirectory + "/Core.zip";
             std::string bytes = readFile(archive);
             // The name is patched in the finished archive, as a zip tool may not store one with
             // ".." in it. Both spellings have 17 characters, so the offsets in the archive stay
             // right. A zip holds each name twice, before the content and in the directory, hence
             // the loop; it ends because the new name no longer matches.
             for (size_t at = bytes.find("Core/up/up/escape"); at != bytes.npos;
                  at = bytes.find("Core/up/up/escape")) {
                 bytes.replace(at, 17, "Core/../../escape");
             }
             writeFile(archive, bytes);
             named = {"Core", archive, "the entry 'Core/../../escape' would leave its folder"};
             return request;
         },
         NBTAV_ERROR_EXTRACT},
        {"a package larger than the disk",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             product.packages[0].members["ExtractSize"] = "1000000000000000000";
             // The figure expected begins as 1.1 times the ExtractSize does: 10^18 gives
             // 1100000000000000000. Comparing the leading digits alone leaves room for what else
             // is counted.
             named = {folderOf(product), "'11000000000", "free"};
             return onMedia(product);
         },
         NBTAV_ERROR_NO_SPACE},
        {"a file that the package XML names and the archive lacks",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             product.packages[0].assets = R"(<Asset source="[StagingFolder]/absent" target="[INSTALLDIR]"/>)";
             // The staging folder between the brace and the file name is not known here, so the
             // two ends of the entry are looked for separately.
             named = {"{", "/absent,NA,NA}"};
             return onMedia(product);
         },
         NBTAV_ERROR_SOURCE_MISSING},
        {"a product record that the database refuses",
         [&](SampleProduct& product, std::vector<std::string>& named) {
             // Another product is installed first, so the database already exists when it starts
             // to refuse. Nothing in this table lifts the refusal again, which a case added below
             // this one would have to reckon with.
             install(onMedia(SampleProduct{.code = "OTHR", .name = "Other", .packages = product.packages}));
             refuseProductRecords(true);
             named = {"SMPL", "nbtav.db"};
             return onMedia(product);
         },
         NBTAV_ERROR_DATABASE},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        SampleProduct product = product_;
        std::vector<std::string> named;
        const Request request = failure.make(product, named);
        EXPECT_EQ(install(request), failure.status);
        // Read before the session ends, since the reports go with it.
        const std::string message = finalMessage();
        for (const std::string& text : named) {
            EXPECT_THAT(message, HasSubstr(text));
        }
        // A report is a single line, even where it quotes the system or a path.
        EXPECT_EQ(message.find('\n'), std::string::npos);
        server.script(nullptr);
        endSession();
    }
}

// Failures that come of what is recorded or asked, of where the library may write, and of what a server
// lacks. Each case runs its workflows, and returns the status of the last.
TEST_F(FailureReasonsTest, EachRefusalNamesItsCause) {
    ScriptedServer server(site());
    const auto missingOnServer = [&](const std::string& suffix) {
        // The suffix is captured by value because the script outlives this call and runs when a
        // request comes in.
        server.script([suffix](const HttpRequest& asked, HttpReply& reply) {
            if (asked.target.ends_with(suffix)) reply = {.status = 404};
        });
    };
    // Here a case runs its own workflows, because many need an uninstall, an update or a repair,
    // or an install beforehand. The expected texts have to be set before it returns.
    const struct Case {
        const char* name;
        std::function<nbtavStatus(std::vector<std::string>&)> run;
        nbtavStatus status;
    } cases[] = {
        {"a product none of whose packages' conditions holds",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("COND");
             // This condition is well formed but false on a real system. The sample has one
             // package, so nothing is left to install, which is another status than that of a
             // malformed condition.
             product.packages[0].members["Condition"] = jsonText("[OSVersion]<1.0");
             named = {"COND 1.0", "Condition holds"};
             return install(onMedia(product));
         },
         NBTAV_ERROR_NOTHING_TO_DO},
        {"a dependency that another product still needs",
         [&](std::vector<std::string>& named) {
             const SampleProduct needed = called("NEED");
             // Installing USER brings NEED along and records that USER refers to it. That one
             // reference is what blocks the uninstall below and what the message counts.
             EXPECT_EQ(install(onMedia(called("USER")).needing(onMedia(needed))), NBTAV_OK);
             named = {"NEED", "referred by 1 product"};
             return uninstall(byVersion(needed));
         },
         NBTAV_ERROR_NOTHING_TO_DO},
        {"an uninstall by a base version that is not installed",
         [&](std::vector<std::string>& named) {
             named = {"sapcode ABSN", "baseversion 1.0"};
             // By base version an absent product has a status of its own; the case further down
             // that asks by exact version gets NBTAV_ERROR_UNEXPECTED.
             return uninstall(byBaseVersion(called("ABSN")));
         },
         NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED},
        {"an update without its folder",
         [&](std::vector<std::string>& named) {
             named = {"EsdDirectory"};
             return update(online(called("UPDT")));
         },
         NBTAV_ERROR_INVALID_ARGUMENT},
        {"an update of a product that is not installed",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("NOBS");
             // The version moves to 1.1 while the base version stays 1.0. The update looks for an
             // installed 1.0, and NOBS was never installed.
             product.version = "1.1";
             named = {"sapcode NOBS and baseversion 1.0", "update mode"};
             return update(onMedia(product));
         },
         NBTAV_ERROR_INVALID_ARGUMENT},
        {"an update larger than the disk",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("BIGU");
             EXPECT_EQ(install(onMedia(product)), NBTAV_OK);
             product.version = "1.1";
             product.packages[0].version = "1.1";
             // With a tenth added, 9 * 10^18 becomes 9.9 * 10^18. That is beyond a signed 64-bit
             // number, whose limit is about 9.22 * 10^18, but within an unsigned one; a sum that
             // wrapped round would not begin with 99.
             product.packages[0].members["ExtractSize"] = "9000000000000000000";
             named = {folderOf(product), "'99000000000", "free"};
             return update(onMedia(product));
         },
         NBTAV_ERROR_NO_SPACE_FOR_UPDATE},
        {"a package without validation data",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("NOVA");
             product.packages[0].members["ValidationURL"] = jsonText("");
             named = {"Core", "no ValidationURL"};
             return install(online(product));
         },
         NBTAV_ERROR_DOWNLOAD},
        {"validation data that the server lacks",
         [&](std::vector<std::string>& named) {
             const SampleProduct product = called("NOXM");
             const Request request = online(product, server.url());
             // Affects the validation data alone: the description is a .json file and is still
             // served.
             missingOnServer(".xml");
             named = {"Core", "answered 404 for '" + server.url(placeOf(product) + "/Core.xml") + "'"};
             return install(request);
         },
         NBTAV_ERROR_DOWNLOAD_NOT_FOUND},
        {"an archive that the server lacks",
         [&](std::vector<std::string>& named) {
             const SampleProduct product = called("NOZP");
             const Request request = online(product, server.url());
             // The validation data is still served, so the workflow gets as far as the archive
             // before it meets the 404.
             missingOnServer(".zip");
             named = {"Core", "answered 404 for '" + server.url(placeOf(product) + "/Core.zip") + "'"};
             return install(request);
         },
         NBTAV_ERROR_DOWNLOAD_NOT_FOUND},
        {"an install folder with a file in its way",
         [&](std::vector<std::string>& named) {
             const std::string blocker = at("blocker");
             // A plain file stands where a parent folder is needed, so the system refuses the
             // folder below it with "Not a directory".
             writeFile(blocker, "");
             named = {blocker + "/BLCK", "Not a directory"};
             return install(onMedia(called("BLCK")).with("installDir", blocker + "/BLCK"));
         },
         NBTAV_ERROR_UNEXPECTED},
        {"a description that asks for a newer library",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("NEWR");
             product.members["MinimumSupportedClientVersion"] = jsonText("99.0");
             named = {"NEWR", "99.0"};
             return install(onMedia(product));
         },
         NBTAV_ERROR_CLIENT_TOO_OLD},
        {"a language that the product lacks",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("LANG");
             product.members["SupportedLanguages"] = R"({"Language": [{"locale": "fr_FR"}]})";
             named = {"LANG", "language 'en_US' is not present"};
             return install(onMedia(product));
         },
         NBTAV_ERROR_LANGUAGE_NOT_OFFERED},
        {"a request for another version than the one in its folder",
         [&](std::vector<std::string>& named) {
             Request request = onMedia(called("VERS"));
             // Changed after onMedia() has written the description, so the request says 1.5 and
             // the folder still holds 1.0. The next case does the same with the product code.
             request.product.version = "1.5";
             named = {"Version '1.5' is passed", "it is '1.0'"};
             return install(request);
         },
         NBTAV_ERROR_INVALID_DESCRIPTION},
        {"a request for another product than the description's",
         [&](std::vector<std::string>& named) {
             Request request = onMedia(called("DESC"));
             request.product.code = "ASKD";
             named = {"'ASKD'", "'DESC'"};
             return install(request);
         },
         NBTAV_ERROR_INVALID_DESCRIPTION},
        {"the machine root as the install folder",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("TOPD");
             product.members["InstallDir"] = R"({"value": )" + jsonText(root()) + "}";
             named = {"'" + root() + "'"};
             return install(onMedia(product));
         },
         NBTAV_ERROR_INSTALL_DIR_IS_ROOT},
        {"an install folder on a case-sensitive volume that is refused",
         [&](std::vector<std::string>& named) {
             // Lasts to the end of this case, which covers the install and restores the variable
             // before the next one.
             const ScopedVariable strict("NBTAV_REFUSE_CASE_SENSITIVE", "1");
             named = {folderOf(called("CASE")), "case sensitive"};
             return install(onMedia(called("CASE")));
         },
         NBTAV_ERROR_CASE_SENSITIVE_VOLUME},
        {"a program of the package that fails",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("PROG");
             // /bin/false exits with 1 and the list accepts 0 alone, so the program counts as
             // failed. The message gives the path and then that exit code.
             product.packages[0].commands =
                 "<RunProgram><Run><Path>/bin/false</Path><SuccessExitCodes><ExitCode>0</ExitCode></"
                 "SuccessExitCodes></Run></RunProgram>";
             named = {"{/bin/false,1,"};
             return install(onMedia(product));
         },
         NBTAV_ERROR_RUN_PROGRAM},
        {"an uninstall of a version that is not installed",
         [&](std::vector<std::string>& named) {
             named = {"'GONE'", "'1.0'", "is installed on machine"};
             return uninstall(byVersion(called("GONE")));
         },
         NBTAV_ERROR_UNEXPECTED},
        {"a repair of a product that is not installed",
         [&](std::vector<std::string>& named) {
             named = {"RPRD 1.0", "none of them is installed"};
             return repair(byVersion(called("RPRD")));
         },
         NBTAV_ERROR_NOTHING_TO_DO},
        {"an archive without a command list",
         [&](std::vector<std::string>& named) {
             const Request request = onMedia(called("NOCL"));
             const std::string archive = request.product.esdDirectory + "/Core.zip";
             // Takes the command list out of an otherwise sound archive, so extraction works and
             // the content is what fails.
             shell("zip -qd " + shellWord(archive) + " Core.tavx");
             named = {"Number of tavx file", archive};
             return install(request);
         },
         NBTAV_ERROR_PACKAGE_CONTENT},
        {"a command list of another package",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("OTHL");
             product.packages[0].members["PackageName"] = jsonText("Main");
             const Request request = onMedia(product);
             // The archive is renamed to match the description, or it would count as missing. The
             // command list inside still says Core, and that contradiction is the failure.
             shell("cd " + shellWord(request.product.esdDirectory) + " && mv Core.zip Main.zip");
             named = {"(Main)", "('Core')"};
             return install(request);
         },
         NBTAV_ERROR_PACKAGE_XML},
        {"an install folder that is too long",
         [&](std::vector<std::string>& named) {
             SampleProduct product = called("LONG");
             product.members["InstallDir"] =
                 R"({"value": "[KelvoProgramFiles]/LONG", "maxPath": ")" + std::string(256, 'x') + "\"}";
             named = {folderOf(product), "too long"};
             return install(onMedia(product));
         },
         NBTAV_ERROR_PATH_TOO_LONG},
        {"a machine root where the applications' folder cannot be made",
         [&](std::vector<std::string>& named) {
             const std::string applications = at("Applications");
             std::filesystem::remove_all(applications);
             writeFile(applications, "");
             named = {"[KelvoProgramFiles]/ROOT", "machine root '" + root() + "'", "NBTAV_ROOT"};
             // The status is kept so that the file can be removed before the case returns and the
             // applications' folder can be made again.
             const nbtavStatus status = install(onMedia(called("ROOT")));
             std::filesystem::remove(applications);
             return status;
         },
         NBTAV_ERROR_PATH_NOT_ABSOLUTE},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        std::vector<std::string> named;
        EXPECT_EQ(failure.run(named), failure.status);
        const std::string message = finalMessage();
        for (const std::string& text : named) {
            EXPECT_THAT(message, HasSubstr(text));
        }
        // None of these failures comes of the download folder, so no message may put the blame
        // there.
        EXPECT_THAT(message, Not(HasSubstr("download folder")));
        EXPECT_EQ(message.find('\n'), std::string::npos);
        server.script(nullptr);
        endSession();
    }
}

// A host takes lines of these levels for signs of a failure.
TEST_F(FailureReasonsTest, ALifeThatSucceedsLogsNoErrorAndALaunchWithoutAUserSaysWhy) {
    const std::string marker = at("launched");
    // The tool writes its own path to the marker. A status of NBTAV_OK does not show that the
    // program ran, so the test waits for this file.
    product_.packages[0].files = {{"tool", "#!/bin/sh\necho \"$0\" >" + shellWord(marker)}};
    product_.members["AppLaunch"] = jsonText("[INSTALLDIR]/tool");
    ASSERT_EQ(install(online(product_)), NBTAV_OK);
    ASSERT_EQ(launch(byVersion(product_)), NBTAV_OK);
    ASSERT_TRUE(eventually([&] { return exists(marker); }));
    ASSERT_EQ(repair(byVersion(product_)), NBTAV_OK);
    // Each line begins with its level, and 50 and 60 are the ones that must not occur. The log
    // holds the install, the launch and the repair at this point.
    for (const std::string& line : log_.lines()) {
        EXPECT_FALSE(line.starts_with("50 ") || line.starts_with("60 ")) << line;
    }

    endSession();
    // The second value looks like a user id, but the variable is taken as a name, so it must fail
    // in the same way as the first.
    for (const char* unknown : {"no such user", "1000"}) {
        SCOPED_TRACE(unknown);
        log_.clear();
        const ScopedVariable nobody("NBTAV_CONSOLE_USER", unknown);
        EXPECT_EQ(launch(byVersion(product_)), NBTAV_ERROR_UNEXPECTED);
        EXPECT_THAT(log_.text(),
                    HasSubstr("NBTAV_CONSOLE_USER '" + std::string(unknown) + "' names no user"));
        EXPECT_THAT(log_.text(),
                    HasSubstr("There is no console user to launch app from path '" + folderOf(product_) +
                              "/tool': NBTAV_CONSOLE_USER '" + unknown + "' names no user of this system"));
        EXPECT_THAT(log_.text(), Not(HasSubstr("with error code")));
        endSession();
    }
    {
        // As root, where no desktop session has an owner; a machine with one launches for her.
        const ScopedVariable unset("NBTAV_CONSOLE_USER", std::nullopt);
        // Both variables are unset, as either could supply a user and hide the case in which
        // nobody is logged in.
        const ScopedVariable notSudo("SUDO_UID", std::nullopt);
        log_.clear();
        // The user is checked first, so without root nothing is launched here. As root, a launch
        // that succeeds for the owner of a desktop session is accepted and skips the check.
        if (getuid() == 0 && launch(byVersion(product_)) == NBTAV_ERROR_UNEXPECTED) {
            EXPECT_THAT(log_.text(),
                        HasSubstr("nobody is logged in at a desktop session; set NBTAV_CONSOLE_USER "
                                  "to the name of the user to launch it for"));
        }
        endSession();
    }
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
}

// The machine's faults, told by one table wherever a system call meets them.
TEST_F(FailureReasonsTest, AFullOrReadOnlyVolumeIsTheMachinesFault) {
    // Half the size of the package's content, which therefore cannot fit. Mounting may not be
    // possible on a machine, and the test is then skipped.
    SmallVolume volume(newFolder(), kSize / 2);
    if (!volume) GTEST_SKIP() << "cannot mount";
    // The description claims one byte, so the check of free space lets the install begin and the
    // disk fills up during a write. With the true size the install would be refused earlier, with
    // another status.
    product_.packages[0].members["ExtractSize"] = "1";
    product_.packages[0].members["DownloadSize"] = "1";
    const std::string installDir = volume.path() + "/" + product_.name;
    std::filesystem::create_directory(installDir);

    EXPECT_EQ(install(onMedia(product_).with("installDir", installDir)), NBTAV_ERROR_DOWNLOAD_DISK_FULL);
    EXPECT_THAT(finalMessage(), HasSubstr("Core"));
    EXPECT_THAT(finalMessage(), HasSubstr("No space left on device"));

    // Enlarged so that space is no longer a possible cause, and read-only is the one fault left.
    // The media folder has to be created before that switch.
    volume.resize(8 * kSize);
    Request request = online(SampleProduct{.packages = {{"Core", {{"tool", randomBytes(kSize)}}}}});
    request.product.esdDirectory = volume.path() + "/media";
    std::filesystem::create_directory(request.product.esdDirectory);
    volume.makeReadOnly();
    EXPECT_EQ(download(request), NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED);
    // The description is the file named because the download fails on it, before any package.
    EXPECT_THAT(finalMessage(), HasSubstr(request.product.esdDirectory + "/Application.json"));
}

// The first call of one kind on a path that holds a text fails beneath the example host, as a failing
// machine would make it; the host's report names the system's error and the file that the call met.
TEST_F(FailureReasonsTest, AMachineFaultNamesTheSystemsErrorAndTheFile) {
    // The place is a part of a path, the kind names the call, and the error is an errno value.
    struct Fault {
        std::string place;
        std::string kind;
        int error;
    };
    const auto runHost = [&](const std::string& command, const Request& request, const Fault& fault) {
        // The test's own session ends before a second process works on the same root.
        endSession();
        const std::string folder = newFolder();
        writeFile(folder + "/request.xml", request.xml());
        EXPECT_EQ(runHostWithFailingCalls(command, folder + "/request.xml", root(),
                                          {{"NBTAV_TEST_FAULT_ONLY", fault.place},
                                           {"NBTAV_TEST_FAULT_KIND", fault.kind},
                                           {"NBTAV_TEST_FAULT_AT", "1"},
                                           {"NBTAV_TEST_FAULT_LASTS", "1"},
                                           {"NBTAV_TEST_FAULT", std::to_string(fault.error)}},
                                          folder + "/output"),
                  EXIT_FAILURE);
        // The host exits with EXIT_FAILURE for every fault here, so the library's status has to be
        // read from its text.
        return readFile(folder + "/output");
    };
    // The shortcut makes the install create a link on the user's desktop, which the fault on links
    // needs; the plain sample has no shortcut.
    const SampleProduct withAlias{
        .code = "ALIA",
        .name = "Aliased",
        .packages = {{.name = "Core",
                      .files = {{"tool", "tool"}},
                      .commands = "<Shortcut><Target>[INSTALLDIR]/tool</Target><Directory>[UserDesktop]"
                                  "</Directory></Shortcut>"}}};
    const std::string lists = "Library/Application Support/Kelvo/Installers/uninstallXml";
    const std::string database = "Library/Application Support/Kelvo/mirt/nbtav.db";
    const struct Case {
        const char* name;
        const char* command;
        SampleProduct product;
        Fault fault;
        nbtavStatus status;
        std::vector<std::string> named;
    } cases[] = {
        {"a full disk under the database",
         "install",
         called("DBFL"),
         {"/mirt/nbtav.db", "write", ENOSPC},
         NBTAV_ERROR_DATABASE,
         {at(database), "No space left on device"}},
        {"a full disk under an uninstall list",
         "install",
         called("LSFL"),
         {"/uninstallXml/", "write", ENOSPC},
         NBTAV_ERROR_WRITE_XML,
         {at(lists) + "/LSFL_1_0_Core_1.0.tavx", "No space left on device"}},
        {"an alias on a read-only volume",
         "install",
         withAlias,
         {"/Desktop/", "link", EROFS},
         NBTAV_ERROR_CREATE,
         {"/Desktop/", "Read-only file system"}},
        {"a move on a read-only volume",
         "install",
         called("MVRO"),
         {"/.kelvoTemp/", "rename", EROFS},
         NBTAV_ERROR_MOVE,
         {"/tool", "Read-only file system"}},
        {"a download on a read-only volume",
         "download",
         called("DLRO"),
         {"/Downloads/", "create", EROFS},
         NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED,
         {at("Downloads/Application.json"), "Read-only file system"}},
        {"a download without memory",
         "download",
         called("DLNM"),
         {"/Downloads/", "create", ENOMEM},
         NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM,
         {at("Downloads/Application.json"), "Cannot allocate memory"}},
        {"a failing read of the records at uninstall",
         "uninstall",
         called("UNRD"),
         {"/mirt/nbtav.db", "read", EIO},
         NBTAV_ERROR_DATABASE,
         {at(database), "Input/output error"}},
    };
    std::filesystem::create_directories(at("Downloads"));
    // An undisturbed install first, so the database and the shared folders exist and the faults
    // strike ordinary work on them.
    ASSERT_EQ(install(onMedia(called("OTHR"))), NBTAV_OK);
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        // The command is a C string; without std::string the comparison would be between two
        // addresses.
        Request request =
            failure.command == std::string("download") ? online(failure.product) : onMedia(failure.product);
        if (failure.command == std::string("download")) request.product.esdDirectory = at("Downloads");
        if (failure.command == std::string("uninstall")) {
            // The product is installed without a fault before the request is exchanged for one by
            // version, so the failing read happens in the uninstall.
            ASSERT_EQ(install(request), NBTAV_OK);
            request = byVersion(failure.product);
        }
        const std::string output = runHost(failure.command, request, failure.fault);
        EXPECT_THAT(output, HasSubstr("(status " + std::to_string(failure.status) + ")"));
        for (const std::string& text : failure.named) {
            EXPECT_THAT(output, HasSubstr(text));
        }
    }
}

}  // namespace
}  // namespace test
