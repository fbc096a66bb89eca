// Prints the flags each command's row declares, beta commands included, one a line:
// command, flag name, value (empty for a flag that takes none) and help, separated by tabs.
// gen-manpage.py lists them under each command; lmr itself prints no such table.

#include <iostream>

#include "command/table.h"

int main() {
  for (const lmr::command::CommandRow* row : lmr::command::Commands(/*beta=*/true)) {
    for (const lmr::flag::Flag* flag : row->DeclaredFlags()) {
      std::cout << row->Name << '\t' << flag->Name << '\t' << flag->Value << '\t' << flag->Help
                << '\n';
    }
  }
  return std::cout.flush() ? 0 : 1;
}
