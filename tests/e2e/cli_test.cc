// The command-line front end as a user meets it: help, version, dispatch, logging and exit
// statuses of the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "harness.h"

namespace lmr::e2e {
namespace {

using ::testing::MatchesRegex;

// A regular expression for date and time, ending in the space before the message. It has no
// anchors, so tests can put it in the middle of a longer pattern.
constexpr const char* kStamp = R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )";

const std::string kGeneralHelpHead =
    "Usage: lmr [--version] [--help] <command> [<args>]\n"
    "\n"
    "Available commands are:\n";
// The names are padded to 14 columns. This command has no description, so its line ends in blanks,
// which the comparison needs.
const std::string kAccept = "    accept        \n";
const std::string kCommandsAtoE = "    add           Grant a user access to a vault or group.\n";
const std::string kConfirm = "    confirm       \n";
const std::string kCommandsRest =
    "    create        Create an object.\n"
    "    delete        Remove an object.\n"
    "    edit          Edit an object.\n"
    "    encode        Encode the JSON needed to create an item.\n"
    "    generate      Generate a password.\n"
    "    get           Get details about an object.\n"
    "    list          List objects and events.\n"
    "    reactivate    Reactivate a suspended user.\n"
    "    remove        Revoke a user's access to a vault or group.\n"
    "    run           Run a command with an item's fields in its environment.\n"
    "    signin        Sign in to your Lumora account.\n"
    "    signout       Sign out of your Lumora account.\n"
    "    suspend       Suspend a user.\n"
    "    update        Check for updates.\n"
    "\n";
// The two beta commands sit at their alphabetical places, so the list is kept in pieces and joined
// with or without them. The pieces must stay above these two lines: strings at namespace scope are
// built in the order they are written.
const std::string kGeneralHelp = kGeneralHelpHead + kCommandsAtoE + kCommandsRest;
const std::string kBetaHelp = kGeneralHelpHead + kAccept + kCommandsAtoE + kConfirm + kCommandsRest;

const std::string kListItemsHelp =
    "usage: lmr list items [--vault=<vault>] [--include-trash]\n"
    "\n"
    "Returns a list of items.\n"
    "\n"
    "Specifiy <vault> by UUID or name. If no vault is specified, the items in all vaults are "
    "listed.\n"
    "\n"
    "Optional Flags:\n"
    "\n"
    "   --include-trash :   include items in the Trash\n";

// The design's help of `get item` and the one line `--fields` adds to it.
const std::string kGetItemHelp =
    "usage: lmr get item <item> [--vault=<vault>] [--include-trash]\n"
    "\n"
    "Returns details about an item.\n"
    "\n"
    "Specifiy <item> by UUID, name, or domain. Optionally, specifiy <vault> by UUID\n"
    "or name.\n"
    "\n"
    "Optional Flags:\n"
    "\n"
    "   --include-trash :   include items in the Trash\n"
    "   --fields=<names> :  print only the named fields (comma-separated)\n";

// Each test gets a fixture of its own and with it a new sandbox, so files one test writes never
// reach another. Runs within one test share the sandbox, which the install and log file tests
// depend on.
class CliTest : public ::testing::Test {
 protected:
  RunResult Lmr(std::vector<std::string> args, Env extra = {}) {
    Invocation inv;
    inv.binary = LMR_BINARY;
    inv.args = std::move(args);
    inv.env = sandbox_.BaseEnv();
    // Assigned by name after the base environment, so a variable in `extra` replaces the base one
    // of the same name.
    for (auto& [k, v] : extra) inv.env[k] = v;
    return RunProgram(inv);
  }
  Sandbox sandbox_;
};

// One run and its exact outcome. The tables below fill it by position, so the order of the fields
// matters.
struct Expect {
  std::vector<std::string> args;
  Env env;
  std::string out;
  int status;
};

// Standard error must be empty even where the status is not 0: help and usage texts go to standard
// output. The arguments in `e` only label a failure, so a caller may put any telling text there.
void Check(const RunResult& got, const Expect& e) {
  EXPECT_EQ(got.status, e.status) << ::testing::PrintToString(e.args);
  EXPECT_EQ(got.out, e.out) << ::testing::PrintToString(e.args);
  EXPECT_EQ(got.err, "") << ::testing::PrintToString(e.args);
}

TEST_F(CliTest, HelpVersionAndDispatch) {
  // No command, an unknown one and one after "--" all give the general help with status 127, while
  // asking for that help gives 0. "-v" wins over the command that follows it. A flag before the
  // subcommand gives a warning, then that subcommand's help, and status 1. A bare `get` or `edit`
  // prints a hint and still ends with 0.
  const std::vector<Expect> cases = {
      {{}, {}, kGeneralHelp, 127},
      {{"nosuchcommand"}, {}, kGeneralHelp, 127},
      {{"--", "signin"}, {}, kGeneralHelp, 127},
      {{"--help"}, {}, kGeneralHelp, 0},
      {{"--version"}, {}, "0.5.5\n", 0},
      {{"-v", "signin"}, {}, "0.5.5\n", 0},
      {{"list", "items", "--help"}, {}, kListItemsHelp, 0},
      {{"list", "items", "-h"}, {}, kListItemsHelp, 0},
      {{"get", "item", "--help"}, {}, kGetItemHelp, 0},
      {{"--session=abc", "list", "items"},
       {},
       "Invalid flags before the subcommand. If these flags are for\n"
       "the subcommand, please put them after the subcommand.\n\n" +
           kListItemsHelp,
       1},
      {{"get", "nosuch"},
       {},
       "To get details about an object, use one of the `get` subcommands.\n",
       0},
      {{"edit"}, {}, "To edit objects, use one of the `edit` subcommands.\n", 0},
      {{"get", "--help"},
       {},
       "To get details about an object, use one of the `get` subcommands.\n"
       "\n"
       "Subcommands:\n"
       "    account     Get details about your account.\n"
       "    document    Download a document.\n"
       "    group       Get details about a group.\n"
       "    item        Get item details.\n"
       "    template    Get an item template.\n"
       "    totp        Get the one-time password for an item.\n"
       "    user        Get details about a user.\n"
       "    vault       Get details about a vault.\n",
       0},
      {{"accept", "user", "--help"},
       {{"LMR_ENABLE_BETA", "true"}},
       "usage: lmr accept user <email> <uuid> <token> <url>\n\t\nAccepts a user account, outputs "
       "MP and SK.\n",
       0},
  };
  for (const Expect& e : cases) Check(Lmr(e.args, e.env), e);
}

TEST_F(CliTest, GeneratePrintsAPasswordOfTheChosenClassesWithoutASession) {
  // 52 letters, 10 digits and 28 symbols. Quotes, backslash and backtick are not among the
  // symbols, so a password holding one fails the check against `allowed`.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                    digits = "0123456789", symbols = "!#$%&()*+,-./:;<=>?@[]^_{|}~";
  struct Case {
    std::vector<std::string> args;
    std::size_t length;
    std::vector<std::string> classes;
  };
  // No flags means 24 characters of all three classes. The upper-case flag name shows that names
  // are read without regard to case, and the last row that a class named twice counts once.
  const std::vector<Case> cases = {
      {{}, 24, {letters, digits, symbols}},
      {{"--length=8", "--characters=digits"}, 8, {digits}},
      {{"--LENGTH=128", "--characters=symbols,letters"}, 128, {letters, symbols}},
      {{"--characters=digits,letters,digits"}, 24, {letters, digits}},
  };
  // No account, no session and no service: the sandbox has none.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string allowed;
    for (const std::string& chars : c.classes) allowed += chars;
    std::set<std::string> seen;
    std::set<char> used;
    const int runs = 40;
    for (int i = 0; i < runs; ++i) {
      std::vector<std::string> args = {"generate"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunResult got = Lmr(args);
      ASSERT_EQ(got.status, 0) << got.err;
      ASSERT_EQ(got.err, "");
      // The password and one line break. This stops the test on a wrong size, so back() and
      // substr() below work on output known to be long enough.
      ASSERT_EQ(got.out.size(), c.length + 1) << got.out;
      ASSERT_EQ(got.out.back(), '\n');
      const std::string password = got.out.substr(0, c.length);
      EXPECT_EQ(password.find_first_not_of(allowed), std::string::npos) << password;
      for (const std::string& chars : c.classes) {
        // Each chosen class must appear in every single password, not just somewhere in the
        // sample.
        EXPECT_NE(password.find_first_of(chars), std::string::npos) << password;
      }
      seen.insert(password);
      used.insert(password.begin(), password.end());
    }
    // The tightest case is 8 digits: 100 million passwords and 780 pairs among 40 runs, so even
    // draws would repeat by chance about once in 130,000 test runs.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(runs));  // no two alike
    // Every character of the chosen classes turns up in a large sample.
    if (c.length * runs >= 40 * allowed.size()) {
      // With 40 runs the condition comes down to a length of at least the number of allowed
      // characters. Only the 128-character case meets it, against 80 allowed: 5120 draws, about 64
      // for each character, so a missing one means it is never chosen.
      EXPECT_EQ(used, std::set<char>(allowed.begin(), allowed.end()));
    }
  }

  // Out of bounds or not a class: one error line, no password.
  std::vector<std::string> refused;
  // 7 and 129 lie just outside the range of 8 to 128; "24x" shows that a number with text after it
  // is refused, not cut short.
  for (const char* length : {"7", "129", "0", "-24", "24x", "", "twelve"}) {
    refused.push_back(std::string("--length=") + length);
  }
  // Class names, unlike flag names, must be in lower case, and an empty entry is refused at the
  // end of the list as well as in the middle.
  for (const char* characters : {"emoji", "letters,", "", "Digits", "letters,,digits"}) {
    refused.push_back(std::string("--characters=") + characters);
  }
  for (const std::string& flag : refused) {
    RunResult got = Lmr({"generate", flag});
    EXPECT_EQ(got.status, 1) << flag;
    EXPECT_EQ(got.out, "") << flag;
    // Cut after the first '='. For "--length=" this is empty, and the message must then end in a
    // pair of quotes with nothing between them.
    const std::string value = flag.substr(flag.find('=') + 1);
    const std::string message =
        flag.starts_with("--length")
            ? "--length takes a whole number from 8 to 128, not \"" + value + "\""
            : "--characters takes letters, digits and symbols, comma-separated, not \"" + value +
                  "\"";
    EXPECT_THAT(got.err, ::testing::ContainsRegex(std::string(R"(^\[LOG\] )") + kStamp));
    // The message is compared as plain text, not as a pattern, so the refused value needs no
    // escaping.
    EXPECT_THAT(got.err, ::testing::EndsWith("(ERROR) " + message + "\n"));
  }
}

TEST_F(CliTest, BetaCommandsNeedExactlyTrue) {
  Check(Lmr({"--help"}, {{"LMR_ENABLE_BETA", "true"}}), {{"--help"}, {}, kBetaHelp, 0});
  for (const char* value : {"TRUE", "1", "yes"}) {
    // The value under test stands in the place of the arguments, so that a failure names it.
    Check(Lmr({"--help"}, {{"LMR_ENABLE_BETA", value}}), {{value}, {}, kGeneralHelp, 0});
  }
  // A bare `confirm` ends with status 1, unlike a bare `get` or `edit`, which end with 0.
  Check(Lmr({"confirm"}, {{"LMR_ENABLE_BETA", "true"}}),
        {{"confirm"},
         {},
         "This command is accessed by using one of the subcommands below.\n"
         "\n"
         "Subcommands:\n"
         "    user    Confirm a user.\n",
         1});
  // Without the variable the command is treated like an unknown name: general help and 127, with
  // no hint that it exists.
  Check(Lmr({"confirm", "user"}), {{"confirm user"}, {}, kGeneralHelp, 127});
}

TEST_F(CliTest, FailingCommandWritesOneErrorLine) {
  RunResult r = Lmr({"get", "item", "bank"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // MatchesRegex must match the whole text, so a second line would fail. The raw string runs on to
  // the next source line because that line break is the one that ends the message.
  EXPECT_THAT(r.err, MatchesRegex(std::string(R"(\[LOG\] )") + kStamp +
                                  R"(\(ERROR\) You are not currently signed in\. Please run )"
                                  R"(`lmr signin --help` for instructions
)"));
}

TEST_F(CliTest, LogFlagsChooseWhereTheErrorGoes) {
  // Ends in its own line break, so two of them joined match a file of exactly two lines.
  const std::string line =
      std::string(R"(\[LOG\] )") + kStamp +
      R"(\(ERROR\) You are not currently signed in\. Please run `lmr signin --help` for instructions
)";
  // To standard output only.
  RunResult out = Lmr({"signout", "--log-output=1"});
  EXPECT_EQ(out.status, 1);
  EXPECT_THAT(out.out, MatchesRegex(line));
  EXPECT_EQ(out.err, "");

  // To the log file (appended, owner-only) and to standard error.
  std::string file = sandbox_.Root() + "/lmr.log";
  // Run twice on one file: only appending leaves two lines, as truncating would leave one.
  for (int i = 1; i <= 2; ++i) {
    RunResult r = Lmr({"signout", "--log-output=2", "--log-file=" + file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, MatchesRegex(line));
  }
  EXPECT_THAT(ReadFileOrEmpty(file), MatchesRegex(line + line));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Level 0 silences everything; the status stays.
  RunResult quiet = Lmr({"signout", "--log-level=0"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out + quiet.err, "");

  // The default log file's folder does not exist: the run stops before any command.
  RunResult missing = Lmr({"get", "--log-output=2"});
  // A bare `get` would otherwise print its hint and end with 0, so status 1 and empty output show
  // that it never ran. This message starts with the time itself, without the [LOG] and (ERROR)
  // marks.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, MatchesRegex(std::string(kStamp) + "open " + sandbox_.Home() +
                                        "/.lmr/lmr.log: No such file or directory\n"));
}

TEST_F(CliTest, ShellCompletion) {
  // The arguments do not fit the line on purpose: the answer completes the "t" of COMP_LINE, not
  // the "g" given as an argument. COMP_POINT 9 is the end of "lmr get t".
  RunResult r = Lmr({"lmr", "g", "lmr"}, {{"COMP_LINE", "lmr get t"}, {"COMP_POINT", "9"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "template\ntotp\n");

  // The unnamed stream closes at the end of the statement, so the text is on disk before lmr runs.
  std::ofstream(sandbox_.Home() + "/.bashrc") << "# mine\n";
  RunResult install = Lmr({"--autocomplete-install"});
  EXPECT_EQ(install.status, 0);
  // What was there stays in front, followed by a blank line and the block. The path is compared in
  // canonical form, with symbolic links resolved.
  EXPECT_EQ(ReadFileOrEmpty(sandbox_.Home() + "/.bashrc"),
            "# mine\n\n# lmr shell completion: `lmr -autocomplete-uninstall` removes this block.\n"
            "complete -C '" +
                std::filesystem::canonical(LMR_BINARY).string() + "' lmr\n");

  // One flag has a single dash and the other two, and both forms are recognised. The run refuses
  // the pair instead of picking one.
  RunResult both = Lmr({"-autocomplete-install", "--autocomplete-uninstall"});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.err,
            "Either the autocomplete install or uninstall flag may be specified, but not both.\n");
}

TEST_F(CliTest, ZshCompletesFromAPlainZshrcAndUninstallRestoresIt) {
  // zsh starts lmr by its path, as the kernel runs programs: an emulated lmr then runs only
  // where the kernel hands arm64 programs to the emulator (binfmt_misc).
  if (Emulated() && !KernelStarts(LMR_BINARY)) {
    GTEST_SKIP() << "the kernel does not start " << LMR_BINARY << " itself";
  }
  // Debian's system zshrc loads no compinit, and neither does this one.
  const std::string zshrc_path = sandbox_.Home() + "/.zshrc";
  // No line break at the end: uninstalling must give back these exact bytes, so a break added by
  // the install has to go as well.
  const std::string zshrc = "# plain\nHISTSIZE=100";
  std::ofstream(zshrc_path) << zshrc;
  ASSERT_EQ(Lmr({"--autocomplete-install"}).status, 0);

  Invocation zsh;
  zsh.binary = "/usr/bin/zsh";
  ASSERT_TRUE(std::filesystem::exists(zsh.binary)) << "zsh is not installed";
  zsh.env = sandbox_.BaseEnv();
  zsh.env["TERM"] = "dumb";
  zsh.env["PS1"] = "> ";
  // An interactive zsh reads .zshrc before it runs the command. Empty standard error then shows
  // that the installed block loads without complaint, though nothing else has set up completion.
  zsh.args = {"-i", "-c", "print -r -- ok"};
  RunResult start = RunProgram(zsh);
  EXPECT_EQ(start.status, 0);
  EXPECT_EQ(start.out, "ok\n");
  EXPECT_EQ(start.err, "");

  // Completion as a person meets it: type, press tab, see the line completed.
  std::string type_tab = std::string(LMR_E2E_DIR) + "/zsh_type_tab.zsh";
  // -f keeps the zsh that runs the script from reading startup files of its own. The last two
  // arguments are the text to type and the completed line.
  zsh.args = {"-f", type_tab, "lmr get it", "lmr get item"};
  RunResult typed = RunProgram(zsh);
  EXPECT_EQ(typed.status, 0);
  EXPECT_THAT(typed.out, ::testing::HasSubstr("lmr get item"));
  // zsh says "command not found" when a startup file calls a function that is not defined, and
  // that would show up here.
  EXPECT_THAT(typed.out, ::testing::Not(::testing::HasSubstr("not found")));

  ASSERT_EQ(Lmr({"--autocomplete-uninstall"}).status, 0);
  EXPECT_EQ(ReadFileOrEmpty(zshrc_path), zshrc);
}

// After a command's name a tab offers the flags the command reads, as bash and zsh show them.
TEST_F(CliTest, CompletionAfterACommandsNameOffersItsFlags) {
  // With no arguments lmr would print the general help and end with 127; COMP_LINE alone turns the
  // run into a completion. The item's name before "--" does not hide the flags.
  RunResult r = Lmr({}, {{"COMP_LINE", "lmr get item Bank --"}});
  EXPECT_EQ(r.status, 0);
  // Sorted by name. A flag that takes a value ends in '=', a switch does not.
  EXPECT_EQ(r.out, "--fields=\n--include-trash\n--vault=\n");
  EXPECT_EQ(r.err, "");
  // The shells start lmr by its path (see the zsh test above).
  if (Emulated() && !KernelStarts(LMR_BINARY)) {
    // Skipping leaves the test here; the direct check above has already run.
    GTEST_SKIP() << "the kernel does not start " << LMR_BINARY << " itself";
  }

  // Both startup files exist before the single install, which has to serve both shells.
  std::ofstream(sandbox_.Home() + "/.bashrc") << "# mine\n";
  std::ofstream(sandbox_.Home() + "/.zshrc") << "# mine\n";
  ASSERT_EQ(Lmr({"--autocomplete-install"}).status, 0);
  const std::string type_tab = std::string(LMR_E2E_DIR) + "/zsh_type_tab.zsh";
  // bash lists the candidates at the second tab, zsh at the first.
  for (const auto& [shell, typed] : std::vector<std::pair<std::string, std::string>>{
           {"/bin/bash", "lmr get item --\t"}, {"/usr/bin/zsh", "lmr get item --"}}) {
    SCOPED_TRACE(shell);
    ASSERT_TRUE(std::filesystem::exists(shell)) << shell << " is not installed";
    Invocation type;
    // zsh runs the typing script in both rounds; the shell under test is passed to it as an
    // argument.
    type.binary = "/usr/bin/zsh";
    type.args = {"-f", type_tab, shell, typed, "--vault="};
    type.env = sandbox_.BaseEnv();
    type.env["TERM"] = "dumb";
    type.env["PS1"] = "> ";
    RunResult shown = RunProgram(type);
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.out, ::testing::HasSubstr("--include-trash")) << shown.out;
    EXPECT_THAT(shown.out, ::testing::HasSubstr("--vault=")) << shown.out;
  }
}

TEST_F(CliTest, ProfilerWritesIntoAFreshTemporaryFolder) {
  RunResult r = Lmr({"--version"}, {{"LMR_ENABLE_PROFILER", "YES"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0.5.5\n");
  std::string prefix = "profile: cpu profiling enabled, " + sandbox_.TmpDir() + "/lmr-profile-";
  // Stops the test if the line is missing: the substr() below throws when the text is shorter than
  // its start position.
  ASSERT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
  std::string path = r.err.substr(std::string("profile: cpu profiling enabled, ").size());
  path = path.substr(0, path.find('\n'));
  // The process has ended by now, so the profile must outlive the run that wrote it.
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

}  // namespace
}  // namespace lmr::e2e

namespace lmr::e2e {
namespace {

TEST(EncodeTest, EncodesPipedJsonAsOneBase64UrlLine) {
  Sandbox sandbox;
  // The optional keeps two cases apart: text is piped in, while nullopt gives the program no pipe
  // at all.
  auto encode = [&](std::optional<std::string> input) {
    Invocation inv;
    inv.binary = LMR_BINARY;
    inv.args = {"encode"};
    inv.env = sandbox.BaseEnv();
    inv.stdin_data = std::move(input);
    return RunProgram(inv);
  };
  // Indented JSON over several lines becomes one line with the breaks and indentation gone:
  // the encoding of {"notesPlain": "a<b>?","sections": []}.
  RunResult r = encode("{\n    \"notesPlain\": \"a<b>?\",\n    \"sections\": []\n}\n");
  EXPECT_EQ(r.status, 0);
  // 38 bytes give 51 characters, with no padding. The bytes "b>?" encode to "Yj4_", where '_' is
  // the URL alphabet's sign for 63 and plain base64 would have '/'. The spaces after the colons
  // are kept.
  EXPECT_EQ(r.out, "eyJub3Rlc1BsYWluIjogImE8Yj4_Iiwic2VjdGlvbnMiOiBbXX0\n");
  EXPECT_EQ(r.err, "");

  r = encode("\n{\"a\":1}\n");  // input that starts with an empty line encodes the empty text
  EXPECT_EQ(r.status, 0);
  // Only the line break is printed: the JSON after the empty line is not encoded, and the run
  // still counts as a success.
  EXPECT_EQ(r.out, "\n");

  r = encode(std::nullopt);  // standard input is not a pipe
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::HasSubstr("(ERROR) No input found in pipe\n"));
}

}  // namespace
}  // namespace lmr::e2e
