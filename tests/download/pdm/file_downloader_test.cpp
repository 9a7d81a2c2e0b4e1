#include "download/pdm/file_downloader.h"

#include "download/pdm/validator.h"
#include "nbtav/download_library.h"
#include "pdm_fixture.h"
#include "tests/support/scripted_server.h"

namespace kelvo::PackageDownloadManager {
namespace {

using State = FileDownloader::State;
using Type = IDleIntercept::InterceptType;

class FileDownloaderTest : public PDMTest {
protected:
    FileDownloaderTest() { publish("file", test::randomBytes(2 * kSmallestSegment + 1)); }

    test::ScriptedServer server_{at("www")};
};

TEST_F(FileDownloaderTest, TheEngineRunsWhileAnyDownloaderHoldsIt) {
    auto first = std::make_unique<FileDownloader>();
    auto second = std::make_unique<FileDownloader>();
    for (FileDownloader* downloader : {first.get(), first.get(), second.get()}) {
        EXPECT_TRUE(downloader->initialize(server_.url("file"), at("out"), "file"));
    }
    std::make_unique<FileDownloader>().reset();
    EXPECT_EQ(numberOfDAVLibraryReference, 2);

    first.reset();
    EXPECT_NE(davLibRef, nullptr);
    second.reset();
    EXPECT_EQ(davLibRef, nullptr);
    EXPECT_EQ(numberOfDAVLibraryReference, 0);
}

TEST_F(FileDownloaderTest, BlockingDownloadAnswersWithTheOutcome) {
    FileDownloader downloader(kQuickRetries);
    EXPECT_FALSE(downloader.closeDownloader());
    EXPECT_FALSE(downloader.blockingDownload(server_.url("missing"), at("out"), "file"));
    EXPECT_EQ(downloader.getError().errorCode, DLEErrorCode::NotFound);
    EXPECT_TRUE(downloader.closeDownloader());

    server_.script([](const test::HttpRequest& request, test::HttpReply& reply) {
        if (request.wantsContent()) reply = {.status = 503};
    });
    EXPECT_FALSE(downloader.blockingDownload(server_.url("file"), at("out"), "file"));
    EXPECT_EQ(downloader.getCurrentState(), State::Cancelled);
    EXPECT_THAT(test::treeOf(at("out")), testing::IsEmpty());
    downloader.closeDownloader();

    server_.script(nullptr);
    EXPECT_TRUE(downloader.blockingDownload(server_.url("file"), at("out"), "file"));
    EXPECT_EQ(downloader.getProgressPercentage(), 100);
    EXPECT_TRUE(arrived("file"));
}

TEST_F(FileDownloaderTest, ANotificationWinsOverAPauseOrAResume) {
    server_.script([](const test::HttpRequest& request, test::HttpReply& reply) {
        if (request.wantsContent()) reply.fault = test::HttpReply::Fault::Stall;
    });
    FileDownloader downloader;
    ASSERT_TRUE(downloader.initialize(server_.url("file"), at("out"), "file") &&
                downloader.performPreDownloadSteps() && downloader.start() && downloader.pause());

    // The engine's resume asks the server, and the error arrives while it waits for the answer.
    server_.script([&](const test::HttpRequest& request, test::HttpReply& reply) {
        if (request.wantsContent()) reply.fault = test::HttpReply::Fault::Stall;
        if (request.method != "HEAD") return;
        downloader.execute(Type::INTERCEPT_ERROR, DLEErrorStruct{.message = "", .resumable = false});
    });
    EXPECT_TRUE(downloader.resume());
    EXPECT_EQ(downloader.getCurrentState(), State::FatalError);
    EXPECT_FALSE(downloader.pause());
    EXPECT_EQ(downloader.getCurrentState(), State::FatalError);
    server_.script(nullptr);
}

TEST_F(FileDownloaderTest, AnEmptySegmentIsNoPayload) {
    using Result = IDleIntercept::Result;
    FileDownloader downloader;
    const DLESegmentData empty{.index = 0, .bytes = {}};
    EXPECT_EQ(downloader.execute(Type::INTERCEPT_SEGMENT_CHECK, empty), Result::InvalidPayload);
    EXPECT_EQ(downloader.execute(Type::INTERCEPT_SEGMENT_CHECK, DLESegmentData{.index = 0, .bytes = "x"}),
              Result::Accepted);

    const std::unique_ptr<ValidatorBase> validator = ValidatorFactory::createFromPath(at("www/file.xml"));
    ASSERT_NE(validator, nullptr);
    downloader.setValidator(validator.get());
    EXPECT_EQ(downloader.execute(Type::INTERCEPT_SEGMENT_CHECK, empty), Result::InvalidPayload);
    downloader.setValidator(nullptr);
}

}  // namespace
}  // namespace kelvo::PackageDownloadManager
