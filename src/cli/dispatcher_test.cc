/*
 * Drives the dispatcher with fake commands and compares the exit status, the printed text and the
 * arguments each command received. The fixture builds a fresh CLI for each dispatch from a shared
 * map of fakes, and the runner it installs finds the fake again by the row's name and records the
 * call there. Completion is mostly tested by calling Complete directly, while the install tests
 * let the dispatcher write start files in a temporary home and read them back. Expected texts are
 * spelled out in full, so a change of wording, padding or line breaks in the dispatcher has to be
 * made here too.
 */
#include "cli/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform.h"

namespace lmr::cli {
namespace {

// A command's row and a record of how it was run.
struct FakeCommand {
  FakeCommand(const std::string& name, std::string synopsis, std::string help, int status)
      : name(name), synopsis(std::move(synopsis)), help(std::move(help)), status(status) {
    // `this->` matters: the parameters have the same names, and `synopsis` and `help` were already
    // moved from by the initializers above.
    row.Name = this->name;
    row.Synopsis = this->synopsis;
    row.Help = this->help;
  }
  std::string name, synopsis, help;
  int status;
  command::CommandRow row;
  bool ran = false;
  std::vector<std::string> got;
};

// Owns the fakes and the captured output. The CLI holds plain pointers to rows inside the fakes,
// so `commands_` has to outlive every CLI filled by AddRows.
class DispatcherTest : public ::testing::Test {
 protected:
  // The table covers each kind of name: "get" is a command and also a group, "confirm" exists only
  // as the first word of "confirm user", "signin" returns a status of its own (7), and "help-me"
  // returns the status that asks the dispatcher to print its help.
  DispatcherTest() {
    Add("get", "Get details about an object.", "To get, use a `get` subcommand.");
    Add("get item", "Get item details.", "usage: lmr get item <item>");
    Add("get totp", "Get the one-time password for an item.", "usage: lmr get totp <item>");
    Add("signin", "Sign in.", "usage: lmr signin", 7);
    Add("help-me", "Asks for help.", "usage: lmr help-me", command::kRunResultHelp);
    Add("confirm user", "Confirm a user.", "usage: lmr confirm user <user>");
  }
  // Adding a name again replaces its fake. A test may call this at any point before a dispatch,
  // because the rows are collected anew each time.
  void Add(const std::string& name, std::string synopsis, std::string help, int status = 0) {
    commands_[name] =
        std::make_unique<FakeCommand>(name, std::move(synopsis), std::move(help), status);
  }
  // `at` throws for a name that was never added, where `[]` would quietly insert a null pointer.
  FakeCommand& Cmd(const std::string& name) { return *commands_.at(name); }

  // Clears the output first, so Out() shows the latest run alone.
  Result<int> Dispatch(std::vector<std::string> args) {
    out_.str("");
    CLI cli;
    cli.Name = "lmr";
    cli.Version = "0.5.5";
    cli.Args = std::move(args);
    cli.HelpWriter = &out_;
    // `home_` is empty unless a derived fixture sets it, and an empty HomeDir makes the dispatcher
    // use the platform's home. Tests that dispatch the install or uninstall flags therefore belong
    // in CompletionInstallTest.
    cli.HomeDir = home_;
    cli.ConfigHome = home_ + "/.config";
    // The blank makes the path need quoting: as an octal escape, byte 0x20 becomes \040 in the
    // bash and zsh hooks.
    cli.BinaryPath = "/opt/my tools/lmr";
    AddRows(cli);
    return cli::Run(cli);
  }
  std::string Out() const { return out_.str(); }
  void AddRows(CLI& cli) {
    for (auto& [name, cmd] : commands_) cli.Commands.push_back(&cmd->row);
    // A group such as "confirm" has a row made by the dispatcher, which answers it with help and
    // does not call this runner, so the lookup by name meets only rows added here.
    cli.RunCommand = [this](const command::CommandRow& row, const std::vector<std::string>& args) {
      FakeCommand& cmd = Cmd(std::string(row.Name));
      cmd.ran = true;
      cmd.got = args;
      return cmd.status;
    };
  }

