#include "command/signin.h"

namespace lmr::command {

std::string SigninCommand::Synopsis() const { return "Sign in to your Lumora account."; }

std::string SigninCommand::Help() const {
  return TrimHelp(R"(usage: lmr signin <signinaddress> <emailaddress> <secretkey> [--output=raw]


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

   lmr list items --session=<sessiontoken>)");
}

int SigninCommand::Run(const std::vector<std::string>&) { return NotBuilt("signin"); }

}  // namespace lmr::command
