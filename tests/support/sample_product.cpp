#include "tests/support/sample_product.h"

#include <cstdio>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace test {
namespace {

namespace fs = std::filesystem;

std::string jsonObject(JsonMembers members, JsonMembers defaults = {}) {
    members.merge(defaults);
    std::string text;
    for (const auto& [name, value] : members) {
        text += (text.empty() ? "" : ",\n") + jsonText(name) + ": " + value;
    }
    return "{" + text + "}";
}

size_t payloadSize(const SamplePackage& package) {
    size_t size = packageXml(package).size();
    for (const auto& [path, content] : package.files) {
        size += content.size();
    }
    return size;
}

}  // namespace

std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        char escape[sizeof "\\u0000"];
        snprintf(escape, sizeof escape, c < ' ' || c == '"' || c == '\\' ? "\\u%04x" : "%c", c);
        quoted += escape;
    }
    return quoted + "\"";
}

std::string packageXml(const SamplePackage& package) {
    return "<Package><PackageName><![CDATA[" + package.name + "]]></PackageName><Assets>" + package.assets +
           "</Assets><Commands>" + package.commands + "</Commands></Package>";
}

void writePackageArchive(const SamplePackage& package, const std::string& path) {
    const ScratchFolder content;
    writeFile(content.path() + "/" + package.name + ".tavx", packageXml(package));
    const fs::path payload = fs::path(content.path()) / package.name;
    fs::create_directory(payload);
    for (const auto& [name, bytes] : package.files) {
        writeFile(payload / name, bytes, bytes.starts_with("#!") ? 0755 : 0644);
    }

    const fs::path archive = fs::absolute(path);
    fs::create_directories(archive.parent_path());
    fs::remove(archive);
    shell("cd " + shellWord(content.path()) + " && zip -qr " + shellWord(archive.string()) + " .");
}

void writeEsdFolder(const SampleProduct& product, const std::string& folder, const std::string& url) {
    std::string packages;
    int sequenceNumber = 0;
    for (const SamplePackage& package : product.packages) {
        const std::string archive = folder + "/" + package.name + ".zip";
        writePackageArchive(package, archive);
        const JsonMembers defaults = {
            {"PackageName", jsonText(package.name)},
            {"PackageVersion", jsonText(package.version)},
            {"InstallSequenceNumber", std::to_string(++sequenceNumber)},
            {"DownloadSize", std::to_string(fs::file_size(archive))},
            {"ExtractSize", std::to_string(payloadSize(package))},
            {"Path", jsonText("/" + package.name + ".zip")},
            {"ValidationURL", jsonText(url + "/" + package.name + ".xml")},
        };
        packages += (packages.empty() ? "" : ",\n") + jsonObject(package.members, defaults);
    }

    const JsonMembers defaults = {
        {"SAPCode", jsonText(product.code)},
        {"Name", jsonText(product.name)},
        {"ZarnexVersion", jsonText(product.version)},
        {"ProductVersion", jsonText(product.version + ".100")},
        {"BaseVersion", jsonText(product.baseVersion)},
        {"Platform", jsonText(product.platform)},
        {"InstallDir", jsonObject({{"value", jsonText("[KelvoProgramFiles]/" + product.name)}})},
        {"Cdn", jsonObject({{"NonSecure", jsonText(url)}})},
        {"packages", jsonObject({{"package", "[" + packages + "]"}})},
    };
    writeFile(folder + "/Application.json", jsonObject(product.members, defaults));
}

}  // namespace test
