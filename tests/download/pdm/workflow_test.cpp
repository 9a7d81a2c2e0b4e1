/*
 * Runs whole workflows against an nginx server, from a manifest address, a manifest text or a
 * single file address, and checks how they end. Each test publishes its files, builds the input,
 * often damages or moves something afterwards, and then compares the final snapshot, the log and
 * the folders for output and temporary files. A recorder hooked into the input collects the
 * progress and errors reported on the way. The parameterized tests repeat this with and without
 * byte ranges, because the outcome must be the same.
 */
#include <algorithm>
#include <filesystem>

#include "pdm_fixture.h"
#include "tests/support/code_signing.h"
#include "tests/support/nginx.h"

namespace kelvo::PackageDownloadManager {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Key;
using testing::Not;

// Collects reports in the order in which they arrive. The vectors have no lock, so the tests look
// at them after the run has ended.
struct Recorder final : IPDMIntercept {
    void execute(const PDMProgressStruct& progress) override { percents.push_back(progress.percent); }
    void execute(const PDMErrorStruct& error) override { errors.push_back(error.message); }

    // Searches for a neighbouring pair in which the earlier value is not smaller than the later
    // one. Thus 5, 10, 80 passes, while 5, 10, 10 fails because of the repetition. An empty list
    // passes as well.
    bool onlyRose() const {
        return std::ranges::adjacent_find(percents, std::greater_equal()) == percents.end();
    }

    std::vector<int> percents;
    std::vector<std::string> errors;
};

class WorkflowTest : public PDMTest {
protected:
    // Takes the input by value, so the recorder is hooked into a copy and the caller's input stays
    // as it was. Reports of several runs in one test would add up, as nothing clears the recorder.
    PDMSnapshot runRecorded(PDMInputStruct input) {
        input.intercept = &recorder_;
        return run(input);
    }

