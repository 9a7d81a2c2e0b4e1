// A download into a folder that another user of the machine chose, and so may have arranged beforehand.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/host/end_to_end_test.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::Pair;

class HerDownloadFolderTest : public EndToEndTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        chmod(root().c_str(), 0755);
        writeFile(at("vault/secret"), "root's", 0600);
        chmod(at("vault").c_str(), 0700);
        fs::create_directories(at("hers"));
        ASSERT_EQ(chown(at("hers").c_str(), eve_.uid, eve_.gid), 0);
    }

    const OtherUser eve_ = otherUser();
    const SampleProduct product_{.packages = {{"Core", {{"tool", "bytes"}}}}};
};

TEST_F(HerDownloadFolderTest, HerLinkToRootsFolderGetsNothingWrittenThere) {
    shellAs(eve_, "ln -s " + shellWord(at("vault")) + " " + shellWord(at("hers/downloads")));
    Request request = online(product_);
    request.product.esdDirectory = at("hers/downloads");
    EXPECT_NE(download(request), NBTAV_OK);
    EXPECT_THAT(treeOf(at("vault")), ElementsAre(Pair("secret", "root's")));
}

}  // namespace
}  // namespace test
