#include "util/log/log_text.h"

#include <gmock/gmock.h>

#include "tests/support/log_capture.h"
#include "util/log/host_log.h"
#include "util/log/log_hook.h"

namespace ixel {
namespace {

using testing::ElementsAre;

TEST(LogText, ControlCharactersBecomeVisibleEscapesOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("\0\x1b[2J\x7f", 6), "\\x00\\x1b[2J\\x7f"},
        {"Grüße, 日本語 \\n | %s", "Grüße, 日本語 \\n | %s"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeControlCharacters(text), escaped);
        EXPECT_EQ(escapeControlCharacters(escaped), escaped);
    }
    EXPECT_STREQ(EscapedText("name\n").value(), "name\\n");
    EXPECT_EQ(EscapedText(nullptr).value(), nullptr);
}

TEST(LogText, EveryDestinationReceivesOneLinePerMessage) {
    const std::string name = "pkg.zip\n50 Widget: forged";
    test::LogCapture own;
    test::LogCapture captured;
    constexpr IXELUtils::LogHook kHook("Widget");
    constexpr NB::HostLog kHostLog("Widget");

    IXELUtils::SetLogger(test::LogCapture::function, nullptr);
    NB::setHostLogFunction(test::LogCapture::function);
    kHook.warn("Extracting %s", name);
    kHook.to(&own).warn("Extracting %s", name);
    kHostLog.error("Installing %s", name);
    IXELUtils::SetLogger(nullptr, &captured);
    kHook.info("Reading %s", name);
    IXELUtils::SetLogger(nullptr, nullptr);
    NB::setHostLogFunction(nullptr);

    EXPECT_THAT(captured.lines(), ElementsAre("40 Widget: Extracting pkg.zip\\n50 Widget: forged",
                                              "50 Widget: Installing pkg.zip\\n50 Widget: forged",
                                              "30 Widget: Reading pkg.zip\\n50 Widget: forged"));
    EXPECT_THAT(own.lines(), ElementsAre("40 Widget: Extracting pkg.zip\\n50 Widget: forged"));
}

}  // namespace
}  // namespace ixel