    test::Nginx server_{at("www")};
    Recorder recorder_;
};

// Runs against a server with byte ranges and against one without.
class AnyServerTest : public WorkflowTest, public testing::WithParamInterface<bool> {
protected:
    // Both addresses lead to the same published files; the parameter decides whether requests go
    // through the part of the server that ignores byte ranges.
    std::string site() const { return server_.url(GetParam() ? "" : "no-ranges/"); }
};

INSTANTIATE_TEST_SUITE_P(Ranges, AnyServerTest, testing::Bool(), testing::PrintToStringParamName());

TEST_P(AnyServerTest, AManifestAddressYieldsOnlyTheExtractedFiles) {
    publishZip("a.zip");
    const PDMSnapshot end =
        runRecorded(fromManifestURL(site(), manifestOf(assetOf("a.zip", "ZIP", extractAction()))));

    EXPECT_THAT(end, Completed());
    // The reported size is that of the archive which was transferred, not of the files extracted
    // from it.
    EXPECT_EQ(end.progress.assetSize, std::filesystem::file_size(at("www/a.zip")));
    EXPECT_TRUE(test::treeOf(at("out")) == kContents);
    EXPECT_THAT(test::treeOf(at("tmp")), IsEmpty());
    // These values must occur, and others may lie between them. The run without extraction further
    // down is asked for 5 and 100 alone.
    EXPECT_THAT(recorder_.percents, IsSupersetOf({5, 10, 80, 100}));
    EXPECT_TRUE(recorder_.onlyRose());
}

TEST_P(AnyServerTest, AManifestTextYieldsItsLastAsset) {
    publish("first", "never asked for");
    publish("last", test::randomBytes(8 * kSmallestSegment));

    EXPECT_THAT(runRecorded(fromManifestData(site(), manifestOf(assetOf("first") + assetOf("last")))),
                Completed());
    // The exact list of keys proves that the first asset left no trace; finding the last one would
    // not be enough.
    EXPECT_THAT(test::treeOf(at("out")), ElementsAre(Key("last"), Key("validation.xml")));
    EXPECT_TRUE(arrived("last"));
    EXPECT_THAT(recorder_.percents, IsSupersetOf({5, 100}));
    EXPECT_TRUE(recorder_.onlyRose());
}

TEST_P(AnyServerTest, ASingleFileArrivesInAFolderMadeForIt) {
    // The 17 extra bytes leave a short piece at the end, so the size is no multiple of the segment
    // size.
    publish("file", test::randomBytes(5 * kSmallestSegment + 17));
    // The folder is taken away first because a single file download has to create it.
    std::filesystem::remove(at("out"));

    EXPECT_THAT(runRecorded(singleFile(site() + "file")), Completed());
    EXPECT_TRUE(arrived("file"));
    EXPECT_TRUE(recorder_.onlyRose());
}

TEST_P(AnyServerTest, AFlippedByteIsNeverAccepted) {
    std::string content = test::randomBytes(3 * kSmallestSegment);
    // The file is published before the byte is flipped, so the validation data describes the good
    // content and the server delivers the bad one.
    publish("file", content);
    // With segments of 65536 bytes, offset 65541 lies in the second one. The log counts from one
    // and so names segment 2.
    content[kSmallestSegment + 5] ^= 1;
    test::writeFile(at("www/file"), content);

    EXPECT_THAT(runRecorded(fromManifestData(site(), manifestOf(assetOf("file")))),
                PausedWith("P:-60,PS:417,G:-60"));
    // Exactly one error reaches the intercept, however often the segment was tried.
    EXPECT_THAT(recorder_.errors, ElementsAre("P:-60,PS:417,G:-60"));
    EXPECT_THAT(log_.text(), HasSubstr("Segment 2 of size 65536 is Invalid"));
    EXPECT_FALSE(test::exists(at("out/file")));
}

TEST_P(AnyServerTest, AFileCutAtASegmentBoundaryIsNeverAccepted) {
    publish("file", test::randomBytes(3 * kSmallestSegment));
    // The input is built while the file still has its full length. Cutting it from 196608 to
    // 131072 bytes leaves two whole segments with correct digests, so it takes the size to reveal
    // the loss.
    const PDMInputStruct input = fromManifestData(site(), manifestOf(assetOf("file")));
    std::filesystem::resize_file(at("www/file"), 2 * kSmallestSegment);

    EXPECT_THAT(run(input), FailedWith("P:-210,PS:0,G:-56"));
    EXPECT_THAT(test::treeOf(at("out")), ElementsAre(Key("validation.xml")));
}

TEST_F(WorkflowTest, ADiskImageIsExtracted) {
    publishDiskImage("a.dmg");

    EXPECT_THAT(run(fromManifestURL(server_.url(), manifestOf(assetOf("a.dmg", "DMG", extractAction())))),
                Completed());
    EXPECT_TRUE(test::treeOf(at("out")) == kContents);
    EXPECT_THAT(test::treeOf(at("tmp")), IsEmpty());
}

TEST_F(WorkflowTest, AnAssetPathMayBeRelativeToTheManifestAndTheFileRenamed) {
    publish("file", "content");
    // The path in the manifest names no host, so the address has to be completed from
    // initiatorURL. The file name given in the input then takes precedence over the one in the
    // address.
    PDMInputStruct input = fromManifestData(
        server_.url(), manifestOf(replaced(assetOf("file"), element("asset_rel_path", "file"),
                                           element("asset_path", "/file"))));
    input.initiatorURL = server_.url("manifest.xml");
    input.fileName = "renamed";

    EXPECT_THAT(run(input), Completed());
    EXPECT_EQ(test::readFile(at("out/renamed")), "content");
}

TEST_F(WorkflowTest, AValidCopyIsKeptAndADamagedOneReplaced) {
    const std::string content = test::randomBytes(2 * kSmallestSegment);
    publish("file", content);
    // Built before the file is moved away from the published folder.
    const PDMInputStruct input = fromManifestData(server_.url(), manifestOf(assetOf("file")));

    // The server no longer has it, so any request for it would fail the workflow.
    std::filesystem::rename(at("www/file"), at("out/file"));
    EXPECT_THAT(run(input), Completed());
    EXPECT_TRUE(test::readFile(at("out/file")) == content);

    test::writeFile(at("www/file"), content);
    std::filesystem::remove(at("out/validation.xml"));
    // The replacement has the right length but other bytes, so a comparison of sizes would accept
    // it and the digests have to tell.
    test::writeFile(at("out/file"), test::randomBytes(content.size(), 2));
    EXPECT_THAT(run(input), Completed());
    EXPECT_TRUE(arrived("file"));
}

TEST_F(WorkflowTest, EachFaultOfAPackageEndsInItsOwnError) {
    // Five bytes make the size appear as ">5<" in the manifest, which one of the cases turns into
    // 6.
    publish("file", "12345");
    test::writeFile(at("www/junk.xml"), "<validationInfo/>");
    const std::string good = manifestOf(assetOf("file"));
    // Each case spoils one thing in an otherwise good package. The unsupported type comes first
    // and a good asset last, so the failure shows that assets before the last are examined too.
    // The archive case fails because the five bytes are no ZIP file. An empty message matches any
    // log.
    const struct {
        std::string manifest;
        const char* error;
        const char* message;
    } cases[] = {
        {"<manifest>", "P:-3", "Could not init xml parser with download manifest file"},
        {replaced(good, element("version", "1.0"), ""), "P:-3", "Could not find manifest version"},
        {manifestOf(""), "P:-3", "Could not find the asset info in manifest file"},
        {manifestOf(assetOf("file", "TAR") + assetOf("file")), "P:-3", "This asset type is not supported"},
        {replaced(good, "file.xml", "junk.xml"), "P:-3", "sequence number 1 could not be initialized"},
        {replaced(good, ">5<", ">6<"), "P:-3", "The size of asset does not match"},
        {replaced(good, "file.xml", "gone.xml"), "P:-4,PS:404,G:-4", ""},
        {replaced(good, ">file<", ">gone<"), "P:-4,PS:404,G:-4", ""},
        {manifestOf(assetOf("file", "ZIP", extractAction())), "P:-230", "Error in unZip"},
    };
    for (const auto& [manifest, error, message] : cases) {
        EXPECT_THAT(run(fromManifestURL(server_.url(), manifest)), FailedWith(error)) << manifest;
        EXPECT_THAT(log_.text(), HasSubstr(message));
        // A failed run has to clear its temporary folder as well, even when it got as far as
        // extracting.
        EXPECT_THAT(test::treeOf(at("tmp")), IsEmpty());
    }
    // The manifest consists of printf directives. It has to fail like any other broken manifest;
    // used as a format string, it would make the formatter reach for arguments that were not
    // passed.
    EXPECT_THAT(run(fromManifestData(server_.url(), "%s%n")), FailedWith("P:-3"));
}

TEST_F(WorkflowTest, SegmentsThatTheEngineCannotCutAreRefusedForGood) {
    constexpr size_t kLargest = 4 << 20;
    // The first pair uses segments of 32768 bytes, half the lower limit. The second uses 8388608,
    // twice the upper limit, for a file one byte longer than the largest segment allowed.
    for (const auto& [fileSize, segmentSize] :
         {std::pair{3 * kSmallestSegment, kSmallestSegment / 2}, std::pair{kLargest + 1, 2 * kLargest}}) {
        publish("file", test::randomBytes(fileSize));
        // Must follow publish, whose validation data for the same file it replaces with data for
        // the unusual segment size.
        test::writeFile(at("www/file.xml"), test::validationDataOf(at("www/file"), segmentSize));
        // Clears away the previous pass's validation data, so that it cannot stand in for the new
        // one. On the first pass there is nothing to remove, which is no error.
        std::filesystem::remove(at("out/validation.xml"));
        EXPECT_THAT(run(fromManifestData(server_.url(), manifestOf(assetOf("file")))), FailedWith("P:-3"))
            << segmentSize;
        EXPECT_THAT(log_.text(), HasSubstr("outside the range 65536 to 4194304"));
        EXPECT_FALSE(test::exists(at("out/file")));
    }
}

TEST_F(WorkflowTest, AnAssetAddressMustNameAFile) {
    publish("file", "12345");
    // These endings give "a/", "a/." and "a/..", none of which names a file. Used as a name, the
    // last would even point to the parent of the output folder.
    for (const std::string name : {"", ".", ".."}) {
        std::filesystem::remove(at("out/validation.xml"));
        const std::string manifest = manifestOf(replaced(assetOf("file"), ">file<", ">a/" + name + "<"));
        EXPECT_THAT(run(fromManifestData(server_.url(), manifest)), FailedWith("P:-3")) << name;
    }
}

TEST_F(WorkflowTest, AFileThatMustBeSignedNeedsTheMakersSignature) {
    const test::Certificate root(at("root"), "Root");
    const test::ScopedVariable roots("NBTAV_SIGNING_ROOTS", root.pemFile());
    // Publishes the file, signs it in place if a signer is given, and downloads it with the
    // signature check switched on. A null signer leaves it unsigned.
    const auto fetch = [&](const std::string& name, const char* signer) {
        publish(name, "content");
        if (signer) {
            test::Certificate(at(name), signer, &root, "extendedKeyUsage=codeSigning")
                .sign(at("www/" + name));
        }
        PDMInputStruct input = singleFile(server_.url(name));
        input.validateSignature = true;
        return run(input);
    };

    EXPECT_THAT(fetch("unsigned", nullptr), FailedWith("P:-220"));
    // This certificate comes from the same accepted root and allows code signing, as the genuine
    // one does. The signer's name is the one difference, so it must be what causes the refusal.
    EXPECT_THAT(fetch("foreign", "Somebody Else"), FailedWith("P:-220"));
    EXPECT_THAT(log_.text(), HasSubstr("Process certificate didnt match"));
    EXPECT_THAT(fetch("genuine", "Kelvo Testing, Inc."), Completed());
}

TEST_F(WorkflowTest, OnlyItsOwnTemporaryFoldersGoWithTheHandle) {
    publish("file", "content");
    test::writeFile(at("out/mine"), "kept");
    {
        AssetDownloadHandle handle;
        PDMInputStruct missing = fromManifestURL(server_.url(), "");
        missing.initiatorURL += ".gone";
        // One handle serves all three inputs, the first two being equal, so temporary folders from
        // several initializations can pile up in it.
        for (const PDMInputStruct& input : {missing, missing, singleFile(server_.url("gone"))}) {
            start(handle, input);
            EXPECT_THAT(outcomeOf(handle), FailedWith("P:-4,PS:404,G:-4"));
        }
        // Initialized but not started: a temporary folder exists at this point, and the handle has
        // to remove it although no workflow ran.
        EXPECT_EQ(handle.initialize(missing), PDMResult::Success);
        EXPECT_THAT(test::treeOf(at("tmp")), Not(IsEmpty()));
    }
    EXPECT_THAT(test::treeOf(at("tmp")), IsEmpty());
    EXPECT_TRUE(test::exists(at("out/mine")));
}

}  // namespace
}  // namespace kelvo::PackageDownloadManager
