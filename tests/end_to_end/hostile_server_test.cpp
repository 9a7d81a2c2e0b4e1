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

    // That the install of `hostile` ends with `status`, holding at most 24 MiB more at its peak than the
    // install of `control`, which succeeds.
    void expectNearTheControl(const Request& control, const Request& hostile, nbtavStatus status) {
        session();
        size_t before = restartPeakMemory();
        ASSERT_EQ(install(control), NBTAV_OK);
        const size_t honest = peakMemory() - before;
        before = restartPeakMemory();
        EXPECT_EQ(install(hostile), status);
        EXPECT_LT(peakMemory() - before, honest + (size_t{24} << 20))
            << "the control took " << (honest >> 20) << " MiB";
    }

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

// However slow a server is, in whatever way, a download with all its retries ends in its time bound. The
// bounds are the test's own, set as a host sets them, so that each row takes seconds.
TEST_F(HostileServerTest, ASlowServerFailsTheInstallWithinTheTimeBound) {
    const ScopedVariable downloadLimit("NBTAV_DOWNLOAD_TIME_LIMIT", "2");
    const ScopedVariable responseLimit("NBTAV_RESPONSE_TIME_LIMIT", "1");
    const auto drip = [](std::string file) {
        return [file](const HttpRequest& asked, HttpReply& reply) {
            if (asked.wantsContent() && asked.target.substr(0, asked.target.find('?')).ends_with(file)) {
                reply.fault = HttpReply::Fault::Drip;
            }
        };
    };
    const auto segments = [](HttpReply stalled) {
        return [stalled](const HttpRequest& asked, HttpReply& reply) {
            if (asked.wantsContent() && asked.range) reply = stalled;
        };
    };
    const std::string unendingHead = "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\n";
    const struct {
        const char* name;
        ScriptedServer::Script script;
        std::string address;
    } cases[] = {
        {"a description that drips", drip("/Application.json"), server_.url()},
        {"validation data that drips", drip("/Core.xml"), server_.url()},
        {"segments that drip", drip("/Core.zip"), server_.url()},
        {"silent segments", segments({.fault = HttpReply::Fault::Stall}), server_.url()},
        {"segments whose headers never end",
         segments({.fault = HttpReply::Fault::Stall, .raw = unendingHead}), server_.url()},
        {"a size request whose headers never end",
         [&](const HttpRequest& asked, HttpReply& reply) {
             if (asked.method == "HEAD") reply = {.fault = HttpReply::Fault::Stall, .raw = unendingHead};
         },
         server_.url()},
        {"segments that drip, and then a size request that never ends",
         [unendingHead, dripping = false](const HttpRequest& asked, HttpReply& reply) mutable {
             if (asked.wantsContent() && asked.range) {
                 dripping = true;
                 reply.fault = HttpReply::Fault::Drip;
             } else if (asked.method == "HEAD" && dripping) {
                 reply = {.fault = HttpReply::Fault::Stall, .raw = unendingHead};
             }
         },
         server_.url()},
        {"a TLS handshake that never ends", nullptr, "https" + server_.url().substr(4)},
    };
    for (const auto& [name, script, address] : cases) {
        SCOPED_TRACE(name);
        server_.script(script);
        EXPECT_EQ(install(online(product_, address)), NBTAV_ERROR_CONNECTION);
        EXPECT_THAT(finalMessage(), AllOf(HasSubstr(address), HasSubstr("bytes a second")));
        EXPECT_FALSE(isInstalled(product_));
    }
}

// Its body could go on for ever, and is no part of the file.
TEST_F(HostileServerTest, TheBodyOfARedirectIsNotRead) {
    const ScopedVariable downloadLimit("NBTAV_DOWNLOAD_TIME_LIMIT", "2");
    server_.script([&](const HttpRequest& asked, HttpReply& reply) {
        if (!asked.wantsContent() || !asked.range || asked.target.ends_with("?moved")) return;
        reply = {.status = 302,
                 .headers = {{"Location", server_.url(asked.target.substr(1) + "?moved")}},
                 .body = std::string(64 << 10, 'r'),
                 .repeats = HttpReply::kEndless,
                 .framing = HttpReply::Framing::Chunked};
    });
    EXPECT_EQ(install(online(product_, server_.url())), NBTAV_OK);
    EXPECT_TRUE(isInstalled(product_));
}

