/*
 * Runs HTTP connections against a scripted local server that sends raw reply bytes, so that a test
 * decides each header and status line itself. A helper drives a connection to its end and hands
 * back the body with the response, which stays empty on failure. The tests check which headers
 * survive and in what form, how a malformed status line is classified, and that reading time does
 * not grow with the square of the header count.
 */
#include "platform/http.h"

#include <array>

#include "tests/support/scratch_root.h"
#include "tests/support/scripted_server.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Http = test::ScratchRootTest;

// The body holds whatever arrived, even when a failure leaves the response empty, so tests check
// the response first.
struct Fetched {
    std::optional<HttpResponse> response;
    std::string body;
};

Fetched fetch(const std::string& url) {
    HttpRequest request;
    request.url = url;
    HttpConnection connection;
    connection.send(std::move(request));
    Fetched fetched;
    std::array<char, 4096> buffer{};
    while (!connection.ended()) {
        // Only the count that receive returns is appended, since the rest of the buffer may still
        // hold bytes of an earlier round. A round that brings nothing appends nothing and the loop
        // goes on.
        fetched.body.append(buffer.data(), connection.receive(buffer, 100ms));
    }
    if (connection.ended() && !connection.failure()) fetched.response = connection.response();
    return fetched;
}

// Copies the headers into plain pairs in their own order and keeps repeats, so that one comparison
// checks names, values, order and number together.
std::vector<std::pair<std::string, std::string>> namesAndValues(const HttpResponse& response) {
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& [name, value] : response.headers) {
        all.emplace_back(name, value);
    }
    return all;
}

TEST_F(Http, OnlyTheHeadersOfTheFinalResponseAreKept) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Names are expected in lower case and values without the blanks around them: "X-One:  a b "
    // becomes x-one with "a b", its inner blank kept, and X-Empty stays with an empty value.
    const struct {
        const char* name;
        std::string reply;
        Headers headers;
    } cases[] = {
        {"trimmed, in order, with repeats",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-One:  a b \r\nx-one:b\r\nX-Empty:\r\n\r\nok",
         {{"content-length", "2"}, {"x-one", "a b"}, {"x-one", "b"}, {"x-empty", ""}}},
        {"after an interim response",
         "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Late: "
         "2\r\n\r\nok",
         {{"content-length", "2"}, {"x-late", "2"}}},
        {"without the trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: t\r\n\r\n",
         {{"transfer-encoding", "chunked"}}},
    };
    test::ScriptedServer server(at(""));
    for (const auto& item : cases) {
        server.script([&](const test::HttpRequest&, test::HttpReply& reply) { reply.raw = item.reply; });
        const Fetched fetched = fetch(server.url("file"));
        ASSERT_TRUE(fetched.response) << item.name;
        EXPECT_EQ(fetched.body, "ok") << item.name;
        EXPECT_EQ(namesAndValues(*fetched.response), item.headers) << item.name;
    }

    // The first request gets the redirect and the one for /other the final reply. Location and
    // X-Hop belong to the hop and must not show up among the headers.
    server.script([](const test::HttpRequest& request, test::HttpReply& reply) {
        reply.raw = request.target == "/file"
                        ? "HTTP/1.1 302 Found\r\nLocation: /other\r\nX-Hop: 1\r\nContent-Length: 0\r\n\r\n"
                        : "HTTP/1.1 200 OK\r\nX-Final: 1\r\nContent-Length: 2\r\n\r\nok";
    });
    const Fetched redirected = fetch(server.url("file"));
    ASSERT_TRUE(redirected.response);
    EXPECT_EQ(namesAndValues(*redirected.response), (Headers{{"x-final", "1"}, {"content-length", "2"}}));
}

TEST_F(Http, AStatusLineThatIsNoHttpIsABadReply) {
    test::ScriptedServer server(at(""));
    // curl reads these statuses as -1 and as 110799530.
    for (const std::string version : {"26666666666666666666666.1", "266666666666666666666666666.1"}) {
        server.script([&](const test::HttpRequest&, test::HttpReply& reply) {
            reply.raw = "HTTP/" + version + " 302 Found\r\nContent-Length: 0\r\n\r\n";
        });
        HttpRequest request;
        request.url = server.url("file");
        HttpConnection connection;
        connection.send(std::move(request));
        while (!connection.ended()) {
            // No buffer is needed, as the reply has no body; the calls only drive the connection
            // to its end.
            connection.receive({}, 100ms);
        }
        ASSERT_TRUE(connection.failure()) << version;
        EXPECT_EQ(connection.failure()->kind, HttpFailure::Kind::BadReply) << version;
    }
}

// Looking each header up in curl's list walked the list again, so ten times the headers took a hundred times
// as long: 70,000 took 40 s. Read in one pass, the time grows with their number, which the fetch of a tenth
// as many shows in the same run.
TEST_F(Http, AFloodOfHeadersIsReadInOnePass) {
    constexpr size_t kHeaders = 70'000;
    const auto replyWith = [](size_t headers) {
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        for (size_t index = 0; index < headers; ++index) {
            reply += "a:\r\n";
        }
        return reply + "\r\nok";
    };
    // Both replies are built before the clock starts, so that only the fetch is timed.
    const std::string flood = replyWith(kHeaders);
    const std::string tenth = replyWith(kHeaders / 10);
    test::ScriptedServer server(at(""));
    server.script([&](const test::HttpRequest& request, test::HttpReply& answer) {
        answer.raw = request.target == "/flood" ? flood : tenth;
    });

    // The quickest of three, so that one slow moment of a busy machine does not count.
    const auto quickest = [&](const std::string& name, size_t headers) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const Fetched fetched = fetch(server.url(name));
            best = std::min(best, std::chrono::steady_clock::now() - start);
            EXPECT_TRUE(fetched.response);
            // Without a response there is no header count to read below, so the rounds stop here.
            if (!fetched.response) return best;
            // One more than the flood, for Content-Length.
            EXPECT_EQ(fetched.response->headers.size(), headers + 1);
            EXPECT_EQ(fetched.body, "ok");
        }
        return best;
    };
    const auto few = quickest("few", kHeaders / 10);
    const auto many = quickest("flood", kHeaders);
    // Ten times the headers should take about ten times as long in one pass and about a hundred
    // times if the list were walked again for each. The factor 30 lies between, which leaves room
    // for noise.
    EXPECT_LT(many, 30 * few);
}

}  // namespace
}  // namespace platform