  std::map<std::string, std::unique_ptr<FakeCommand>> commands_;
  std::ostringstream out_;
  std::string home_;
};

// Two-word names are left out and the column is as wide as "confirm" and "help-me", 7 characters:
// "get" gets 4 blanks of padding and then the 4 that separate the columns. "confirm" has no
// synopsis, so its line ends in blanks.
constexpr const char* kGeneralHelp =
    "Usage: lmr [--version] [--help] <command> [<args>]\n"
    "\n"
    "Available commands are:\n"
    "    confirm    \n"
    "    get        Get details about an object.\n"
    "    help-me    Asks for help.\n"
    "    signin     Sign in.\n"
    "\n";

TEST_F(DispatcherTest, SelectsTheLongestNameAndPassesTheRest) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::vector<std::string> want_args;
    int status;
  };
  // "itemx" shows that a name must match as a whole word, and "a b" that an argument containing a
  // blank ends the search for a name, so the later "item" stays an argument. Once the name is
  // found, "--", "-v" and "--version" are passed on untouched.
  const std::vector<Case> cases = {
      {{"get", "item", "bank", "--vault=x"}, "get item", {"bank", "--vault=x"}, 0},
      {{"get", "nosuch"}, "get", {"nosuch"}, 0},
      {{"get", "itemx"}, "get", {"itemx"}, 0},
      {{"get", "item", "--", "--help"}, "get item", {"--", "--help"}, 0},
      {{"signin", "-v"}, "signin", {"-v"}, 7},
      {{"get", "item", "--version"}, "get item", {"--version"}, 0},
      {{"get", "a b", "item"}, "get", {"a b", "item"}, 0},
  };
  for (const Case& c : cases) {
    // The fakes live through the whole loop, so a run from an earlier case would otherwise satisfy
    // the check below.
    for (auto& [n, cmd] : commands_) cmd->ran = false;
    auto status = Dispatch(c.args);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(Cmd(c.command).ran) << ::testing::PrintToString(c.args);
    EXPECT_EQ(Cmd(c.command).got, c.want_args);
    EXPECT_EQ(Out(), "");
  }
}

TEST_F(DispatcherTest, HelpVersionAndUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::string item_help = "usage: lmr get item <item>\n";
  // The cases pin the order of the checks: version first, then general help, unknown names (127),
  // help for a command, and last the refusal of flags before the name (1). "--" ends the scan, so
  // in "-h -- get" no command is named and the general help appears. A lone "-" counts as a flag.
  const std::vector<Case> cases = {
      {{}, kGeneralHelp, 127},
      {{"nosuch"}, kGeneralHelp, 127},
      {{"--", "signin"}, kGeneralHelp, 127},
      {{"a b", "signin"}, kGeneralHelp, 127},
      {{"--help"}, kGeneralHelp, 0},
      {{"-h", "--", "get"}, kGeneralHelp, 0},
      {{"--version"}, "0.5.5\n", 0},
      {{"-v", "signin"}, "0.5.5\n", 0},
      {{"--help", "-version"}, "0.5.5\n", 0},
      {{"get", "item", "--help"}, item_help, 0},
      {{"get", "item", "-h"}, item_help, 0},
      {{"-help", "get", "item"}, item_help, 0},
      {{"--session=abc", "get", "item", "-h"}, item_help, 0},
      {{"--session=abc", "get", "item"},
       "Invalid flags before the subcommand. If these flags are for\n"
       "the subcommand, please put them after the subcommand.\n\n" +
           item_help,
       1},
      {{"-", "get", "item"},
       "Invalid flags before the subcommand. If these flags are for\n"
       "the subcommand, please put them after the subcommand.\n\n" +
           item_help,
       1},
      {{"get", "--help"},
       "To get, use a `get` subcommand.\n"
       "\n"
       "Subcommands:\n"
       "    item    Get item details.\n"
       "    totp    Get the one-time password for an item.\n",
       0},
      {{"help-me"}, "usage: lmr help-me\n", 1},
      {{"confirm"},
       "This command is accessed by using one of the subcommands below.\n"
       "\n"
       "Subcommands:\n"
       "    user    Confirm a user.\n",
       1},
  };
  for (const Case& c : cases) {
    auto status = Dispatch(c.args);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(Out(), c.out) << ::testing::PrintToString(c.args);
  }
  // Help and refused flags are settled before the runner is called, so none of the cases naming
  // "get item" may have run it.
  EXPECT_FALSE(Cmd("get item").ran);
}

TEST_F(DispatcherTest, SubcommandListingAlignsOnTheLongestName) {
  // Widths are measured on full names: "get account" has 11 characters and "get item" 8, so "item"
  // gets 3 blanks more than "account".
  Add("get account", "Get details about your account.", "usage: lmr get account");
  ASSERT_TRUE(Dispatch({"get", "-h"}));
  EXPECT_EQ(Out(),
            "To get, use a `get` subcommand.\n"
            "\n"
            "Subcommands:\n"
            "    account    Get details about your account.\n"
            "    item       Get item details.\n"
            "    totp       Get the one-time password for an item.\n");
}