std::string httpDate(std::chrono::system_clock::time_point time) {
    const time_t seconds = std::chrono::system_clock::to_time_t(time);
    tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

TEST_F(HostileServerTest, ASegmentIsAskedForAgainOnlyOnceTheServerLetsIt) {
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        std::function<std::string()> retryAfter;
    } cases[] = {
        {"seconds", [] { return std::string("1"); }},
        {"a date", [] { return httpDate(std::chrono::system_clock::now() + std::chrono::seconds(2)); }},
    };
    const Request request = online(product_, server_.url());
    for (const auto& [name, retryAfter] : cases) {
        SCOPED_TRACE(name);
        std::vector<Clock::time_point> asked;
        server_.script([&, retryAfter = retryAfter](const HttpRequest& seen, HttpReply& reply) {
            if (!seen.wantsContent() || !seen.range) return;
            asked.push_back(Clock::now());
            if (asked.size() == 1) reply = {.status = 503, .headers = {{"Retry-After", retryAfter()}}};
        });
        ASSERT_EQ(install(request), NBTAV_OK);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_GE(asked[1] - asked[0], std::chrono::seconds(1));
        ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    }
}

// A date beyond the longest wait ends the download that backs off at once, as such a number does.
TEST_F(HostileServerTest, ARetryAfterDateOnTheDescriptionIsRead) {
    server_.script([&](const HttpRequest& asked, HttpReply& reply) {
        if (asked.target.find("/Application.json") != std::string::npos) {
            reply = {.status = 503,
                     .headers = {{"Retry-After",
                                  httpDate(std::chrono::system_clock::now() + std::chrono::hours(24))}}};
        }
    });
    EXPECT_EQ(install(online(product_, server_.url())), NBTAV_ERROR_DOWNLOAD);
    EXPECT_THAT(finalMessage(), AllOf(HasSubstr("answered 503"), HasSubstr(server_.url())));
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HostileServerTest, AFailureNamesTheAddressAndWhatFailed) {
    ScriptedServer other(site());
    other.script([](const HttpRequest&, HttpReply& reply) { reply = {.status = 404}; });
    const std::string refused = "http://127.0.0.1:99999";
    const std::string place = placeOf(product_) + "/";
    const std::string package = site() + "/" + place + "Core.zip";
    SampleProduct large = product_;
    large.packages[0].files["noise"] = randomBytes(4 * kSmallestSegment);
    const struct {
        const char* name;
        const SampleProduct& product;
        std::string url;
        ScriptedServer::Script script;
        nbtavStatus status;
        std::vector<std::string> named;
    } cases[] = {
        {"a redirect to a control byte",
         product_,
         server_.url(),
         [&](const HttpRequest& asked, HttpReply& reply) {
             if (asked.target.ends_with(".xml")) {
                 reply = {.status = 302, .headers = {{"Location", server_.url("a\x01.xml")}}};
             }
         },
         NBTAV_ERROR_DOWNLOAD_INVALID_INPUT,
         {server_.url(), "holds a control character"}},
        {"an address that cannot be fetched",
         product_,
         refused,
         nullptr,
         NBTAV_ERROR_DOWNLOAD_INVALID_INPUT,
         {refused, "cannot be fetched"}},
        {"validation data that is none",
         product_,
         server_.url(),
         [](const HttpRequest& asked, HttpReply& reply) {
             if (asked.target.ends_with(".xml")) reply.body = "<validation";
         },
         NBTAV_ERROR_VALIDATION_DATA,
         {server_.url(place + "Core.xml"), "is no validation data"}},
        {"segments of a size the engine cannot cut",
         product_,
         server_.url(),
         [&](const HttpRequest& asked, HttpReply& reply) {
             if (asked.target.ends_with(".xml")) reply.body = validationDataOf(package, 1000);
         },
         NBTAV_ERROR_VALIDATION_DATA,
         {server_.url(place + "Core.xml"), "segments of 1000 bytes"}},
        {"a 404 after a redirect",
         product_,
         server_.url(),
         [&](const HttpRequest& asked, HttpReply& reply) {
             if (asked.target.find("/Application.json") != std::string::npos) {
                 reply = {.status = 302, .headers = {{"Location", other.url("moved.json")}}};
             }
         },
         NBTAV_ERROR_DOWNLOAD_NOT_FOUND,
         {"answered 404 for '" + other.url("moved.json") + "'"}},
        {"a 200 for a range",
         large,
         server_.url(),
         [](const HttpRequest& asked, HttpReply& reply) {
             if (asked.wantsContent() && asked.range && asked.range->first > 0) {
                 reply.status = 200;
                 reply.headers.erase("Content-Range");
             }
         },
         NBTAV_ERROR_DOWNLOAD_RANGE,
         {server_.url(), "with the whole file (status 200)"}},
    };
    for (const auto& [name, product, url, script, status, named] : cases) {
        SCOPED_TRACE(name);
        const Request request = online(product, url);
        server_.script(script);
        EXPECT_EQ(install(request), status);
        for (const std::string& part : named) {
            EXPECT_THAT(finalMessage(), HasSubstr(part));
        }
        EXPECT_FALSE(isInstalled(product));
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

// --- What a server may bring: secrets it may not see, channels it may not lower, and work it may not ask.

// The whole of what the library wrote: the final message, both logs, and every file below the root.
std::string everythingWritten(const std::string& message, const LogCapture& log, const LogCapture& logger,
                              const std::string& root) {
    std::string written = message + log.text() + logger.text();
    for (const auto& [path, content] : treeOf(root)) {
        written += content;
    }
    return written;
}

TEST_F(HostileServerTest, APasswordIsMaskedHoweverItIsSpelled) {
    static LogCapture logger;  // the library keeps it beyond this test
    ASSERT_EQ(nbtavSetLogger(&logger), NBTAV_OK);
    for (const char* password : {"S3'CRET", "S3\"CRET", "S3<CRET>", "S3 CRET"}) {
        SCOPED_TRACE(password);
        log_.clear();
        logger.clear();
        std::string url = server_.url();
        url.insert(url.find("//") + 2, std::string("user:") + password + "@");
        server_.script([](const HttpRequest& asked, HttpReply& reply) {
            if (asked.target.ends_with(".zip")) reply = {.status = 404};
        });
        EXPECT_NE(install(online(product_, url)), NBTAV_OK);
        const std::string message = finalMessage();
        endSession();

        const std::string written = everythingWritten(message, log_, logger, root());
        EXPECT_THAT(written, AllOf(HasSubstr("***@127.0.0.1"), Not(HasSubstr("CRET"))));
    }
}

TEST_F(HostileServerTest, AnHttpsAddressIsNeverRedirectedToHttp) {
    std::string plain = server_.url();
    plain.pop_back();
    const Nginx secure(site(), "location ~ /Application\\.json$ { return 302 " + plain + "$request_uri; }");
    const ScopedVariable trust("SSL_CERT_FILE", secure.certificateFile());

    EXPECT_EQ(install(online(product_, secure.httpsUrl())), NBTAV_ERROR_DOWNLOAD_INVALID_INPUT);
    EXPECT_THAT(finalMessage(),
                AllOf(HasSubstr(secure.httpsUrl()), HasSubstr(plain), HasSubstr("not https")));
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(isInstalled(product_));
}

TEST_F(HostileServerTest, AFloodOfCookiesKeepsTheRequestsSmall) {
    std::atomic<int> cookies = 0;
    server_.script([&](const HttpRequest&, HttpReply& reply) {
        for (int count = 0; count < 40; ++count) {
            reply.headers.emplace("Set-Cookie",
                                  "c" + std::to_string(++cookies) + "=" + std::string(2000, 'v'));
        }
    });

    ASSERT_EQ(install(online(product_, server_.url())), NBTAV_OK);
    size_t largest = 0;
    for (const HttpRequest& asked : server_.requests()) {
        if (const auto cookie = asked.headers.find("cookie"); cookie != asked.headers.end()) {
            largest = std::max(largest, cookie->second.size());
        }
    }
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, 8192u);
    endSession();
    EXPECT_THAT(everythingWritten("", log_, log_, root()),
                HasSubstr("The cookies of '127.0.0.1' pass the 50 cookies or 8192 bytes"));
}

TEST_F(HostileServerTest, ConflictingProcessesPastTheirBoundsAreRefused) {
    const std::string record = R"({"RegularExpression": "^Greeter$", "ProcessDisplayName": "Greeter"})";
    std::string many;
    for (int count = 0; count < 257; ++count) {
        many += (many.empty() ? "" : ",") + record;
    }
    const struct {
        const char* name;
        std::string records;
        const char* bound;
    } cases[] = {
        {"long pattern", R"({"RegularExpression": ")" + std::string(1025, 'a') + R"("})", "1024"},
        {"long parent",
         R"({"RegularExpression": "a", "ParentRegularExpression": ")" + std::string(1025, 'a') + R"("})",
         "1024"},
        {"many", many, "256"},
    };
    for (const auto& [name, records, bound] : cases) {
        SCOPED_TRACE(name);
        SampleProduct product = product_;
        product.members["ConflictingProcesses"] = "{\"ConflictingProcess\": [" + records + "]}";
        EXPECT_EQ(install(online(product, server_.url())), NBTAV_ERROR_INVALID_DESCRIPTION);
        EXPECT_THAT(finalMessage(), AllOf(HasSubstr("conflicting process"), HasSubstr(bound)));
        EXPECT_FALSE(isInstalled(product));
    }

    SampleProduct product = product_;
    product.members["ConflictingProcesses"] =
        "{\"ConflictingProcess\": [" + many.substr(many.find("},") + 2) + "]}";
    EXPECT_EQ(install(online(product, server_.url())), NBTAV_OK);
}

// A description costs memory near its size, and those of the dependencies are let go once they are checked:
// beside an honest control, five descriptions of nearly 4 MiB each cost less than 24 MiB more, the server's
// own copies of them included.
TEST_F(HostileServerTest, ADescriptionCostsMemoryNearItsSize) {
    if (!kMeasuresMemory) GTEST_SKIP() << "under a sanitizer";
    constexpr int kDependencies = 4;
    const Request control = online(product_, server_.url());
    Request padded;
    {
        SampleProduct product = product_;
        product.code = "PAD";
        product.members["Pad"] = "[{}";
        while (product.members["Pad"].size() < 4'190'000)
            product.members["Pad"] += ",{}";
        product.members["Pad"] += "]";
        padded = online(product, server_.url());
        for (int index = 0; index < kDependencies; ++index) {
            product.code = "DEP" + std::to_string(index);
            padded = padded.needing(online(product, server_.url()));
        }
    }
    expectNearTheControl(control, padded, NBTAV_OK);
}

// Validation data costs memory near its size too: the package's own, padded to nearly its cap of 8 MiB with
// 800,000 segments that have no number, which count for the segment count and for nothing else.
TEST_F(HostileServerTest, ValidationDataCostsMemoryNearItsSize) {
    if (!kMeasuresMemory) GTEST_SKIP() << "under a sanitizer";
    constexpr int kSegments = 800'000;
    const Request control = online(product_, server_.url());
    SampleProduct product = product_;
    product.code = "PAD";
    const Request padded = online(product, server_.url());

    const std::string stem = site() + "/" + placeOf(product) + "/Core";
    std::string data = readFile(stem + ".xml");
    const std::string count = "<segmentCount>1<";
    ASSERT_NE(data.find(count), std::string::npos);
    data.replace(data.find(count), count.size() - 1, "<segmentCount>" + std::to_string(kSegments + 1));
    std::string empty;
    for (int index = 0; index < kSegments; ++index)
        empty += "<segment/>";
    data.insert(data.find("</segments>"), empty);
    ASSERT_LT(data.size(), size_t{8} << 20);
    writeFile(stem + ".xml", data);

    expectNearTheControl(control, padded, NBTAV_OK);
}

// A package unpacks to what it declares, with the margin that the guide names, whatever its archive's
// directory says of the entries: the extraction fails as a damaged package long before the volume would
// fill.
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
