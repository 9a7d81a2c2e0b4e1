#pragma once

#include <memory>
#include <string>

#include "download/pdm/asset.h"

namespace kelvo::PackageDownloadManager::AssetFactory {

// The asset that a manifest's `asset` element describes, or null. `cdnPath` is the base of its relative
// paths.
std::unique_ptr<AssetBase> create(const std::string& assetXml, const std::string& cdnPath);

}  // namespace kelvo::PackageDownloadManager::AssetFactory
