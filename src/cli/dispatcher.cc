#include "cli/dispatcher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "platform/platform.h"

namespace lmr::cli {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kParentHelp =
    "This command is accessed by using one of the subcommands below.";

// The rows by name, with a row for each first word that only exists because two-word names
// start with it.
struct Table {
  // Points at the caller's rows or into parent_rows, so neither may go away before the table. The
  // map's order is also the order of the help listings.
  std::map<std::string, const command::CommandRow*> commands;
  std::set<std::string> parents;
  // Held by pointer so that the addresses kept in `commands` stay valid when the vector grows.
  std::vector<std::unique_ptr<command::CommandRow>> parent_rows;

  // Real names go in first, over a full pass, so that a row "get" is found whether it comes before
  // or after "get item". A row "confirm user" alone makes a "confirm" row, whose Synopsis is left
  // unset.
  explicit Table(const std::vector<const command::CommandRow*>& rows) {
    for (const command::CommandRow* row : rows) commands[std::string(row->Name)] = row;
    for (const command::CommandRow* row : rows) {
      std::size_t space = row->Name.find(' ');
      if (space == std::string_view::npos) continue;
      std::string first(row->Name.substr(0, space));
      if (commands.count(first)) continue;
      parents.insert(first);
      parent_rows.push_back(std::make_unique<command::CommandRow>());
      parent_rows.back()->Help = kParentHelp;
      commands[first] = parent_rows.back().get();
    }
  }
};

struct Parsed {
  bool help = false, version = false, install = false, uninstall = false;
  std::vector<std::string> top_flags;
  std::string name;  // the selected name, or the unknown first word; empty when none
  bool known = false;
  std::vector<std::string> args;
};

// The longest registered name that `joined` (words joined by single spaces) starts with, as a
// whole word; empty when none is.
std::string LongestName(const Table& table, const std::string& joined) {
  std::string best;
  for (const auto& entry : table.commands) {
    const std::string& name = entry.first;
    if (!StartsWith(joined, name)) continue;
    if (joined.size() != name.size() && joined[name.size()] != ' ') continue;
    if (name.size() > best.size()) best = name;
  }
  return best;
}

Parsed Scan(const std::vector<std::string>& args, const Table& table) {
  Parsed p;
  bool have_command = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "-help" || arg == "--help") {
      p.help = true;
      continue;
    }
    if (arg == "-autocomplete-install" || arg == "--autocomplete-install") {
      p.install = true;
      continue;
    }
    if (arg == "-autocomplete-uninstall" || arg == "--autocomplete-uninstall") {
      p.uninstall = true;
      continue;
    }
    if (have_command) continue;
    if (!arg.empty() && arg.front() == '-') {
      if (arg == "-v" || arg == "-version" || arg == "--version") {
        p.version = true;
      } else {
        p.top_flags.push_back(arg);
      }
      continue;
    }
    // The command name starts here.
    have_command = true;
    if (arg.find(' ') != std::string::npos) break;
    std::string joined = arg;
    for (std::size_t j = i + 1; j < args.size() && args[j].find(' ') == std::string::npos; ++j) {
      joined += ' ';
      joined += args[j];
    }
    std::string best = LongestName(table, joined);
    std::size_t words = 1;
    if (best.empty()) {
      p.name = arg;
    } else {
      p.name = best;
      p.known = true;
      words = static_cast<std::size_t>(std::count(best.begin(), best.end(), ' ')) + 1;
    }
    p.args.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i + words, args.size())),
                  args.end());
  }
  return p;
}

std::string GeneralHelp(const CLI& cli, const Table& table) {
  std::size_t width = 0;
  for (const auto& [name, f] : table.commands) {
    if (name.find(' ') == std::string::npos) width = std::max(width, name.size());
  }
  std::string out = "Usage: " + cli.Name + " [--version] [--help] <command> [<args>]\n\n";
  out += "Available commands are:\n";
  for (const auto& [name, row] : table.commands) {
    if (name.find(' ') != std::string::npos) continue;
    out += "    " + name + std::string(width - name.size(), ' ') + "    " +
           std::string(row->Synopsis) + "\n";
  }
  return out;
}

