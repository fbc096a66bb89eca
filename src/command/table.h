// The command table, and the base that runs any of its rows. Each row is defined in the file
// of its command (`get item` in get_item.cc), beside its handler.
#pragma once

#include <string>
#include <vector>

#include "command/command.h"

namespace lmr::command {

extern const CommandRow kAcceptUser;
extern const CommandRow kAccessAdd;
extern const CommandRow kAccessRemove;
extern const CommandRow kConfirmUser;
extern const CommandRow kCreate;
extern const CommandRow kCreateDocument;
extern const CommandRow kCreateGroup;
extern const CommandRow kCreateItem;
extern const CommandRow kCreateUser;
extern const CommandRow kCreateVault;
extern const CommandRow kDelete;
extern const CommandRow kDeleteGroup;
extern const CommandRow kDeleteItem;
extern const CommandRow kDeleteTrash;
extern const CommandRow kDeleteUser;
extern const CommandRow kDeleteVault;
extern const CommandRow kEdit;
extern const CommandRow kEditGroup;
extern const CommandRow kEditUser;
extern const CommandRow kEncode;
extern const CommandRow kGenerate;
extern const CommandRow kGet;
extern const CommandRow kGetAccount;
extern const CommandRow kGetDocument;
extern const CommandRow kGetGroup;
extern const CommandRow kGetItem;
extern const CommandRow kGetTemplate;
extern const CommandRow kGetTOTP;
extern const CommandRow kGetUser;
extern const CommandRow kGetVault;
extern const CommandRow kList;
extern const CommandRow kListDocuments;
extern const CommandRow kListEvents;
extern const CommandRow kListGroups;
extern const CommandRow kListItems;
extern const CommandRow kListTemplates;
extern const CommandRow kListUsers;
extern const CommandRow kListVaults;
extern const CommandRow kReactivate;
extern const CommandRow kRun;
extern const CommandRow kSignin;
extern const CommandRow kSignout;
extern const CommandRow kSuspend;
extern const CommandRow kUpdate;

// The rows the program offers; the beta rows only when `beta`.
std::vector<const CommandRow*> Commands(bool beta);

// The base every command runs through: checks the row's arguments, resumes the session and
// builds the run's one client when the row needs them, fetches the key sets, vaults or item
// search start it asks for, runs the handler and reports any error once, with
// meta.ReturnError. Returns the exit status.
int RunCommand(CommandMeta& meta, const CommandRow& row, const std::vector<std::string>& args);

}  // namespace lmr::command
