#include "commands/entry_points.h"

#include <cerrno>

#include "commands/generators/command_generator.h"
#include "platform/answer.h"

using NB::CommandResult;

CommandResult nbCmdEngineGetCommands(const std::string& packageXmlPath, const NBProperty& bag,
                                     NB::CommandList& commands, AssetCommandMetaData* metaData,
                                     std::string* failedAsset) {
    NB::CommandGenerator generator(bag, metaData, commands);
    const CommandResult result = generator.generateCommands(packageXmlPath);
    if (failedAsset) *failedAsset = generator.failedAsset();
    return result;
}

CommandResult nbCmdEngineGetCommandsFromFileContent(const std::string& bytes, const std::string& shownAs,
                                                    const NBProperty& bag, NB::CommandList& commands,
                                                    AssetCommandMetaData* metaData,
                                                    std::string* failedAsset) {
    NB::CommandGenerator generator(bag, metaData, commands);
    const CommandResult result = generator.generateCommandsFromFileContent(bytes, shownAs);
    if (failedAsset) *failedAsset = generator.failedAsset();
    return result;
}

CommandResult nbCmdEngineGetCommands(const std::string& packageXmlPath, NBProperty& bag,
                                     std::list<NB::NBCommand*>& commands, AssetCommandMetaData* metaData) {
    NB::CommandList generated;
    CommandResult result = CommandResult::Success;
    try {
        result = nbCmdEngineGetCommands(packageXmlPath, bag, generated, metaData);
    } catch (const platform::UnansweredQuestion& question) {
        // The type is the library's own, which a host cannot catch.
        result = question.error() == ENOMEM ? CommandResult::OutOfMemory : CommandResult::InvalidXml;
    }
    for (std::unique_ptr<NB::NBCommand>& command : generated) {
        // The command keeps its owner until the list has room for it.
        NB::NBCommand*& slot = commands.emplace_back();
        slot = command.release();
    }
    return result;
}

CommandResult nbCmdEngineExecuteCommands(std::list<NB::NBCommand*>& commands) {
    for (NB::NBCommand* command : commands) {
        if (const CommandResult result = command->execute(); result != CommandResult::Success) return result;
    }
    return CommandResult::Success;
}

CommandResult nbCmdEngineExecuteCommand(NB::NBCommand& command) {
    return command.execute();
}