std::string CommandHelp(const Table& table, const std::string& name) {
  std::string out = command::TrimHelp(table.commands.at(name)->Help);
  std::vector<std::string> subs;
  std::size_t width = 0;
  for (const auto& entry : table.commands) {
    const std::string& sub = entry.first;
    if (!StartsWith(sub, name + " ")) continue;
    if (sub.find(' ', name.size() + 1) != std::string::npos) continue;
    subs.push_back(sub);
    width = std::max(width, sub.size());
  }
  if (!subs.empty()) {
    out += "\n\nSubcommands:";
    for (const std::string& sub : subs) {
      // Both sizes include the "get " part, so it cancels out: with "get account" at 11 and "get
      // item" at 8, "item" gets 3 blanks of padding.
      out += "\n    " + sub.substr(name.size() + 1) + std::string(width - sub.size(), ' ') +
             "    " + std::string(table.commands.at(sub)->Synopsis);
    }
  }
  return out + "\n";
}

std::string QuoteShell(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Bytes that are plain text to bash, zsh and fish inside a word that starts with "/".
bool PlainPathByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+,:@%").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsPlainPath(std::string_view path) {
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return PlainPathByte(static_cast<unsigned char>(c)); });
}

// The program's path as one word of a command that bash and zsh parse again at every
// completion: bash runs a `complete -C` command as a command line, and zsh's bashcompinit
// splits it at blanks, expands globs in it and evals what is left. So anything but a plain
// path is written $'...' with every other byte an octal escape, leaving the word no blank,
// glob, quote or line break of its own.
std::string PosixWord(std::string_view path) {
  if (IsPlainPath(path)) return std::string(path);
  std::string out = "$'";
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (PlainPathByte(byte)) {
      out += c;
    } else {
      out += {'\\', static_cast<char>('0' + (byte >> 6)),
              static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7))};
    }
  }
  return out + "'";
}

// Text as one word for fish, as fish's `string escape` writes it: as it is when plain, else
// in single quotes (where only \\ and \' are escapes); a control byte goes outside them as
// \xHH, so a line break never splits the start file's line.
std::string FishWord(std::string_view s) {
  if (IsPlainPath(s)) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      out += {'\'', '\\', 'x', kHex[byte >> 4], kHex[byte & 15], '\''};
    } else {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "'";
}

// Install appends one block to a start file: an empty line, a marker comment and the lines of
// `block`. Uninstall takes out exactly that text, so the file is left as it was before.
struct ShellFile {
  std::string path;
  std::vector<std::string> block;  // what the shell needs, the hook line last
  std::string hook_prefix;         // a hook line naming any binary: the program may have moved
  std::string hook_suffix;
};

// zsh's `complete` comes from bashcompinit, which needs compinit's compdef; many zshrc files
// (and Debian's system one) never load compinit, so load it unless it is there already.
constexpr const char* kZshLoadCompinit =
    "(( $+functions[compdef] )) || { autoload -Uz compinit && compinit -i; }";
constexpr const char* kZshLoadBashCompinit = "autoload -U +X bashcompinit && bashcompinit";

// Uninstall searches for this exact text, so a block written with other wording or another program
// name is not recognised by its marker.
std::string BlockMarker(const std::string& name) {
  return "# " + name + " shell completion: `" + name +
         " -autocomplete-uninstall` removes this block.";
}

Status WriteText(const std::string& path, const std::string& text, std::ios::openmode mode) {
  // Written in place so that the file keeps its mode and a symbolic link stays one.
  std::ofstream out(path, std::ios::binary | mode);
  out << text;
  // Closing flushes the buffer, so a write that fails late shows in the check below.
  out.close();
  if (!out) return Fail("write " + path + ": failed");
  return {};
}

std::vector<ShellFile> ShellFiles(const CLI& cli) {
  std::string home = cli.HomeDir.empty() ? platform::HomeDir() : cli.HomeDir;
  std::string config = cli.ConfigHome;
  if (config.empty()) config = platform::Getenv("XDG_CONFIG_HOME").value_or("");
  if (config.empty()) config = home + "/.config";
  std::string binary = cli.BinaryPath.empty() ? platform::ExecutablePath() : cli.BinaryPath;
  const std::string& name = cli.Name;
  return {
      {home + "/.bashrc", {BashHook(binary, name)}, "complete -C ", " " + name},
      {home + "/.zshrc",
       {kZshLoadCompinit, kZshLoadBashCompinit, ZshHook(binary, name)},
       "complete -o nospace -C ",
       " " + name},
      {config + "/fish/config.fish",
       {FishHook(binary, name)},
       "complete -f -c " + name + " -a '(env COMP_LINE=(commandline -cp) ",
       ")'"},
  };
}

