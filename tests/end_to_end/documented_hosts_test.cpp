#include "tests/host/end_to_end_test.h"
#include "tests/support/loopback.h"

namespace test {
namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;

// The README's host and the public header's, built from the text that each shows, meet a workflow that
// waits for them.
class DocumentedHostsTest : public EndToEndTest, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Hosts, DocumentedHostsTest,
                         testing::Values(NBTAV_MINIMAL_EXAMPLE, NBTAV_HEADER_EXAMPLE),
                         [](const auto& info) { return info.index == 0 ? "Readme" : "Header"; });

TEST_P(DocumentedHostsTest, SeeTheWaitForAPackageServerThatCannotBeReached) {
    const SampleProduct product{.packages = {{"Core", {{"tool", "tool"}}}}};
    const Request request =
        online(product, "http://" + kUnresolvableHost).with("TuvorPackageServiceURL", nginx().url());
    const std::string folder = newFolder();
    writeFile(folder + "/request.xml", request.xml());

    ChildProcess host([&] {
        if (!freopen((folder + "/output").c_str(), "w", stdout)) return EXIT_FAILURE;
        if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return EXIT_FAILURE;
        return execl(GetParam(), GetParam(), (folder + "/request.xml").c_str(), nullptr);
    });
    EXPECT_EQ(host.wait(), EXIT_FAILURE);
    const std::string output = readFile(folder + "/output");
    EXPECT_THAT(output, AllOf(HasSubstr("waiting: status 118 "), HasSubstr(kUnresolvableHost),
                              EndsWith("status 129\n")));
    EXPECT_FALSE(isInstalled(product));
}

}  // namespace
}  // namespace test
