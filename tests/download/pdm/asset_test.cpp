#include <deque>
#include <string>
#include <vector>

#include "download/pdm/asset_factory.h"
#include "download/pdm/compressed_asset.h"
#include "download/pdm/workflow_manager.h"
#include "pdm_fixture.h"

namespace kelvo::PackageDownloadManager {
namespace {

using enum ActionResult;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

std::string assetWith(const std::string& more) {
    return element("asset",
                   more +
                       "<asset_type>ZIP</asset_type><validation_data>http://v/v.xml</validation_data>"
                       "<asset_path>http://a/a.zip</asset_path><sequence_no>7</sequence_no>"
                       "<asset_size>5000000000</asset_size>");
}

// An extract action whose data names it, so that a test can tell actions of one number apart.
std::string namedAction(int number, const std::string& name) {
    const std::string data =
        element("action_data", element("data", element("key", "name") + element("value", name)));
    return replaced(extractAction(number), "<name>", data + "<name>");
}

// Answers each extraction from a list and notes the name of the action that asked. When the list has run out
// it answers Failed, and what ran shows why.
class ScriptedAsset final : public CompressedAssetBase {
public:
    ScriptedAsset(const std::string& actions, std::deque<ActionResult> results)
        : results(std::move(results)) {
        EXPECT_TRUE(initialize(assetWith(element("actions", actions))));
    }

    ActionResult extract(const ActionBase& action) override {
        const auto name = action.getActionData().find("name");
        ran.push_back(name == action.getActionData().end() ? "" : name->second);
        if (results.empty()) return Failed;
        const ActionResult result = results.front();
        results.pop_front();
        return result;
    }

    std::deque<ActionResult> results;
    std::vector<std::string> ran;
};

ActionResult runActions(AssetBase& asset) {
    ActionType type = ActionType::None;
    long exitCode = 0;
    return asset.executeActions(type, exitCode);
}

class AssetTest : public PDMTest {
protected:
    std::unique_ptr<AssetBase> localAsset(const std::string& name, const std::string& type) {
        auto asset = AssetFactory::create(assetOf(name, type, extractAction()), "");
        asset->setAssetRequiredPaths(at("www/" + name), at("out"));
        return asset;
    }
};

TEST_F(AssetTest, RelativePathsWinAndAreJoinedAsTheyStand) {
    auto asset = AssetFactory::create(assetWith(""), "http://cdn");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->getAssetPath(), "http://a/a.zip");
    EXPECT_EQ(asset->getValidationDataPath(), "http://v/v.xml");
    EXPECT_EQ(asset->getSequenceNumber(), 7);
    EXPECT_EQ(asset->getAssetSize(), 5'000'000'000);

    asset = AssetFactory::create(
        assetWith(element("asset_rel_path", "/b?x&amp;y") + element("validation_data_rel_url", "v")),
        "http://cdn");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->getAssetPath(), "http://cdn/b?x&y");
    EXPECT_EQ(asset->getValidationDataPath(), "http://cdnv");
}

TEST_F(AssetTest, RejectsIncompleteDescriptions) {
    const std::string good = assetWith(element("actions", extractAction(3)));
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"ZIP", "zip", "The type zip does not correspond to any asset type"},
        {"<validation_data>http://v/v.xml</validation_data>", "", "absolute Validation data not found"},
        {"<asset_path>http://a/a.zip</asset_path>", "", "absolute Asset path not found"},
        {"<sequence_no>7</sequence_no>", "", "Sequence number is not found or is invalid"},
        {">7<", ">x<", "Sequence number (x) is invalid"},
        {"<asset_size>5000000000</asset_size>", "", "Asset size not specified for asset"},
        {"5000000000", "0", "Specified asset size (0) is invalid"},
        {"5000000000", "-1", "Specified asset size (-1) is invalid"},
        {"extract", "Extract", "The action name Extract does not correspond to any action type"},
        {"<sequence_no>3</sequence_no>", "", "Sequence number could not be determined for action"},
        {">3<", ">0<", "Invalid sequence number specified for action"},
    };
    ASSERT_TRUE(AssetFactory::create(good, ""));
    for (const auto& [from, to, message] : cases) {
        log_.clear();
        EXPECT_FALSE(AssetFactory::create(replaced(good, from, to), "")) << message;
        EXPECT_THAT(log_.text(), HasSubstr(message));
    }
}