// Matches the start and the end but not the binary between them: "complete -C '/old/lmr' lmr" fits
// the prefix "complete -C " and the suffix " lmr". The length test keeps the subtraction from
// wrapping on a short line.
bool IsHook(const ShellFile& shell, std::string_view line) {
  return StartsWith(line, shell.hook_prefix) && line.size() >= shell.hook_suffix.size() &&
         line.substr(line.size() - shell.hook_suffix.size()) == shell.hook_suffix;
}

// The line of `text` that starts at `at`, without its newline.
std::string_view LineAt(std::string_view text, std::size_t at) {
  std::string_view rest = text.substr(at);
  return rest.substr(0, rest.find('\n'));
}

bool HasHook(const ShellFile& shell, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += LineAt(text, at).size() + 1) {
    if (IsHook(shell, LineAt(text, at))) return true;
  }
  return false;
}

// `text` without the blocks that install added, and without the bare hook lines that older
// versions added; every other byte stays.
std::string WithoutCompletion(const ShellFile& shell, const std::string& marker, std::string text) {
  // Includes the newline that install put before the marker, so that it goes too.
  const std::string head = "\n" + marker + "\n";
  for (std::size_t at; (at = text.find(head)) != std::string::npos;) {
    std::size_t end = at + head.size();
    for (const std::string& expected : shell.block) {
      std::string_view line = LineAt(text, end);
      // Follows the block line by line and stops at the first line that is not part of it, so a
      // user's lines below stay. IsHook lets the hook line name another binary.
      if (line != expected && !IsHook(shell, line)) break;
      // A block at the end of the file may lack its final newline; without the limit `end` would
      // pass the text.
      end = std::min(text.size(), end + line.size() + 1);
    }
    text.erase(at, end - at);
  }
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    std::string_view line = LineAt(text, at);
    std::size_t next = std::min(text.size(), at + line.size() + 1);
    if (!IsHook(shell, line)) kept.append(text, at, next - at);
    at = next;
  }
  return kept;
}

Status InstallCompletion(const CLI& cli) {
  bool any = false;
  for (const ShellFile& shell : ShellFiles(cli)) {
    bool is_fish = shell.path.ends_with("/config.fish");
    std::string dir = shell.path.substr(0, shell.path.rfind('/'));
    // Only shells that are set up for this user: an existing rc file, or fish's config folder.
    std::error_code ec;
    // Fish may have its folder but no config.fish yet; the append below then creates the file.
    bool present = std::filesystem::is_regular_file(shell.path, ec) ||
                   (is_fish && std::filesystem::is_directory(dir, ec));
    if (!present) continue;
    any = true;
    // `any` is set already, so installing a second time succeeds without adding anything.
    if (HasHook(shell, platform::ReadFile(shell.path).value_or(""))) continue;
    std::string add = "\n" + BlockMarker(cli.Name) + "\n";
    for (const std::string& line : shell.block) add += line + "\n";
    if (auto st = WriteText(shell.path, add, std::ios::app); !st) return st;
  }
  if (!any) {
    return Fail(
        "No shell configuration found to install autocomplete into (~/.bashrc, "
        "~/.zshrc or fish's config directory).");
  }
  return {};
}

Status UninstallCompletion(const CLI& cli) {
  for (const ShellFile& shell : ShellFiles(cli)) {
    auto text = platform::ReadFile(shell.path);
    // A start file that can't be read is passed over, so a missing one is no error.
    if (!text) continue;
    std::string kept = WithoutCompletion(shell, BlockMarker(cli.Name), *text);
    if (kept == *text) continue;
    if (auto st = WriteText(shell.path, kept, std::ios::trunc); !st) return st;
  }
  return {};
}

// Runs of blanks give no empty words, except for the last entry: "lmr get " becomes {"lmr", "get",
// ""}. The result is therefore never empty, and Complete relies on that.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  words.push_back(cur);  // the word being completed, possibly empty
  return words;
}

}  // namespace

// Each hook's command is read twice: once with the start file, once at every completion. The
// path is quoted for the second reading, and the command that holds it for the first.
std::string BashHook(const std::string& binary, const std::string& name) {
  return "complete -C " + QuoteShell(PosixWord(binary)) + " " + name;
}

std::string ZshHook(const std::string& binary, const std::string& name) {
  return "complete -o nospace -C " + QuoteShell(PosixWord(binary)) + " " + name;
}

std::string FishHook(const std::string& binary, const std::string& name) {
  return "complete -f -c " + name + " -a " +
         FishWord("(env COMP_LINE=(commandline -cp) " + FishWord(binary) + ")");
}

