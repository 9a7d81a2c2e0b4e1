#include <atomic>

#include "nbtav/command_engine.h"

namespace NB {
namespace {

std::atomic<int> sequenceId;

}  // namespace

NBCommand::NBCommand(const char* name, NBCommandType type) : name_(name), type_(type) {
    ++sequenceId;
}

NBCommand::~NBCommand() = default;

CommandResult NBCommand::rollBack() {
    return CommandResult::Success;
}

CommandResult NBCommand::commit() {
    return CommandResult::Success;
}

std::string NBCommand::getCommandName() const {
    return name_;
}

bool NBCommand::getReverseCommandString(std::string&) const {
    return true;
}

bool NBCommand::getRepairCommandString(std::string& element) const {
    element.clear();
    return true;
}

int NBCommand::getSequenceId() const {
    return sequenceId;
}

NBCommandType NBCommand::getCommandType() const {
    return type_;
}

const NBErrorDetail* NBCommand::getErrorDetail() const {
    return &errorDetail_;
}

}  // namespace NB
