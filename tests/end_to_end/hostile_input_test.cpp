#include "tests/host/end_to_end_test.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using testing::IsEmpty;

using HostileInputTest = EndToEndTest;

TEST_F(HostileInputTest, OddNamesInstallAndUninstallCleanly) {
    const SampleProduct bystander{.packages = {{"Core", {{"tool", "tool"}}}}};
    ASSERT_EQ(install(onMedia(bystander)), NBTAV_OK);
    const std::vector<std::string> before = leftovers();

    for (const std::string name : {R"(It's "R&D", <Ünï> 日本)", "%s%n%s%n $(id) *", "x' OR '1'='1"}) {
        SCOPED_TRACE(name);
        const SampleProduct product{
            .code = name,
            .name = name,
            .version = name,
            .baseVersion = name,
            .packages = {{name, {{name + "/" + name, "bytes"}}, name}},
            .members = {{"AddRemoveInfo", "{\"DisplayName\": " + jsonText("Remove " + name) + "}"}}};
        const Request request = onMedia(product).with("installDir", at(name)).with("installLanguage", name);

        ASSERT_EQ(install(request), NBTAV_OK);
        EXPECT_EQ(readFile(at(name + "/" + name + "/" + name)), "bytes");
        EXPECT_TRUE(isInstalled(product));
        EXPECT_THAT(log_.text(), testing::HasSubstr("(Name: " + name + " Version: " + name + ")"));

        ASSERT_EQ(uninstall(byBaseVersion(product)), NBTAV_OK);
        EXPECT_FALSE(exists(at(name)));
        EXPECT_EQ(leftovers(), before);
        EXPECT_EQ(sql("SELECT DISTINCT SAPCode FROM package_installation_meta_info"), "SMPL\n");
        EXPECT_TRUE(isInstalled(bystander));
    }
}

TEST_F(HostileInputTest, AnEscapeInTheDirectoryDoesNotLoseTheProduct) {
    const SampleProduct product{.packages = {{"Core", {{"tool", "tool"}}}}};
    ASSERT_EQ(install(onMedia(product).with("installDir", at("a:x0Db"))), NBTAV_OK);
    EXPECT_EQ(uninstall(byVersion(product)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(HostileInputTest, ASourceThatLeadsOutOfItsArchiveMovesNothing) {
    writeFile(at("victim/file"), "mine");
    for (const std::string source :
         {"[SourceFolder]/link", "[SourceFolder]/link/file", "[StagingFolder]/../../../victim"}) {
        SCOPED_TRACE(source);
        const SampleProduct product{
            .packages = {
                {.name = "Core", .assets = "<Asset source='" + source + "' target='[INSTALLDIR]'/>"}}};
        const Request request = onMedia(product);
        shell("cd " + shellWord(request.product.esdDirectory) + " && ln -s " + shellWord(at("victim")) +
              " link && zip -qy Core.zip link");

        EXPECT_EQ(install(request), NBTAV_ERROR_INVALID_ITEM);
        EXPECT_EQ(treeOf(at("victim")), (Tree{{"file", "mine"}}));
        EXPECT_THAT(filesOf(product), IsEmpty());
    }
}

// Parsed, 100 MiB of small elements held the caller for 17 s and took 4 GiB, or ended the process when the
// memory ran out inside the XML parser. Refused before it is copied or parsed, it costs neither.
TEST_F(HostileInputTest, AHugeRequestIsRefusedAtOnceAndCostsNoMemory) {
    const SampleProduct product{.packages = {{"Core", {{"tool", "tool"}}}}};
    const Request request = onMedia(product).with("installLanguage", "en_US");
    std::string huge = request.xml();
    std::string elements;
    for (elements.reserve(100 << 20); elements.size() < 100 << 20;) {
        elements += "<a>1</a><b/>";
    }
    huge.insert(huge.find("<RequestInfo>") + 13, elements);
    elements = {};
    session();

    const size_t peakBefore = peakMemory();
    EXPECT_EQ(nbtavInstallProduct(session().id(), huge.c_str(), [](nbtavProgressInfo*) {}),
              NBTAV_ERROR_INVALID_ARGUMENT);
    EXPECT_LT(peakMemory() - peakBefore, size_t{64} << 20);
    EXPECT_THAT(log_.text(), testing::HasSubstr("The request is longer than 1048576 bytes"));

    EXPECT_EQ(install(request), NBTAV_OK);
}

}  // namespace
}  // namespace test