std::vector<std::string> Complete(const CLI& cli, std::string_view line) {
  Table table(cli.Commands);
  std::vector<std::string> words = Words(line);
  std::string partial = words.back();
  words.pop_back();
  if (!words.empty()) words.erase(words.begin());  // the program itself
  std::vector<std::string> typed;
  for (const std::string& w : words) {
    if (w == "--") return {};
    if (!w.empty() && w.front() != '-') typed.push_back(w);
  }
  std::set<std::string> out;
  if (StartsWith(partial, "-")) {
    // A value after "=" is the user's own to type.
    if (partial.find('=') != std::string::npos) return {};
    std::vector<std::string> flags = {"-help"};
    if (typed.empty()) {
      flags = {"-autocomplete-install", "-autocomplete-uninstall", "-help", "-version"};
    } else {
      // After a command's name (and any of its arguments): the flags its row declares, with
      // the "=" of those that take a value, so the value follows at once.
      std::string joined;
      for (const std::string& w : typed) joined += (joined.empty() ? "" : " ") + w;
      std::string name = LongestName(table, joined);
      if (!name.empty()) {
        for (const flag::Flag* f : table.commands.at(name)->DeclaredFlags()) {
          flags.push_back("--" + std::string(f->Name) + (f->TakesValue() ? "=" : ""));
        }
      }
    }
    for (const std::string& f : flags) {
      if (StartsWith(f, partial)) out.insert(f);
    }
    return {out.begin(), out.end()};
  }
  std::string prefix;
  for (const std::string& w : typed) prefix += w + " ";
  for (const auto& entry : table.commands) {
    const std::string& name = entry.first;
    if (!StartsWith(name, prefix)) continue;
    std::string rest = name.substr(prefix.size());
    if (rest.empty() || rest.find(' ') != std::string::npos) continue;
    if (StartsWith(rest, partial)) out.insert(rest);
  }
  return {out.begin(), out.end()};
}

Result<int> Run(CLI& cli) {
  std::ostream& out = *cli.HelpWriter;
  Table table(cli.Commands);

  std::optional<std::string> comp_line;
  std::size_t comp_point = 0;
  if (cli.HasCompletionLine) {
    comp_line = cli.CompletionLine;
    comp_point = cli.CompletionPoint;
  } else if ((comp_line = platform::Getenv("COMP_LINE"))) {
    comp_point = comp_line->size();
    if (auto point = platform::Getenv("COMP_POINT")) {
      try {
        // Text that is not a number throws and leaves the cursor at the end of the line.
        comp_point = std::stoul(*point);
      } catch (...) {
      }
    }
  }
  if (comp_line) {
    for (const std::string& c : Complete(cli, std::string_view(*comp_line).substr(0, comp_point))) {
      out << c << '\n';
    }
    out.flush();
    return 0;
  }

  Parsed p = Scan(cli.Args, table);

  if (p.version && !cli.Version.empty()) {
    out << cli.Version << '\n';
    out.flush();
    return 0;
  }
  // An unknown first word fills `name`, so "nosuch --help" goes on to status 127 below.
  if (p.help && p.name.empty()) {
    out << GeneralHelp(cli, table) << '\n';
    out.flush();
    return 0;
  }
  // Comes before the command lookup: {"get", "--autocomplete-uninstall"} removes the hooks and
  // does not run "get".
  if (p.install || p.uninstall) {
    if (p.install && p.uninstall) {
      return Fail(
          "Either the autocomplete install or uninstall flag may be specified, but not "
          "both.");
    }
    Status st = p.install ? InstallCompletion(cli) : UninstallCompletion(cli);
    if (!st) return Fail(st.error());
    return 0;
  }
  if (!p.known) {
    out << GeneralHelp(cli, table) << '\n';
    out.flush();
    return 127;
  }
  // Tested before top_flags, so {"--session=abc", "get", "item", "-h"} shows plain help with
  // status 0.
  if (p.help) {
    out << CommandHelp(table, p.name);
    out.flush();
    return 0;
  }
  if (!p.top_flags.empty()) {
    out << "Invalid flags before the subcommand. If these flags are for\n"
           "the subcommand, please put them after the subcommand.\n\n"
        << CommandHelp(table, p.name);
    out.flush();
    return 1;
  }
  // A made-up parent acts like a command that asks for its help.
  int status = table.parents.count(p.name) ? command::kRunResultHelp
                                           : cli.RunCommand(*table.commands.at(p.name), p.args);
  if (status == command::kRunResultHelp) {
    out << CommandHelp(table, p.name);
    out.flush();
    return 1;
  }
  return status;
}

}  // namespace lmr::cli
