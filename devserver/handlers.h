// The request handlers, by family; routes.cc says which request reaches which, and what it must
// carry first. Each runs under the service's lock, with the request's session, opened body and
// (for a route that names a vault) the caller's reach of it in the Call.
#pragma once

#include "service.h"

namespace lmr::devserver {

// Sign-in (signin.cc).
Answer Lookup(Call& c);
Answer RegisterDevice(Call& c);
Answer ReauthorizeDevice(Call& c);
Answer SRPExchange(Call& c);
Answer Verify(Call& c);
Answer MFA(Call& c);
Answer Duo(Call& c);
Answer CheckDuo(Call& c);
Answer Signout(Call& c);

// The account, and the update service (account.cc).
Answer KeySets(Call& c);
Answer AccountInfo(Call& c);
Answer AccountOverview(Call& c);
Answer UpdateCheck(Call& c);

// Vaults, items, templates and files (vaults.cc).
Answer Templates(Call& c);
Answer Vaults(Call& c);
Answer GetVault(Call& c);
Answer CreateVault(Call& c);
Answer DeleteVault(Call& c);
Answer EmptyTrash(Call& c);
Answer ItemOverviews(Call& c);
Answer GetItem(Call& c);
Answer UpdateItems(Call& c);
Answer UploadFile(Call& c);
Answer DownloadFileV1(Call& c);
Answer DownloadFileV2(Call& c);

// Groups, their members and vault access grants (groups.cc).
Answer GetGroup(Call& c);
Answer CreateGroup(Call& c);
Answer DeleteGroup(Call& c);
Answer UpdateGroupAttributes(Call& c);
Answer UpdateGroupPermissions(Call& c);
Answer AddGroupMembers(Call& c);
Answer RemoveGroupMember(Call& c);
Answer AddVaultAccess(Call& c);
Answer RemoveVaultAccess(Call& c);

// Provisioning people (provisioning.cc).
Answer ProvisionUser(Call& c);
Answer StartTransfer(Call& c);
Answer AcceptTransfer(Call& c);
Answer TransferableKeys(Call& c);
Answer TransferPersonalVault(Call& c);
Answer CompleteTransfer(Call& c);

// People and the activity log (users.cc).
Answer ListUsers(Call& c);
Answer GetUser(Call& c);
Answer SuspendUser(Call& c);
Answer ReactivateUser(Call& c);
Answer DeleteUser(Call& c);
Answer ChangePersonName(Call& c);
Answer EnableTravel(Call& c);
Answer DisableTravel(Call& c);
Answer AuditEvents(Call& c);

// Test controls (admin.cc; those of provisioning in provisioning.cc).
Answer AdminHealth(Call& c);
Answer AdminMFA(Call& c);
Answer AdminTOTP(Call& c);
Answer AdminLockout(Call& c);
Answer AdminLookup(Call& c);
Answer AdminClearLookup(Call& c);
Answer AdminDevice(Call& c);
Answer AdminInject(Call& c);
Answer AdminSession(Call& c);
Answer AdminSessions(Call& c);
Answer AdminLog(Call& c);
Answer AdminClearLog(Call& c);
Answer AdminTraffic(Call& c);
Answer AdminUpdate(Call& c);
Answer AdminFile(Call& c);
Answer AdminSeedItems(Call& c);
Answer AdminVaults(Call& c);
Answer AdminAcl(Call& c);
Answer AdminPubKey(Call& c);
Answer AdminInvitation(Call& c);
Answer AdminProvisioning(Call& c);

}  // namespace lmr::devserver
