#include "download/pdm/asset_factory.h"

#include "download/pdm/compressed_asset.h"
#include "download/pdm/pdm_log.h"
#include "util/xml/xml_parser.h"

namespace kelvo::PackageDownloadManager::AssetFactory {
namespace {

constexpr PDMLog kLog("AssetFactory");

std::unique_ptr<AssetBase> createOfType(const std::string& type) {
    if (type == "BINARY") return std::make_unique<BinaryAsset>();
    if (type == "ZIP") return std::make_unique<ZIPAsset>();
    if (type == "DMG") return std::make_unique<DMGAsset>();
    kLog.warn("The type %s does not correspond to any asset type", type);
    return nullptr;
}

}  // namespace

std::unique_ptr<AssetBase> create(const std::string& assetXml, const std::string& cdnPath) {
    IXELUtils::XMLParser xml;
    std::string type;
    if (!xml.initWithXMLString(assetXml) || !xml.stringValueForXQuery("//asset/asset_type", type)) {
        return nullptr;
    }

    std::unique_ptr<AssetBase> asset = createOfType(type);
    if (!asset) return nullptr;
    asset->setCdnPath(cdnPath);
    if (asset->initialize(assetXml)) return asset;
    kLog.warn("The asset initialization failed");
    return nullptr;
}

}  // namespace kelvo::PackageDownloadManager::AssetFactory
