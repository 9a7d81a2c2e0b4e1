#include "engine/install/conflicting_processes.h"

#include <optional>
#include <set>
#include <string_view>

#include "engine/core/utilities.h"
#include "util/files/file_utils.h"
#include "util/process/process_utils.h"
#include "util/text/regular_expression.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;
using Process = IXELUtils::ProcessUtils::ProcessInfo;

constexpr std::string_view kDesktopClient = "Brightvale";

// A record's patterns, compiled once for all the processes of a check. An empty one names nothing.
class NamePattern {
public:
    explicit NamePattern(const std::string& pattern)
        : regex_(pattern.empty() ? std::nullopt : std::optional<Regex>(std::in_place, pattern, false)) {}

    bool names(const Process& process) const { return regex_ && regex_->isFoundIn(process.executableName); }

private:
    using Regex = StringUtils::RegularExpression;
    std::optional<Regex> regex_;
};

struct CompiledRecord {
    explicit CompiledRecord(const ConflictingProcessInfo& info)
        : record(info), name(info.RegularExpression), parent(info.ParentRegularExpression) {}

    const ConflictingProcessInfo& record;
    NamePattern name;
    NamePattern parent;
};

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
std::vector<std::string> namesToReport(const CompiledRecord& compiled, const Process& process,
                                       const std::vector<Process>& running) {
    const ConflictingProcessInfo& record = compiled.record;
    std::vector<std::string> names;
    if (record.headless == "true") {
        for (const Process& parent : running) {
            if (!compiled.parent.names(parent)) continue;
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
        const CompiledRecord compiled(record);
        for (const Process& process : running) {
            if (!compiled.name.names(process) || !liesAt(record.RelativePath, process)) continue;

            for (const std::string& name : namesToReport(compiled, process, running)) {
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
