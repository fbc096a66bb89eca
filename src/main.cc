// The entry point: logging, the command table, the profiler and the dispatcher.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/dispatcher.h"
#include "command/accept_user.h"
#include "command/access_add.h"
#include "command/access_remove.h"
#include "command/confirm_user.h"
#include "command/create_document.h"
#include "command/create_group.h"
#include "command/create_item.h"
#include "command/create_user.h"
#include "command/create_vault.h"
#include "command/delete_group.h"
#include "command/delete_item.h"
#include "command/delete_trash.h"
#include "command/delete_user.h"
#include "command/delete_vault.h"
#include "command/edit_group.h"
#include "command/edit_user.h"
#include "command/encode.h"
#include "command/get_account.h"
#include "command/get_document.h"
#include "command/get_group.h"
#include "command/get_item.h"
#include "command/get_template.h"
#include "command/get_totp.h"
#include "command/get_user.h"
#include "command/get_vault.h"
#include "command/list_documents.h"
#include "command/list_events.h"
#include "command/list_groups.h"
#include "command/list_items.h"
#include "command/list_templates.h"
#include "command/list_users.h"
#include "command/list_vaults.h"
#include "command/reactivate.h"
#include "command/signin.h"
#include "command/signout.h"
#include "command/suspend.h"
#include "command/top_level.h"
#include "command/update.h"
#include "flag/flag.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

using lmr::command::Command;
using lmr::command::CommandMeta;

