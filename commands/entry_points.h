#pragma once

#include <list>
#include <memory>
#include <string>

#include "nbtav/command_engine.h"

namespace NB {

using CommandList = std::list<std::unique_ptr<NBCommand>>;

}  // namespace NB

// The exported function's twin for callers inside the library, whose list owns its commands. After a
// failure `failedAsset`, unless null, receives the path of the asset whose commands could not be made, or
// nothing, and `fault`, unless null, the errno of a look at the disk that could not tell what is there, or 0.
NB::CommandResult nbCmdEngineGetCommands(const std::string& packageXmlPath, const NBProperty& bag,
                                         NB::CommandList& commands, AssetCommandMetaData* metaData,
                                         std::string* failedAsset = nullptr, int* fault = nullptr);

// The same for the bytes of a package XML file that the caller has read, so that the commands are those of
// the bytes that it checked. `shownAs` names the file in the log.
NB::CommandResult nbCmdEngineGetCommandsFromFileContent(const std::string& bytes, const std::string& shownAs,
                                                        const NBProperty& bag, NB::CommandList& commands,
                                                        AssetCommandMetaData* metaData,
                                                        std::string* failedAsset = nullptr,
                                                        int* fault = nullptr);