TEST_F(DispatcherTest, CompletesTheFlagsACommandDeclaresAfterItsName) {
  // Static, so the flags outlive the row in the fixture that keeps their addresses. The empty
  // second field marks a flag without a value, which is offered without "=".
  static constexpr flag::Flag kVault{"vault", "<vault>", "the vault to look in"};
  static constexpr flag::Flag kIncludeTrash{"include-trash", "", "include items in the Trash"};
  Cmd("get item").row.Flags = {&kVault, &kIncludeTrash};
  CLI cli;
  cli.Name = "lmr";
  AddRows(cli);
  using V = std::vector<std::string>;
  const struct {
    const char* line;
    V want;
  } cases[] = {
      // A flag that takes a value comes with its "=".
      {"lmr get item --", {"--include-trash", "--vault="}},
      {"lmr get item -", {"--include-trash", "--vault=", "-help"}},
      {"lmr get item --v", {"--vault="}},
      // Anywhere after the name: between arguments, after other flags.
      {"lmr get item Bank --include-trash --v", {"--vault="}},
      {"lmr get item --vault=Work Bank --i", {"--include-trash"}},
      // The value after "=" is not completed.
      {"lmr get item --vault=", {}},
      {"lmr get item --vault=W", {}},
      // Only the named command's flags: none for its group, none for another command.
      {"lmr get -", {"-help"}},
      {"lmr get totp --", {}},
      {"lmr get item Bank --x", {}},
      // A word, not a flag, is still a name or an argument.
      {"lmr get item ", {}},
      {"lmr get item v", {}},
  };
  // Candidates come back sorted by byte, which puts "--vault=" before "-help". A partial word of
  // "--" rules out "-help" altogether.
  for (const auto& c : cases) EXPECT_EQ(Complete(cli, c.line), c.want) << c.line;
}

TEST_F(DispatcherTest, CompletesCommandNamesAndFlags) {
  CLI cli;
  cli.Name = "lmr";
  AddRows(cli);
  using V = std::vector<std::string>;
  EXPECT_EQ(Complete(cli, "lmr "), (V{"confirm", "get", "help-me", "signin"}));
  EXPECT_EQ(Complete(cli, "lmr g"), (V{"get"}));
  EXPECT_EQ(Complete(cli, "lmr get "), (V{"item", "totp"}));
  EXPECT_EQ(Complete(cli, "lmr get t"), (V{"totp"}));
  EXPECT_EQ(Complete(cli, "lmr get item "), V{});
  EXPECT_EQ(Complete(cli, "lmr confirm u"), (V{"user"}));
  EXPECT_EQ(Complete(cli, "lmr -"),
            (V{"-autocomplete-install", "-autocomplete-uninstall", "-help", "-version"}));
  // Flags are not counted as typed words, so after "--session=x" the program's own flags are still
  // offered.
  EXPECT_EQ(Complete(cli, "lmr --session=x -v"), (V{"-version"}));
  EXPECT_EQ(Complete(cli, "lmr get -"), (V{"-help"}));

  // The shell's request is answered before anything else, with status 0.
  cli.HasCompletionLine = true;
  cli.CompletionLine = "lmr get it and more";
  // The first 10 characters are "lmr get it", so the text behind the cursor is ignored and "it"
  // completes to "item".
  cli.CompletionPoint = 10;
  cli.Args = {"--version"};
  std::ostringstream out;
  cli.HelpWriter = &out;
  auto status = cli::Run(cli);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(out.str(), "item\n");
}

class CompletionInstallTest : public DispatcherTest {
 protected:
  // Runs before the test body, so each dispatch sees a new, empty home and the user's own start
  // files stay untouched.
  void SetUp() override { home_ = platform::MakeTempDir("lmr-dispatcher-test-").value(); }
  void TearDown() override { std::filesystem::remove_all(home_); }
  // The placeholder tells a file that does not exist from one that is empty.
  std::string Read(const std::string& rel) {
    return platform::ReadFile(home_ + "/" + rel).value_or("<missing>");
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk before the next dispatch reads it.
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(home_ + "/" + rel).parent_path());
    std::ofstream(home_ + "/" + rel) << text;
  }
};

