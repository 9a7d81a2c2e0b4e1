#include "engine/install/conflicting_processes.h"

#include <set>
#include <string_view>

#include "engine/core/utilities.h"
#include "util/files/file_utils.h"
#include "util/process/process_utils.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;
using Process = IXELUtils::ProcessUtils::ProcessInfo;

constexpr std::string_view kDesktopClient = "Brightvale";

bool isNamedBy(const std::string& pattern, const Process& process) {
    return !pattern.empty() && StringUtils::MatchRegularExpression(pattern, process.executableName, false);
}

// Where that cannot be told, the process counts: installing over a running program is the greater harm.
bool liesAt(const std::string& relativePath, const Process& process) {
    std::string expected = StringUtils::ReplaceRegularExpression(R"(^\[.*?\])", relativePath, "", false);
    const bool namesFolder = expected.ends_with('/') || expected.ends_with('\\');
    FileUtils::ConvertPathToOSPath(expected);
    if (!namesFolder) FileUtils::GetParentDirectory(expected);
    if (expected.empty() || expected == "/" || expected == ".") return true;

    std::string actual = process.executablePath;
    FileUtils::ConvertPathToOSPath(actual);
    return !FileUtils::GetParentDirectory(actual) || StringEndsWith(actual, expected, false);
}

// A process without a window is reported by the applications that it belongs to, if any of them runs.
std::vector<std::string> namesToReport(const ConflictingProcessInfo& record, const Process& process,
                                       const std::vector<Process>& running) {
    std::vector<std::string> names;
    if (record.headless == "true") {
        for (const Process& parent : running) {
            if (!isNamedBy(record.ParentRegularExpression, parent)) continue;
            names.push_back(record.ParentDisplayName.empty() ? parent.displayName : record.ParentDisplayName);
        }
    }
    if (names.empty()) {
        names.push_back(record.ProcessDisplayName.empty() ? process.displayName : record.ProcessDisplayName);
    }
    return names;
}

}  // namespace

bool IsConflictingProcessRunning(const std::vector<ConflictingProcessInfo>& records, std::string& report) {
    std::vector<Process> running;
    if (records.empty() || !IXELUtils::ProcessUtils::GetRunningProcesses(running)) return false;

    IXELUtils::XMLParser document;
    document.initWithXMLString("<errorData><conflictingProcesses></conflictingProcesses></errorData>");
    const auto list = document.getNodeForXQuery("/errorData/conflictingProcesses");

    std::set<std::string> reported;
    for (const ConflictingProcessInfo& record : records) {
        for (const Process& process : running) {
            if (!isNamedBy(record.RegularExpression, process) || !liesAt(record.RelativePath, process)) {
                continue;
            }

            for (const std::string& name : namesToReport(record, process, running)) {
                if (reported.insert(name).second) document.addChildToNode("process", name, list);
            }
        }
    }
    document.getXMLString(report);
    return !reported.empty();
}

bool IsIgnoreProcForConflictingProcessComparison(const std::string& first, const std::string& second) {
    return first.find(kDesktopClient) != first.npos || second.find(kDesktopClient) != second.npos;
}

}  // namespace NB
