// A content server that chooses every byte of its replies: what it may make the library do, and what not.

#include "tests/host/end_to_end_test.h"
#include "tests/support/processes.h"
#include "tests/support/scripted_server.h"
#include "tests/support/validation_data.h"

namespace test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class HostileServerTest : public EndToEndTest {
protected:
    // The message of the last final report.
    std::string finalMessage() { return session().reports().back().message; }

    SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}}};
    ScriptedServer server_{site()};
};

// Fetches of no published size stop at their cap, on the disk and in memory. The body is finite, so that
// a library without the cap ends too, having written all of it.
TEST_F(HostileServerTest, ABodyOfNoPublishedSizeStopsAtItsCap) {
    constexpr size_t kChunk = 64 << 10;
    constexpr size_t kOffered = size_t{128} << 20;
    const struct {
        const char* file;
        nbtavStatus status;
        const char* cap;
    } cases[] = {
        {"/Application.json", NBTAV_ERROR_INVALID_DESCRIPTION, "4194304"},
        {"/Core.xml", NBTAV_ERROR_VALIDATION_DATA, "8388608"},
    };
    const Request request = online(product_, server_.url());
    session();
    for (const auto& [file, status, cap] : cases) {
        SCOPED_TRACE(file);
        server_.script([file = std::string(file)](const HttpRequest& asked, HttpReply& reply) {
            if (asked.target.substr(0, asked.target.find('?')).ends_with(file)) {
                reply = {.body = std::string(kChunk, ' '), .repeats = kOffered / kChunk};
            }
        });
        const size_t peakBefore = peakMemory();
        const uint64_t writtenBefore = bytesWrittenSoFar();

        EXPECT_EQ(install(request), status);
        EXPECT_LT(bytesWrittenSoFar() - writtenBefore, uint64_t{2} * std::stoull(cap));
        EXPECT_LT(peakMemory() - peakBefore, size_t{64} << 20);
        EXPECT_THAT(finalMessage(), AllOf(HasSubstr(server_.url()), HasSubstr(file), HasSubstr(cap)));
    }
}

TEST_F(HostileServerTest, APasswordInAnAddressIsPrintedNowhere) {
    static LogCapture logger;  // the library keeps it beyond this test
    ASSERT_EQ(nbtavSetLogger(&logger), NBTAV_OK);
    std::string url = server_.url();
    url.insert(url.find("//") + 2, "alice:hunter2@");
    const Request request = online(product_, url);

    ASSERT_EQ(install(request), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    server_.script([](const HttpRequest& asked, HttpReply& reply) {
        if (asked.target.ends_with(".zip")) reply = {.status = 404};
    });
    EXPECT_EQ(install(request), NBTAV_ERROR_DOWNLOAD_NOT_FOUND);
    const std::string message = finalMessage();
    EXPECT_THAT(message, HasSubstr("http://***@127.0.0.1"));
    endSession();

    std::string written = message + log_.text() + logger.text();
    for (const auto& [path, content] : treeOf(root())) {
        written += content;
    }
    EXPECT_THAT(written, HasSubstr("The file to be downloaded is http://***@127.0.0.1"));
    EXPECT_THAT(written, Not(HasSubstr("hunter2")));
}

TEST_F(HostileServerTest, CredentialsStayWithTheOriginTheyWereGivenFor) {
    ScriptedServer other(site());
    server_.script([&](const HttpRequest& asked, HttpReply& reply) {
        if (asked.target.find("/Application.json") != std::string::npos) {
            reply = {.status = 302, .headers = {{"Location", other.url(asked.target.substr(1))}}};
        }
    });
    const Request request = online(product_, server_.url()).with("x-api-key", "opensesame");
    ASSERT_EQ(install(request), NBTAV_OK);

    const auto sentKey = [](const HttpRequest& asked) { return asked.headers.contains("x-api-key"); };
    EXPECT_TRUE(std::ranges::all_of(server_.requests(), sentKey));
    ASSERT_FALSE(other.requests().empty());
    EXPECT_TRUE(std::ranges::none_of(other.requests(), sentKey));
}

TEST_F(HostileServerTest, AnAddressOfAnotherSchemeIsRefusedByName) {
    ScriptedServer ftp(site());
    const std::string ftpUrl = "ftp" + ftp.url().substr(4);
    const struct {
        const char* name;
        JsonMembers members;
        JsonMembers packageMembers;
        std::string named;
    } cases[] = {
        {"file content", {{"Cdn", "{\"NonSecure\": \"file:///etc\"}"}}, {}, "file:///etc"},
        {"ftp content", {{"Cdn", "{\"NonSecure\": " + jsonText(ftpUrl) + "}"}}, {}, ftpUrl},
        {"file validation",
         {},
         {{"ValidationURL", jsonText("file:///etc/Core.xml")}},
         "file:///etc/Core.xml"},
        {"control byte", {}, {{"ValidationURL", jsonText(server_.url("a\x01.xml"))}}, "holds a control"},
    };
    for (const auto& [name, members, packageMembers, named] : cases) {
        SCOPED_TRACE(name);
        SampleProduct product = product_;
        product.members = members;
        product.packages[0].members = packageMembers;
        EXPECT_EQ(install(online(product, server_.url())), NBTAV_ERROR_DOWNLOAD_INVALID_INPUT);
        EXPECT_THAT(finalMessage(), HasSubstr(named));
        EXPECT_FALSE(isInstalled(product));
    }
    EXPECT_TRUE(ftp.requests().empty());

    EXPECT_EQ(install(online(product_, ftpUrl)), NBTAV_ERROR_DOWNLOAD_INVALID_INPUT);
    EXPECT_THAT(finalMessage(), HasSubstr(ftpUrl));
    EXPECT_TRUE(ftp.requests().empty());
}

TEST_F(HostileServerTest, ABadReplyGetsTheStatusThatNamesItAndAMessageThatSaysWhy) {
    const struct {
        const char* name;
        ScriptedServer::Script script;
        nbtavStatus status;
        std::string named;
    } cases[] = {
        {"redirect to a file",
         [](const HttpRequest& asked, HttpReply& reply) {
             if (asked.target.ends_with(".xml"))
                 reply = {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}};
         },
         NBTAV_ERROR_DOWNLOAD_INVALID_INPUT, "redirects to 'file:///etc/passwd'"},
        {"another range",
         [](const HttpRequest& asked, HttpReply& reply) {
             if (asked.wantsContent() && asked.range)
                 reply.headers.find("Content-Range")->second = "bytes 1-2/3";
         },
         NBTAV_ERROR_DOWNLOAD_RANGE, "with the part 'bytes 1-2/3'"},
        {"length of no number",
         [](const HttpRequest& asked, HttpReply& reply) {
             if (asked.method == "HEAD") {
                 reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n";
             }
         },
         NBTAV_ERROR_DOWNLOAD, "Content-Length '99999999999999999999999'"},
    };
    const Request request = online(product_, server_.url());
    for (const auto& [name, script, status, named] : cases) {
        SCOPED_TRACE(name);
        server_.script(script);
        EXPECT_EQ(install(request), status);
        EXPECT_THAT(finalMessage(), AllOf(HasSubstr(server_.url()), HasSubstr(named)));
        EXPECT_FALSE(isInstalled(product_));
    }
}