TEST_F(AssetTest, ActionDataKeepsRepeatedKeysInOrder) {
    const std::string data =
        "<action_data><data><key>k</key><value>2</value></data><data><value>lost</value></data>"
        "<data><key>k</key><value>1</value></data><data><key>bare</key></data></action_data>";
    const auto action = ActionFactory::create(replaced(extractAction(), "<name>", data + "<name>"));
    ASSERT_TRUE(action);
    EXPECT_THAT(action->getActionData(), ElementsAre(Pair("bare", ""), Pair("k", "2"), Pair("k", "1")));
}

TEST_F(AssetTest, ActionsGoOnWhereTheyWaitedAndBeginAgainAfterAFailure) {
    // They run by number, and of two with one number the later one is kept.
    ScriptedAsset asset(namedAction(2, "first 2") + namedAction(1, "1") + namedAction(2, "second 2"),
                        {Done, Failed, Done, Unfinished, Done});
    const struct {
        ActionResult result;
        std::vector<std::string> ran;
    } runs[] = {
        {Failed, {"1", "second 2"}},
        {Unfinished, {"1", "second 2"}},
        {Done, {"second 2"}},
        {Done, {}},
    };
    for (const auto& [result, ran] : runs) {
        asset.ran.clear();
        EXPECT_EQ(runActions(asset), result);
        EXPECT_EQ(asset.ran, ran);
    }
    EXPECT_THAT(asset.results, IsEmpty());
}

TEST_F(AssetTest, AnUnfinishedActionKeepsTheWorkflowInItsState) {
    AssetGlobalData data;
    data.asset = std::make_unique<ScriptedAsset>(extractAction(), std::deque{Unfinished, Done});
    const WorkflowStage stages[] = {{PDMWorkflowState::EXECUTE_ASSET}};
    StateExecutor executor;
    executor.setStateMachineForExecution(stages);
    FileDownloader downloader;
    PDMWorkflowManager states(data, downloader, executor, {});

    for (const StepResult expected : {StepResult::Waiting, StepResult::Stepped, StepResult::Exhausted}) {
        EXPECT_EQ(executor.execute(states), expected);
    }
}

TEST_F(AssetTest, WhatIsNoArchiveFailsToExtract) {
    publish("junk", "neither an archive nor an image");
    for (const char* type : {"BINARY", "ZIP", "DMG"}) {
        EXPECT_EQ(runActions(*localAsset("junk", type)), Failed) << type;
    }
    EXPECT_THAT(log_.text(), HasSubstr("Error in unZip even after 3 attempts"));
    EXPECT_THAT(test::treeOf(at("out")), IsEmpty());
}

TEST_F(AssetTest, ADiskImageSparesAFolderInUseAndIsDetachedAllTheSame) {
    publishDiskImage("image.dmg");
    test::writeFile(at("out/mine"), "kept");
    auto asset = localAsset("image.dmg", "DMG");

    EXPECT_EQ(runActions(*asset), Failed);
    EXPECT_THAT(test::treeOf(at("out")), ElementsAre(Pair("mine", "kept")));
    EXPECT_THAT(test::treeOf(at("tmp")), testing::Contains(Pair(HasSubstr("Read Me.txt"), "hello")));
    asset.reset();
    EXPECT_THAT(test::treeOf(at("tmp")), IsEmpty());
}

TEST_F(AssetTest, CleaningRemovesTheFileButOnlyAnEmptyFolder) {
    ZIPAsset asset;
    test::writeFile(at("a.zip"), "archive");
    test::writeFile(at("full/mine"), "kept");

    asset.setAssetRequiredPaths(at("a.zip"), at("full"));
    EXPECT_FALSE(asset.cleanAllAssetFiles());
    EXPECT_FALSE(test::exists(at("a.zip")));

    asset.setAssetRequiredPaths(at("full"), at("out"));
    EXPECT_FALSE(asset.cleanAllAssetFiles());
    EXPECT_FALSE(test::exists(at("out")));
    EXPECT_TRUE(test::exists(at("full/mine")));

    asset.setAssetRequiredPaths(at("a.zip"), at("www"));
    EXPECT_TRUE(asset.cleanAllAssetFiles());
}

}  // namespace
}  // namespace kelvo::PackageDownloadManager
