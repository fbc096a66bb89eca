#include "command/signin.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>

#include "command/table.h"
#include "command/userinput.h"
#include "config/config.h"
#include "crypto/secretkey.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/signin.h"
#include "server/device/device.h"
#include "server/session/credentials.h"
#include "server/session/session.h"
#include "server/update/update.h"
#include "server/url/url.h"
#include "util/bytes.h"
#include "util/quote.h"

namespace lmr::command {
namespace {

// The flags this command reads.
constexpr flag::Flag kSigninOutput{"output", "raw", "print only the session token"};
constexpr flag::Flag kSigninShorthand{
    "shorthand", "<shorthand>",
    "the shorthand to remember a new account by; without it, one made from the sign-in address"};

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t ValidSequenceLength(std::string_view s) {
  // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
  // miss the range tests below.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The bounds test comes first, so a sequence cut off by the end of `s` yields false instead of
  // reading past it. The default range is that of any continuation byte; callers narrow it for the
  // second byte alone.
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  // Needs a non-empty `s`; sanitizedEnvVarName calls this only while characters remain.
  unsigned c = b(0);
  if (c < 0x80) return 1;
  // The range starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII
  // characters.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    unsigned hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After 0xF0, a second byte below 0x90 would be an overlong form of a character that fits in
    // three bytes.
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  // Stray continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up end here with length 0.
  return {};
}

// Lists the saved accounts, numbered from 1, between the query and the closing hints; with no
// saved account the list and its heading are left out.
std::string AccountNotFound(std::string_view query) {
  std::string msg = "Account not found: " + std::string(query) + "\n\n";
  std::vector<config::LmrAccount> accounts = config::GetSavedAccounts();
  if (!accounts.empty()) {
    msg += "   Accounts on this device:\n   \n";
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      msg += "      " + std::to_string(i + 1) + ". " + EscapeControls(accounts[i].Shorthand) + "\n";
    }
    msg += "   \n";
  }
  msg +=
      "To sign in to an account above: lmr signin <subdomain>\n"
      "To sign in to another account:  lmr signin --help";
  return msg;
}

// An ASCII letter, a digit or "_": what a shell variable's name may hold.
bool IsNameCharacter(char c) {
  // Plain ranges are used because isalnum depends on the locale and is undefined for negative char
  // values.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The default output is a shell line that `eval` runs, with the shorthand in a variable's
// name: only ASCII letters, digits and "_" keep it one assignment and nothing more.
Status CheckShorthand(std::string_view shorthand) {
  // Working byte by byte is enough: no byte of a multi-byte UTF-8 character is ASCII, so such a
  // character is refused at its first byte.
  for (char c : shorthand) {
    if (!IsNameCharacter(c)) {
      return Fail("Invalid shorthand " + Quote(shorthand) +
                  ": a shorthand may hold only ASCII letters, digits and _");
    }
  }
  return {};
}

}  // namespace

std::string sanitizedEnvVarName(std::string_view name) {
  std::string out;
  // The header has no increment because the step varies: one byte for a kept character, up to four
  // for a replaced one.
  for (std::size_t i = 0; i < name.size();) {
    char c = name[i];
    if (IsNameCharacter(c)) {
      out.push_back(c);
      ++i;
      continue;
    }
    // One "_" per character; a byte that starts no valid sequence counts as one character.
    std::size_t len = ValidSequenceLength(name.substr(i));
    // For "caf\xC3\xA9" the length at index 3 is 2, so both bytes give a single "_" and the result
    // is "caf_". A length of 0 must still advance by one, or the loop would never end.
    i += len == 0 ? 1 : len;
    out.push_back('_');
  }
  return out;
}

std::string englishNumeral(unsigned n) {
  if (n == 6) return "six";
  if (n == 8) return "eight";
  return std::to_string(n);
}

Result<SecretBytes> ReadTOTP(std::uint8_t digits) {
  // For 6 the prompt reads "Enter your six-digit authentication code: "; for 7 it has the figure,
  // "7-digit".
  return ReadInsecurelyFromStdin("Enter your " + englishNumeral(digits) +
                                 "-digit authentication code: ");
}

Result<std::int64_t> readDuoChoice(std::string_view prompt) {
  for (;;) {
    auto line = ReadInsecurelyFromStdin(prompt);
    if (!line) return Fail(line.error());
    // Input that ends before a choice would otherwise be asked for again and again.
    if (line->empty()) return Fail("No Duo device was chosen: standard input ended");
    std::string text(AsText(*line));
    std::int64_t n = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-') ++first;
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec == std::errc() && end == last && first != last) return n;
    std::fputs("Input is not a number\n", stderr);
    std::fflush(stderr);
  }
}

