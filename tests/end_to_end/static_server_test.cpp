#include "tests/host/end_to_end_test.h"
#include "tests/support/validation_data.h"

namespace test {
namespace {

// The rule that publishing.md gives a plain static server: the one PackageServiceURL of a request serves
// every product, and the query that the library appends picks the product's file.
constexpr const char* kServiceRule = R"(
    location = /products {
        if ($arg_name !~ "^[A-Za-z0-9_-]+$") { return 404; }
        if ($arg_version !~ "^[0-9][0-9.]*$") { return 404; }
        try_files /$arg_name/$arg_version/Application.json =404;
    })";

class StaticServerTest : public EndToEndTest {
protected:
    // Puts the product where the rule finds it, and answers the request that installs it from there.
    Request publish(const SampleProduct& product) {
        const std::string place = product.code + "/" + product.version;
        writeEsdFolder(product, folder_ + "/" + place, server_.url(place));
        for (const SamplePackage& package : product.packages) {
            const std::string stem = folder_ + "/" + place + "/" + package.name;
            writeFile(stem + ".xml", validationDataOf(stem + ".zip"));
        }
        return byVersion(product).with("PackageServiceURL", server_.url("products"));
    }

    const std::string folder_ = newFolder();
    Nginx server_{folder_, kServiceRule};
};

TEST_F(StaticServerTest, OneServiceAddressServesAProductAndItsDependency) {
    const SampleProduct editor{
        .code = "EDIT", .name = "Editor", .packages = {{"Core", {{"file", "editor"}}}}};
    const SampleProduct runtime{.code = "RUNT",
                                .name = "Runtime",
                                .version = "2.0",
                                .baseVersion = "2.0",
                                .packages = {{"Core", {{"file", "runtime"}}}}};
    ASSERT_EQ(install(publish(editor).needing(publish(runtime))), NBTAV_OK);
    EXPECT_EQ(filesOf(editor), (Tree{{"file", "editor"}}));
    EXPECT_EQ(filesOf(runtime), (Tree{{"file", "runtime"}}));
}

}  // namespace
}  // namespace test
