#include "engine/coexistence/payload_removal.h"

#include "engine/core/utilities.h"
#include "platform/handles.h"
#include "platform/program_report.h"
#include "util/files/file_utils.h"
#include "util/log/host_log.h"
#include "util/process/process_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

constexpr HostLog kLog("NBTAVHelperUtils");

std::string setupToolPath() {
    std::string folder;
    FileUtils::GetDirectoryPath(FileUtils::PathType::ApplicationManager, folder);
    return JoinPath(folder, "Pravix/Setup.app/Contents/MacOS/Setup");
}

bool writeDeploymentFile(const std::string& path, const std::string& payloadCode) {
    IXELUtils::XMLParser document;
    IXELUtils::XMLParser::Node root{}, properties{}, property{}, payloads{}, payload{};
    std::string xml;
    return document.initWithXMLString("<Deployment/>") && document.getRootNode(root) &&
           document.addChildToNode("Properties", "", root, properties) &&
           document.addChildToNode("Property", payloadCode, properties, property) &&
           document.addAttributeToNode(property, "name", "mediaSignature") &&
           document.addChildToNode("Payloads", "", root, payloads) &&
           document.addChildToNode("Payload", "", payloads, payload) &&
           document.addAttributeToNode(payload, "kelvoCode", payloadCode) &&
           document.addChildToNode("Action", "remove", payload) && document.getXMLString(xml) &&
           FileUtils::CreateFileWithContentAtPath(path, xml);
}

}  // namespace

bool UninstallKOVAPayload(const std::string& payloadCode) {
    const std::string tool = setupToolPath();
    const std::string folder = CreatePrivateTempDirectory();
    const platform::ScopeGuard removeFolder([&] { DeleteFolderIfPresent(folder); });
    const std::string deployment = JoinPath(folder, "deploy.xml");
    const auto analytics = platform::ProgramReport::create("analytics.txt");

    unsigned long processId = 0;
    unsigned long exitCode = 0;
    const bool started =
        !folder.empty() && analytics && writeDeploymentFile(deployment, payloadCode) &&
        IXELUtils::ProcessUtils::LaunchProcess(
            tool,
            {"--deploymentFile=" + deployment, "--mode=silent", "--analyticsFilePath=" + analytics->path()},
            processId, /*wait=*/true, exitCode, /*bringToFront=*/false);
    if (!started) {
        kLog.warn("Failed to launch process at path: %s.", tool);
        return false;
    }
    if (exitCode == 0) return true;

    kLog.warn("PX Setup Failed. Return Code: %d", static_cast<int>(exitCode));
    kLog.debug("Analytics Data: %s", analytics->read().value_or(""));
    return false;
}

}  // namespace NB