Result<server::DuoDeviceMethod> ChooseDuoDeviceAndMethod(
    const std::vector<server::DuoDevice>& devices, std::ostream& out) {
  std::string menu = "Choose a Duo device to authorize your signin:\n\n";
  std::vector<server::DuoDeviceMethod> options;
  for (const server::DuoDevice& d : devices) {
    for (const std::string& cap : d.Capabilities) {
      if (cap != "push" && cap != "phone") continue;
      options.push_back({d.Device, cap});
      menu += std::to_string(options.size()) + ": " + EscapeControls(d.Number) + " (" + cap + ")\n";
    }
  }
  if (options.empty()) {
    return Fail("Method not supported. Enroll a device with \"Push\" or \"Call\" capabilities.");
  }
  for (;;) {
    auto choice = readDuoChoice(menu);
    if (!choice) return Fail(choice.error());
    if (*choice >= 1 && static_cast<std::size_t>(*choice) <= options.size()) {
      return options[static_cast<std::size_t>(*choice - 1)];
    }
    out << "Invalid choice.\n\n";
    out.flush();
  }
}

namespace {

Status Signin(Context& ctx) {
  const std::vector<std::string>& positional = ctx.Positional;
  const std::size_t n = positional.size();
  std::optional<config::LmrAccount> account =
      config::GetAccountFromConfig(n > 0 ? positional[0] : std::string(), url::HostnameOf);
  if (!account && n == 0) {
    return Fail("No account found on this device.\n\nTo sign in to an account: lmr signin --help");
  }
  if (!account && n == 1) return Fail(AccountNotFound(positional[0]));

  if (n >= 2) {
    auto address = url::New(positional[0]);
    if (!address) return Fail(address.error());
    const std::string address_text = address->String();
    config::LmrAccount entry;
    entry.URL = address_text;
    entry.Email = positional[1];
    if (n == 2) {
      auto typed = ReadSecretKey(entry.Email, address_text);
      if (!typed) return Fail(typed.error());
      entry.SecretKey = std::string(AsText(*typed));
    } else {
      entry.SecretKey = positional[2];
    }
    std::optional<std::string> shorthand = flag::CheckFlag(kSigninShorthand);
    entry.Shorthand = shorthand ? *shorthand : sanitizedEnvVarName(address->Shorthand());
    account = std::move(entry);
  }
  // Before anything is stored or printed: a new shorthand is checked always, a stored one
  // when the output names it.
  if (n >= 2 || !flag::CheckFlag(kSigninOutput)) {
    if (Status st = CheckShorthand(account->Shorthand); !st) return Fail(st.error());
  }

  auto secret_key = crypto::NewSecretKey(account->SecretKey);
  if (!secret_key) return Fail(secret_key.error());
  // Settled before the exchange with the service, which would otherwise be done for nothing.
  auto session_dir = session::MakeSessionDir(ctx.Log);
  if (!session_dir) return Fail(session_dir.error());
  auto password = ReadPassword(account->Email, account->URL);
  if (!password) return Fail(password.error());
  action::Client client(ctx.Log, update::LatestDownloadURL);
  auto device = client.Device();
  if (!device) return Fail(device.error());
  session::SigninPasswordCredentials credentials(account->URL, account->Email, AsText(*password),
                                                 account->UserUUID, *secret_key);

  server::SigninMFADuoFunc choose = [](const std::vector<server::DuoDevice>& devices) {
    // Standard output carries only the result that the shell evaluates.
    return ChooseDuoDeviceAndMethod(devices, std::cerr);
  };
  auto signed_in = action::SigninWithCredentials(client, credentials, *device, ReadTOTP, choose);
  if (!signed_in) return Fail(signed_in.error());

  account->URL = signed_in->Credentials.URL;
  account->UserUUID = signed_in->Credentials.UserUUID;
  if (Status st = config::UpdateAccountInConfig(*account); !st) return Fail(st.error());

  auto file_key = session::NewSessionFileEncryptionKey(std::move(*session_dir));
  if (!file_key) return Fail(file_key.error());
  if (Status st = signed_in->Session.SaveToFile(file_key->Key, file_key->Dir); !st) {
    return Fail(st.error());
  }

  std::optional<std::string> output = flag::CheckFlag(kSigninOutput);
  if (!output) {
    const std::string& sh = account->Shorthand;
    ctx.Out << "export LMR_SESSION_" << sh << "=\"" << file_key->Token << "\"\n"
            << "# This command is meant to be used with your shell's eval function.\n"
            << "# Run 'eval $(lmr signin " << sh << ")' to sign in to your Lumora account.\n"
            << "# If you wish to use the session token itself, pass the --output=raw flag value.\n";
  } else if (*output == "raw") {
    ctx.Out << file_key->Token << "\n";
  } else {
    return Fail(*output + " is not a valid value for the output flag");
  }
  return {};
}

}  // namespace

