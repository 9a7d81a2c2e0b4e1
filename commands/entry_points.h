#pragma once

#include <list>
#include <memory>
#include <string>

#include "nbtav/command_engine.h"

namespace NB {

using CommandList = std::list<std::unique_ptr<NBCommand>>;

}  // namespace NB

// The exported function's twin for callers inside the library, whose list owns its commands.
NB::CommandResult nbCmdEngineGetCommands(const std::string& packageXmlPath, const NBProperty& bag,
                                         NB::CommandList& commands, AssetCommandMetaData* metaData);