// A description of another product is known to be one when it arrives, and those of the dependencies after
// it are not fetched.
TEST_F(HostileServerTest, ADescriptionOfAnotherProductEndsTheFetchesAtOnce) {
    constexpr int kDependencies = 20;
    Request request = online(product_, server_.url());
    for (int index = 0; index < kDependencies; ++index) {
        SampleProduct dependency{.code = "DEP" + std::to_string(index), .packages = product_.packages};
        if (index == 0) dependency.members["SAPCode"] = jsonText("OTHER");
        request = request.needing(online(dependency, server_.url()));
    }

    EXPECT_EQ(install(request), NBTAV_ERROR_INVALID_DESCRIPTION);
    EXPECT_THAT(finalMessage(), HasSubstr("'OTHER'"));
    const auto isDescription = [](const HttpRequest& asked) {
        return asked.target.find("/Application.json") != std::string::npos;
    };
    EXPECT_EQ(std::ranges::count_if(server_.requests(), isDescription), 2);
}

// A package unpacks to what it declares, with the margin that the guide names, whatever its archive's directory
// says of the entries: the extraction fails as a damaged package long before the volume would fill.
TEST_F(HostileServerTest, AnArchiveThatUnpacksToMoreThanItsPackageDeclaresStopsAtItsBound) {
    constexpr uint64_t kUnpacked = uint64_t{128} << 20;
    constexpr uint64_t kDeclared = 16 << 10;
    const ScratchFolder content;
    shell("cd " + shellWord(content.path()) + " && head -c " + std::to_string(kUnpacked) +
          " /dev/zero >zeros && echo '<Package/>' >Core.tavx && zip -q -1 bomb.zip zeros Core.tavx");
    const std::string bomb = readFile(content.path() + "/bomb.zip");
    std::string understated = bomb;
    understated.replace(understated.find("PK\1\2") + 24, 4, std::string("\0\x40\0\0", 4));

    const struct {
        const char* name;
        std::string archive;
        const char* named;
    } cases[] = {
        {"a directory that gives the entries' sizes", bomb,
         "the entry 'zeros' takes the archive past the 1066598 bytes"},
        {"a directory that gives 16 KB for 128 MiB", understated, "damaged archive"},
    };
    for (const auto& [name, archive, named] : cases) {
        SCOPED_TRACE(name);
        SampleProduct product = product_;
        product.packages[0].members["ExtractSize"] = std::to_string(kDeclared);
        product.packages[0].members["DownloadSize"] = std::to_string(archive.size());
        const Request request = online(product, server_.url());
        const std::string stem = site() + "/" + placeOf(product) + "/Core";
        writeFile(stem + ".zip", archive);
        writeFile(stem + ".xml", validationDataOf(stem + ".zip"));
        const uint64_t writtenBefore = bytesWrittenSoFar();

        EXPECT_EQ(install(request), NBTAV_ERROR_EXTRACT);
        EXPECT_LT(bytesWrittenSoFar() - writtenBefore, uint64_t{16} << 20);
        EXPECT_THAT(finalMessage(), HasSubstr(named));
        EXPECT_FALSE(isInstalled(product));
        endSession();
    }
}

}  // namespace
}  // namespace test
