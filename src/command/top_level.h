// The five group commands: each names a family of two-word commands and only points to them.
#pragma once

#include "command/command.h"

namespace lmr::command {

// Prints its one fixed line and succeeds; its help is the same line.
class TopLevelCommand : public Command {
 public:
  TopLevelCommand(std::shared_ptr<CommandMeta> meta, std::string line, std::string synopsis)
      : Command(std::move(meta)), line_(std::move(line)), synopsis_(std::move(synopsis)) {}
  int Run(const std::vector<std::string>& args) override;
  std::string Help() const override { return line_; }
  std::string Synopsis() const override { return synopsis_; }

 private:
  std::string line_;
  std::string synopsis_;
};

class CreateCommand : public TopLevelCommand {
 public:
  explicit CreateCommand(std::shared_ptr<CommandMeta> meta);
};
class DeleteCommand : public TopLevelCommand {
 public:
  explicit DeleteCommand(std::shared_ptr<CommandMeta> meta);
};
class GetCommand : public TopLevelCommand {
 public:
  explicit GetCommand(std::shared_ptr<CommandMeta> meta);
};
class ListCommand : public TopLevelCommand {
 public:
  explicit ListCommand(std::shared_ptr<CommandMeta> meta);
};
class EditCommand : public TopLevelCommand {
 public:
  explicit EditCommand(std::shared_ptr<CommandMeta> meta);
};

}  // namespace lmr::command