// True when the variable, lower-cased, is "1", "true", "y" or "yes".
bool isEnvFlagEnabled(const char* name) {
  std::string value = lmr::platform::Getenv(name).value_or("");
  for (char& c : value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return value == "1" || value == "true" || value == "y" || value == "yes";
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads the logging settings and opens the log file when lines go there. A log file that
// cannot be opened ends the process before any command runs.
std::pair<LogFile, lmr::log::LMRLogger> configureLogger() {
  lmr::log::LogFlags flags = lmr::log::InitLogFlags();
  LogFile file;
  if (flags.Output == lmr::log::kLogFile) {
    auto opened = lmr::platform::OpenAppend(flags.File, 0600);
    if (!opened) {
      std::string line = lmr::log::TimeStamp() + opened.error().Text() + "\n";
      std::fputs(line.c_str(), stderr);
      std::exit(1);
    }
    file.reset(*opened);
  }
  lmr::log::LMRLogger logger = lmr::log::NewLogger(file.get(), flags);
  return {std::move(file), std::move(logger)};
}

lmr::cli::CommandFactory factoryForCommand(Command* command) {
  return [command] { return command; };
}

// Every command object, made once; the table maps names to them.
struct Commands {
  std::vector<std::unique_ptr<Command>> objects;
  std::map<std::string, lmr::cli::CommandFactory> table;

  template <class T>
  void Add(const std::string& name, const std::shared_ptr<CommandMeta>& meta) {
    objects.push_back(std::make_unique<T>(meta));
    table[name] = factoryForCommand(objects.back().get());
  }
};

Commands commands(const std::shared_ptr<CommandMeta>& meta) {
  using namespace lmr::command;
  Commands c;
  c.Add<AccessAddCommand>("add", meta);
  c.Add<CreateCommand>("create", meta);
  c.Add<CreateDocumentCommand>("create document", meta);
  c.Add<CreateGroupCommand>("create group", meta);
  c.Add<CreateItemCommand>("create item", meta);
  c.Add<CreateVaultCommand>("create vault", meta);
  c.Add<DeleteCommand>("delete", meta);
  c.Add<DeleteGroupCommand>("delete group", meta);
  c.Add<DeleteItemCommand>("delete item", meta);
  c.Add<DeleteTrashCommand>("delete trash", meta);
  c.Add<DeleteUserCommand>("delete user", meta);
  c.Add<DeleteVaultCommand>("delete vault", meta);
  c.Add<EditCommand>("edit", meta);
  c.Add<EditGroupCommand>("edit group", meta);
  c.Add<EditUserCommand>("edit user", meta);
  c.Add<EncodeCommand>("encode", meta);
  c.Add<GetCommand>("get", meta);
  c.Add<GetAccountCommand>("get account", meta);
  c.Add<GetDocumentCommand>("get document", meta);
  c.Add<GroupCommand>("get group", meta);
  c.Add<GetItemCommand>("get item", meta);
  c.Add<GetTemplateCommand>("get template", meta);
  c.Add<GetTOTPCommand>("get totp", meta);
  c.Add<GetUserCommand>("get user", meta);
  c.Add<GetVaultCommand>("get vault", meta);
  c.Add<ListCommand>("list", meta);
  c.Add<ListDocumentsCommand>("list documents", meta);
  c.Add<ListEventsCommand>("list events", meta);
  c.Add<ListGroupsCommand>("list groups", meta);
  c.Add<ListItemsCommand>("list items", meta);
  c.Add<ListTemplatesCommand>("list templates", meta);
  c.Add<ListUsersCommand>("list users", meta);
  c.Add<ListVaultsCommand>("list vaults", meta);
  c.Add<ReactivateCommand>("reactivate", meta);
  c.Add<AccessRemoveCommand>("remove", meta);
  c.Add<SigninCommand>("signin", meta);
  c.Add<SignoutCommand>("signout", meta);
  c.Add<SuspendCommand>("suspend", meta);
  c.Add<UpdateCommand>("update", meta);
  // Beta commands: only with LMR_ENABLE_BETA exactly "true".
  if (lmr::platform::Getenv("LMR_ENABLE_BETA") == "true") {
    c.Add<CreateUserCommand>("create user", meta);
    c.Add<ConfirmUserCommand>("confirm user", meta);
    c.Add<AcceptUserCommand>("accept user", meta);
  }
  return c;
}

lmr::cli::CLI configureCLI(const std::shared_ptr<CommandMeta>& meta, Commands& table, int argc,
                           char** argv) {
  lmr::cli::CLI cli;
  cli.Name = "lmr";
  cli.Version = LMR_VERSION;
  cli.HelpWriter = meta->Out;
  for (int i = 1; i < argc; ++i) cli.Args.emplace_back(argv[i]);
  cli.Commands = table.table;
  return cli;
}

// CPU profiling for the length of the run, into a fresh private directory. gperftools is loaded
// only when profiling is asked for: linking it would cost every run its start-up time.
class Profiler {
 public:
  Profiler() {
    auto start = reinterpret_cast<int (*)(const char*)>(
        lmr::platform::LoadSymbol("libprofiler.so.0", "ProfilerStart"));
    stop_ = reinterpret_cast<void (*)()>(
        lmr::platform::LoadSymbol("libprofiler.so.0", "ProfilerStop"));
    if (!start || !stop_) {
      std::fprintf(stderr, "profile: cannot load libprofiler.so.0\n");
      return;
    }
    auto dir = lmr::platform::MakeTempDir("lmr-profile-");
    if (!dir) {
      std::fprintf(stderr, "profile: %s\n", dir.error().Text().c_str());
      return;
    }
    std::string path = *dir + "/cpu.pprof";
    if (start(path.c_str()) == 0) {
      std::fprintf(stderr, "profile: could not start cpu profiling at %s\n", path.c_str());
      return;
    }
    running_ = true;
    std::fprintf(stderr, "profile: cpu profiling enabled, %s\n", path.c_str());
  }
  ~Profiler() {
    if (running_) stop_();
  }
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

 private:
  bool running_ = false;
  void (*stop_)() = nullptr;
};

lmr::Result<int> run(int argc, char** argv) {
  auto [log_file, logger] = configureLogger();
  auto meta = std::make_shared<CommandMeta>(std::move(logger));
  Commands table = commands(meta);
  lmr::cli::CLI cli = configureCLI(meta, table, argc, argv);
  std::optional<Profiler> profiler;
  if (isEnvFlagEnabled("LMR_ENABLE_PROFILER")) profiler.emplace();
  return lmr::cli::Run(cli);
}

}  // namespace

int main(int argc, char** argv) {
  if (lmr::Status st = lmr::platform::ProtectProcessMemory(); !st) {
    std::fprintf(stderr, "%s\n", st.error().Text().c_str());
    return 1;
  }
  lmr::platform::KeepFreedMemoryForReuse();
  lmr::flag::SetProcessArgs(argc, argv);
  lmr::Result<int> status = run(argc, argv);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    return 1;
  }
  return *status;
}