TEST_F(CompletionInstallTest, InstallsOnceAndUninstallLeavesEveryFileAsItWas) {
  // Start files of every shape: no final newline, empty, blank lines and a user's own
  // completion setup, and fish's folder without config.fish.
  const std::string bashrc = "export A=1";
  const std::string zshrc = "autoload -U compinit\n\n# mine\n\n";
  Write(".bashrc", bashrc);
  Write(".zshrc", zshrc);
  // Fish counts as set up when its folder exists, so this file is only there to create the folder;
  // the install then creates config.fish.
  Write(".config/fish/.keep", "");
  // Uninstall searches for this exact text. If the wording changed, blocks installed earlier would
  // lose only their hook line and keep the marker and zsh's loading lines.
  const std::string marker =
      "\n# lmr shell completion: `lmr -autocomplete-uninstall` removes this block.\n";
  // Each shell reads the path twice, so it is quoted twice: for bash and zsh $'...' inside
  // single quotes, for fish single quotes inside single quotes.
  const std::string bash = marker + R"(complete -C '$'\''/opt/my\040tools/lmr'\''' lmr)"
                                    "\n";
  const std::string zsh =
      marker +
      "(( $+functions[compdef] )) || { autoload -Uz compinit && compinit -i; }\n"
      "autoload -U +X bashcompinit && bashcompinit\n"
      R"(complete -o nospace -C '$'\''/opt/my\040tools/lmr'\''' lmr)"
      "\n";
  const std::string fish =
      marker + R"(complete -f -c lmr -a '(env COMP_LINE=(commandline -cp) \'/opt/my tools/lmr\')')"
               "\n";
  // The second round must find the hook and add nothing, whichever spelling of the flag is used.
  for (const char* flag : {"--autocomplete-install", "-autocomplete-install"}) {
    auto status = Dispatch({flag});
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(Read(".bashrc"), bashrc + bash);
    EXPECT_EQ(Read(".zshrc"), zshrc + zsh);
    EXPECT_EQ(Read(".config/fish/config.fish"), fish);
  }
  // Lines the user added after the block stay.
  Write(".bashrc", bashrc + bash + "alias l=ls\n");
  // The second round finds no block and leaves the files alone. The flag is recognised after a
  // command's name too, and takes precedence over running that command.
  for (int i = 0; i < 2; ++i) {
    auto status = Dispatch({"get", "--autocomplete-uninstall"});
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(Read(".bashrc"), bashrc + "alias l=ls\n");
    EXPECT_EQ(Read(".zshrc"), zshrc);
    // The file that install created is emptied, not deleted.
    EXPECT_EQ(Read(".config/fish/config.fish"), "");
  }
  EXPECT_FALSE(Cmd("get").ran);
}

TEST_F(CompletionInstallTest, UninstallRemovesHooksOfOlderInstallsAndOtherPaths) {
  // Older versions added bare hook lines; a block may name a binary that has moved since.
  Write(".bashrc", "export A=1\ncomplete -C '/old/lmr' lmr\nexport B=2\n");
  // The last line has no newline, so removal must stop at the end of the text. Its path differs
  // from the current binary, so it is recognised by the start and end of the hook line.
  Write(".zshrc",
        "x=1\n\n# lmr shell completion: `lmr -autocomplete-uninstall` removes this block.\n"
        "(( $+functions[compdef] )) || { autoload -Uz compinit && compinit -i; }\n"
        "autoload -U +X bashcompinit && bashcompinit\n"
        "complete -o nospace -C '/moved/lmr' lmr");
  auto status = Dispatch({"--autocomplete-uninstall"});
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(Read(".bashrc"), "export A=1\nexport B=2\n");
  EXPECT_EQ(Read(".zshrc"), "x=1\n");
  // A hook of another binary counts as installed: no second one is added.
  ASSERT_TRUE(Dispatch({"--autocomplete-install"}));
  // Overwrites the block just installed, leaving the old hook as the only line when the next
  // install looks for one.
  Write(".bashrc", "complete -C '/old/lmr' lmr\n");
  ASSERT_TRUE(Dispatch({"--autocomplete-install"}));
  EXPECT_EQ(Read(".bashrc"), "complete -C '/old/lmr' lmr\n");
}

TEST_F(CompletionInstallTest, RefusesBothFlagsAndAHomeWithoutShells) {
  auto both = Dispatch({"--autocomplete-install", "--autocomplete-uninstall"});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().Text(),
            "Either the autocomplete install or uninstall flag may be specified, but not both.");
  // The home has neither start files nor fish's folder, so there is nothing to install into, and
  // the failure must not create a file.
  EXPECT_FALSE(Dispatch({"--autocomplete-install"}));
  EXPECT_EQ(Read(".bashrc"), "<missing>");
  // Version and general help come first.
  auto version = Dispatch({"--autocomplete-install", "--version"});
  // An install would fail in this home, so success shows that the version was answered before it
  // was tried.
  ASSERT_TRUE(version);
  EXPECT_EQ(Out(), "0.5.5\n");
}

}  // namespace
}  // namespace lmr::cli
