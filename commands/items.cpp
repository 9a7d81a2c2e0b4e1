#include "commands/items.h"

#include <array>
#include <string_view>

#include "platform/addresses.h"
#include "platform/http.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

constexpr std::string_view kTrue = "true";

struct FlagSetting {
    const char* name;
    std::string_view value;
    AssetFlag flag;
};

constexpr std::array kFlagSettings = {
    FlagSetting{"checkVersionBeforeInstall", kTrue, AssetFlag::CheckVersionBeforeInstall},
    FlagSetting{"isRecursiveDelete", kTrue, AssetFlag::RecursiveDelete},
    FlagSetting{"isPermanent", kTrue, AssetFlag::Permanent},
    FlagSetting{"isUserPreferences", kTrue, AssetFlag::UserPreferences},
    FlagSetting{"ignoreAsset", kTrue, AssetFlag::IgnoreAsset},
    FlagSetting{"AssetType", "Font", AssetFlag::Font},
    FlagSetting{"AssetType", "Color", AssetFlag::ColorProfile},
    FlagSetting{"AssetType", "jsx", AssetFlag::Jsx},
};

// The bag as the log may show it: secrets masked, and the user information of addresses.
NBProperty printableBag(const NBProperty& bag) {
    NBProperty printable(bag);
    for (auto& [name, value] : *printable.getPropertyMap()) {
        value = platform::isSecretName(name) ? "***" : platform::printableAddress(value);
    }
    return printable;
}

}  // namespace

bool isUninstalling(const NBProperty& bag) {
    return bag.getProperty("uninstall") == "1";
}

AssetItem loadAssetItem(const Element& element, bool isBlindCopy) {
    const NBProperty settings = element.settings();
    AssetItem item{AssetFlag::NoReverse, settings.getProperty("source"), settings.getProperty("target")};
    IXELUtils::FileUtils::ConvertPathToOSPath(item.source);
    IXELUtils::FileUtils::ConvertPathToOSPath(item.target);

    item.flags.set(AssetFlag::BlindCopy, isBlindCopy);
    for (const FlagSetting& setting : kFlagSettings) {
        item.flags.set(setting.flag, settings.getProperty(setting.name) == setting.value);
    }
    return item;
}

LocalizedNames::LocalizedNames(const Element& element) {
    for (const Element& language : element.grandchildren("Name", "Language")) {
        names_[language.attribute("locale")] = language.text();
    }
}

std::string LocalizedNames::in(const std::string& language) const {
    const auto found = names_.find(language);
    return found == names_.end() ? std::string() : found->second;
}

ShortcutItem::ShortcutItem(const Element& element)
    : target(element.childText("Target")),
      directory(element.childText("Directory")),
      iconPath(element.childText("IconPath")),
      names(element),
      isPermanent(element.attribute("isPermanent") == kTrue) {}

LocalizeFileName::LocalizeFileName(const Element& element)
    : path(element.childText("Path")), names(element) {}

FolderIcon::FolderIcon(const Element& element)
    : folderPath(element.childText("FolderPath")), iconPath(element.childText("IconPath")) {}

PermissionItem::PermissionItem(const Element& element)
    : path(element.childText("Path")), permissionValue(element.childText("PermissionValue")) {}

CommandResult RunProgramItem::loadRunProgramItem(const Element& element, const NBProperty& bag) {
    *this = {};
    if (element.name() == "UninstallCommand" && !isUninstalling(bag)) return CommandResult::Success;

    runInUserMode = element.attribute("runInUserMode") == kTrue;
    isThirdParty = element.attribute("isThirdParty") == kTrue;
    path = element.childText("Path");
    if (path.empty()) return CommandResult::InvalidItem;

    bag.expand(path);
    const std::vector<Element> given = element.grandchildren("Arguments", "Argument");
    const NBProperty printable = given.empty() ? NBProperty() : printableBag(bag);
    for (const Element& argument : given) {
        arguments.push_back(bag.expand(argument.text()));
        printableArguments.push_back(printable.expand(argument.text()));
    }
    for (const Element& code : element.grandchildren("SuccessExitCodes", "ExitCode")) {
        successExitCodes.insert(StringUtils::NativeStringToInt(code.text()));
    }
    return CommandResult::Success;
}

}  // namespace NB
