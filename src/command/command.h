// What every command shares: the CommandMeta that carries the logger, the row each command
// declares in the command table, the context its handler runs in, and ReturnError, the one way a
// failing command picks its exit status.
#pragma once

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flag/flag.h"
#include "log/log.h"
#include "util/error.h"

namespace lmr::action {
class Client;
struct SignedIn;
}  // namespace lmr::action
namespace lmr::session {
struct Resumed;
}

namespace lmr::command {

// A run status that asks the dispatcher to print the command's help and exit with 1.
inline constexpr int kRunResultHelp = -18511;

// The one per-process object every command refers to.
class CommandMeta {
 public:
  explicit CommandMeta(log::LMRLogger logger) : Log(std::move(logger)) {}

  // Logs the error, repeats it on standard error unless the log already goes to standard
  // output, and returns the exit status: the code of an error that has one, else 1. A code
  // that the shell would see as 0 (0 or a multiple of 256) gives 1, so a failure never reads
  // as success.
  int ReturnError(const Error& err);

  log::LMRLogger Log;
  // Where results go (standard output) and where ReturnError repeats errors (standard
  // error); tests replace them.
  std::ostream* Out = &std::cout;
  std::FILE* ErrorOutput = stderr;
};

// The exit status for an error; see CommandMeta::ReturnError.
int ExitStatusFor(const Error& err);

// What a command needs before its handler runs; each need includes the ones above it.
enum class Need {
  kNothing,     // no session: the handler does all its own work
  kSession,     // the resumed session and the run's client of the service
  kKeySets,     // also the caller's key sets (WithKeySets)
  kVaults,      // also the vaults they open (WithVaults)
  kItemSearch,  // also the account record an item search starts from (ForItemSearch)
};

// When the row's argument check runs: some commands check their arguments before the session
// is resumed, others only after.
enum class CheckArguments { kAfterSession, kBeforeSession };

struct Context;

// One row of the command table.
struct CommandRow {
  std::string_view Name;      // one word, or two joined by one space
  std::string_view Synopsis;  // the one-line summary shown in listings
  std::string_view Help;      // the help text
  Need Needs = Need::kNothing;
  // For a row whose arguments can ask for less than Needs: what these arguments need, decided
  // once the session is resumed and the arguments are checked; may be unset.
  Need (*NeedsFor)(const Context& ctx) = nullptr;
  // The positional arguments the command cannot run without, in order; a missing one fails
  // with "Missing argument: <name>".
  std::array<std::string_view, 4> Arguments{};
  // The positional arguments that are secrets (a Secret Key, an encoded item, a token), by
  // position: overwritten in the process's argument memory before the row does anything.
  std::array<bool, 4> SecretArguments{};
  // The flags the command's own code reads, which completion offers after the command's name
  // and the manual page lists; the session flags that every row with a session takes are not
  // repeated here. Declaring a flag refuses nothing: flags are still found by name.
  std::array<const flag::Flag*, 6> Flags{};
  CheckArguments When = CheckArguments::kAfterSession;
  // Further checks of the arguments and flags, run right after the argument check; may be
  // unset.
  Status (*Check)(const Context& ctx) = nullptr;
  // Does the command's work and writes its result to Context::Out; runs only when everything
  // the row needs is at hand.
  Status (*Run)(Context& ctx) = nullptr;
  bool Beta = false;  // listed only when LMR_ENABLE_BETA is exactly "true"

  // Flags without its unused places.
  std::span<const flag::Flag* const> DeclaredFlags() const {
    std::size_t n = 0;
    while (n < Flags.size() && Flags[n]) ++n;
    return {Flags.data(), n};
  }
};

// Where a row that needs a session finds it (besides piped standard input and the
// environment): --session, and --account, which names the account whose token to use.
extern const flag::Flag kSessionFlag;
extern const flag::Flag kAccountFlag;

// What a handler runs with. The session, client and key sets are set as the row asks.
struct Context {
  const CommandRow& Row;
  const log::LMRLogger& Log;
  std::ostream& Out;
  const std::vector<std::string>& Args;  // the arguments after the command's name
  std::vector<std::string> Positional;   // Args without the flags
  session::Resumed* Session = nullptr;
  action::Client* Client = nullptr;
  action::SignedIn* SignedIn = nullptr;
  // A handler that ends in failure with nothing to say sets this to 1 and returns success.
  int QuietExitStatus = 0;
  // A handler that fails with an error may set the exit status it ends with (127: the program
  // it was to start does not exist), in place of the one the error gives.
  int FailureExitStatus = 0;
};

// The arguments in `given` that `names` asks for; the first one missing fails with
// "Missing argument: <name>".
Status RequireArguments(const std::vector<std::string>& given,
                        std::span<const std::string_view> names);

// A help text with leading and trailing white space removed.
std::string TrimHelp(std::string_view text);

}  // namespace lmr::command
