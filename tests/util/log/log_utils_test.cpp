#include "util/log/log_utils.h"

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace ixel {
namespace {

using LogUtilsTest = test::ScratchRootTest;

TEST_F(LogUtilsTest, EditsOnlyTheLastComponentOfAPath) {
    std::string path = "/home/j.doe/";
    std::string extension = "old";
    EXPECT_TRUE(appendPath(path, "/ZOV"));
    EXPECT_FALSE(getFileExtension(path, extension));
    EXPECT_EQ(extension, "old");
    EXPECT_TRUE(changeFileExtension(path, "log"));
    EXPECT_TRUE(changeFileExtension(path, "trace"));
    EXPECT_EQ(path, "/home/j.doe/ZOV.trace");

    std::string name;
    EXPECT_TRUE(removeLastPathComponent(path));
    EXPECT_TRUE(getFilePathBaseName(path, name));
    EXPECT_EQ(name, "j.doe");
}

TEST_F(LogUtilsTest, ACopyReplacesItsDestinationOnlyWhenTheSourceOpens) {
    ASSERT_TRUE(createDirectoryPath(at("a/b")));
    test::writeFile(at("a/b/copy"), "old");
    EXPECT_FALSE(copyContentOfFileToFile(at("source"), at("a/b/copy")));
    EXPECT_EQ(test::readFile(at("a/b/copy")), "old");

    for (const std::string& content : {test::randomBytes(128 * 1024), std::string()}) {
        test::writeFile(at("source"), content);
        EXPECT_TRUE(copyContentOfFileToFile(at("source"), at("a/b/copy")));
        EXPECT_EQ(test::readFile(at("a/b/copy")), content);
    }
}

}  // namespace
}  // namespace ixel
