#include "pdm_fixture.h"

#include <filesystem>

namespace kelvo::PackageDownloadManager {

using test::shell;
using test::shellWord;

const test::Tree PDMTest::kContents = {
    {"data", "<folder>"},
    {"data/large.bin", test::randomBytes(3 * kSmallestSegment)},
    {"Read Me.txt", "hello"},
};

PDMTest::PDMTest() {
    LoggerBridge::GetInstance().setLoggerInfo(&log_, "tests");
    for (const char* folder : {"www", "out", "tmp"}) {
        std::filesystem::create_directory(at(folder));
    }
}

PDMTest::~PDMTest() {
    LoggerBridge::GetInstance().setLoggerInfo(nullptr, "");
}

void PDMTest::publish(const std::string& name, const std::string& content) {
    test::writeFile(at("www/" + name), content);
    test::writeFile(at("www/" + name + ".xml"), test::validationDataOf(at("www/" + name)));
}

void PDMTest::writeContents() const {
    for (const auto& [path, content] : kContents) {
        if (content != "<folder>") test::writeFile(at("contents/" + path), content);
    }
}

void PDMTest::publishZip(const std::string& name) {
    writeContents();
    publish(name, shell("cd " + shellWord(at("contents")) + " && zip -qr ../made.zip . && cat ../made.zip"));
}

void PDMTest::publishDiskImage(const std::string& name) {
    writeContents();
    publish(name, shell("genisoimage -quiet -R -J " + shellWord(at("contents"))));
}

std::string PDMTest::assetOf(const std::string& name, const std::string& type,
                             const std::string& actions) const {
    const auto size = std::filesystem::file_size(at("www/" + name));
    return element("asset", element("asset_type", type) + element("validation_data_rel_url", name + ".xml") +
                                element("asset_rel_path", name) + element("sequence_no", "1") +
                                element("asset_size", std::to_string(size)) + element("actions", actions));
}

PDMInputStruct PDMTest::fromManifestURL(const std::string& site, const std::string& manifest) const {
    test::writeFile(at("www/package.xml"), manifest);
    PDMInputStruct input;
    input.workflowType = PDMWorkflowType::PackageFromManifestURL;
    input.cdnPath = site;
    input.initiatorURL = site + "package.xml";
    input.operationLocation = at("out");
    return input;
}

PDMInputStruct PDMTest::fromManifestData(const std::string& site, const std::string& manifest) const {
    PDMInputStruct input;
    input.workflowType = PDMWorkflowType::PackageFromManifestData;
    input.cdnPath = site;
    input.initiatorData = manifest;
    input.operationLocation = at("out");
    return input;
}

PDMInputStruct PDMTest::singleFile(const std::string& address) const {
    PDMInputStruct input;
    input.initiatorURL = address;
    input.operationLocation = at("out");
    input.validateSignature = false;
    input.downloadPreference.segmentSize = kSmallestSegment;
    return input;
}

void PDMTest::start(AssetDownloadHandle& handle, const PDMInputStruct& input) {
    EXPECT_EQ(handle.initialize(input), PDMResult::Success);
    EXPECT_EQ(handle.startWorkflow(), PDMResult::Success);
}

PDMSnapshot PDMTest::outcomeOf(const AssetDownloadHandle& handle) {
    PDMSnapshot now = handle.waitForChange({}, {});
    while (now.progress.workflowStatus == PDMWorkflowStatus::Running) {
        const PDMProgressStruct seen = now.progress;
        now = handle.waitForChange(seen, std::chrono::minutes(1));
        if (now.progress == seen) break;
        EXPECT_GE(now.progress.percent, seen.percent);
    }
    return now;
}

PDMSnapshot PDMTest::run(const PDMInputStruct& input) {
    AssetDownloadHandle handle(kQuickRetries);
    start(handle, input);
    return outcomeOf(handle);
}

bool PDMTest::arrived(const std::string& name) const {
    return test::exists(at("out/" + name)) &&
           test::readFile(at("out/" + name)) == test::readFile(at("www/" + name));
}

}  // namespace kelvo::PackageDownloadManager