// Runs without a session, since it creates one. The handler counts its own arguments; the third is
// marked secret, so RunCommand hides it in the process's argument list before the first prompt.
const CommandRow kSignin = {
    .Name = "signin",
    .Synopsis = "Sign in to your Lumora account.",
    .Help = R"(usage: lmr signin <signinaddress> <emailaddress> <secretkey> [--output=raw]


SIGN IN

After you sign in the first time, you can sign in again using only the
subdomain for your account:

   lmr signin <subdomain>

Sessions automatically expire after 30 minutes of inactivity. To manually sign
out:

   lmr signout

Example account details:

   <signinaddress>   example.)" LMR_DEFAULT_DOMAIN R"(
   <emailaddress>    jo.doe@example.com
   <secretkey>       A3-XXXXXX-XXXXXX-XXXXX-XXXXX-XXXXX-XXXXX



SESSION MANAGEMENT

'lmr signin' will prompt you for your Master Password and output a command that
can save your session token to an environment variable:

   $ lmr signin <subdomain>

   export LMR_SESSION_<subdomain>="kJ0r8mOw4xQ2vZ9kLtYb7HnD3sFgUe1aWpVi6Rq5Nzc"

To set the environment variable, run the 'export' command manually, or use
'eval' to set it automatically:

   eval $(lmr signin <subdomain>)

You can sign in to multiple accounts this way. Commands that you run will use
the account you signed in to most recently. To run a command using a specific
account, use '--account=<subdomain>':

   lmr list items --account=<subdomain>

You can also pass the session token using standard input ('stdin'). Use
'--output=raw' to output only the session token, which can be piped into any
other command:

   $ lmr signin <subdomain> --output=raw

   kJ0r8mOw4xQ2vZ9kLtYb7HnD3sFgUe1aWpVi6Rq5Nzc

   $ lmr signin <subdomain> --output=raw | lmr list items

To pass a session token as a command-line flag, use '--session=<sessiontoken>'
with any command:

   lmr list items --session=<sessiontoken>)",
    .Needs = Need::kNothing,
    .SecretArguments = {false, false, true},  // the Secret Key
    .Flags = {&kSigninOutput, &kSigninShorthand},
    .Run = Signin,
};

}  // namespace lmr::command
