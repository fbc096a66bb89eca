// The route table: every request the service answers, what it must carry and who handles it.
#include "handlers.h"

namespace lmr::devserver {
namespace {

using Need = Route::Need;
using Body = Route::Body;

// Any access record of the vault will do.
constexpr std::uint64_t kAnyAccess = 0;

}  // namespace

// Each request is a method, a space and a path pattern. Parentheses capture a path part: ([^/]+)
// needs at least one character and stops at the next slash, (\d+) takes digits only, and ([^/]*)
// in the update check also accepts an empty part. The first route ends in an optional group, so it
// takes four or five parts. A field left out keeps the default that Route gives it, and the
// designators must follow the order in which Route declares its fields. The vector is built during
// static initialisation, so initialisers of globals elsewhere must not read it.
const std::vector<Route> kRoutes = {
    // Sign-in: lookup, device, SRP, verification and the second factor. Until the SRP exchange
    // agrees a session key nothing is sealed or signed; the proof and the one-time password
    // come sealed but unsigned.
    {.request = R"(GET /api/v2/auth/([^/]+)/([^/]+)/([^/]+)/([^/]+)(?:/([^/]+))?)",
     .run = Lookup,
     .need = Need::kNothing},
    {.request = "POST /api/v1/device", .run = RegisterDevice, .state = "lookup"},
    {.request = "PUT /api/v1/device/([^/]+)/reauthorize",
     .run = ReauthorizeDevice,
     .state = "lookup"},
    {.request = "POST /api/v1/auth", .run = SRPExchange, .state = "lookup"},
    {.request = "POST /api/v2/auth/verify", .run = Verify, .state = "srp", .mac = false},
    {.request = "POST /api/v1/auth/mfa", .run = MFA, .state = "mfa", .mac = false},
    {.request = "POST /api/v1/auth/duo", .run = Duo, .state = "mfa"},
    {.request = "POST /api/v1/auth/duo/check", .run = CheckDuo, .state = "mfa"},
    {.request = "PUT /api/v1/session/signout", .run = Signout},

    // The account.
    {.request = "GET /api/v1/account/keysets", .run = KeySets},
    {.request = "GET /api/v1/account", .run = AccountInfo},
    {.request = "GET /api/v1/overview", .run = AccountOverview},

    // Vaults, items, templates and files.
    {.request = R"(GET /api/v1/templates/(\d+))", .run = Templates},
    {.request = "GET /api/v1/vaults", .run = Vaults},
    {.request = "GET /api/v2/vault/([^/]+)", .run = GetVault, .vault = kAnyAccess},
    {.request = "POST /api/v1/vault", .run = CreateVault},
    {.request = "DELETE /api/v1/vault/([^/]+)", .run = DeleteVault, .vault = kACLManage},
    {.request = R"(DELETE /api/v1/vault/([^/]+)/(\d+)/trash)",
     .run = EmptyTrash,
     .vault = kACLManage},
    {.request = "GET /api/v1/vault/([^/]+)/items/overviews",
     .run = ItemOverviews,
     .vault = kACLRead},
    {.request = "GET /api/v1/vault/([^/]+)/item/([^/]+)", .run = GetItem, .vault = kACLRead},
    {.request = R"(PATCH /api/v2/vault/([^/]+)/(\d+)/items)",
     .run = UpdateItems,
     .vault = kAnyAccess},
    {.request = "POST /api/v2/file", .run = UploadFile, .body = Body::kRawIn},
    {.request = "GET /api/v1/file/([^/]+)", .run = DownloadFileV1, .body = Body::kPlain},
    {.request = "GET /api/v2/file/([^/]+)/([^/]+)/([^/]+)",
     .run = DownloadFileV2,
     .body = Body::kPlain,
     .vault = kACLRead},

    // Groups, their members and vault access grants. Who may change a group depends on the
    // group (only owners change the owners and recovery groups; a group's managers change who
    // belongs to it), so its handlers decide.
    {.request = "GET /api/v1/group/([^/]+)", .run = GetGroup},
    {.request = "POST /api/v1/group", .run = CreateGroup, .permission = "ManageGroups"},
    {.request = "DELETE /api/v1/group/([^/]+)", .run = DeleteGroup},
    {.request = "PUT /api/v1/group/([^/]+)/attrs", .run = UpdateGroupAttributes},
    {.request = "PUT /api/v1/group/([^/]+)/permissions", .run = UpdateGroupPermissions},
    {.request = "PATCH /api/v1/group/([^/]+)/membership", .run = AddGroupMembers},
    {.request = "DELETE /api/v1/group/([^/]+)/person/([^/]+)", .run = RemoveGroupMember},
    {.request = "PATCH /api/v1/vault/([^/]+)/vaultaccess",
     .run = AddVaultAccess,
     .vault = kACLManage},
    {.request = "DELETE /api/v1/vault/([^/]+)/person/([^/]+)",
     .run = RemoveVaultAccess,
     .vault = kACLManage},

    // Provisioning people; the invited person accepts without a session.
    {.request = "POST /api/v1/provision/user",
     .run = ProvisionUser,
     .permission = "ProvisionPeople"},
    {.request = "PUT /api/v1/provision/user/([^/]+)/start",
     .run = StartTransfer,
     .permission = "ProvisionPeople"},
    {.request = "POST /api/v1/provision/user/accept",
     .run = AcceptTransfer,
     .need = Need::kNothing},
    {.request = "GET /api/v1/provision/user/([^/]+)/keys",
     .run = TransferableKeys,
     .permission = "ProvisionPeople"},
    {.request = "GET /api/v1/provision/user/([^/]+)/personalvault",
     .run = TransferPersonalVault,
     .permission = "ProvisionPeople"},
    {.request = "PUT /api/v1/provision/user/([^/]+)/complete",
     .run = CompleteTransfer,
     .permission = "ProvisionPeople"},

    // People and the activity log.
    {.request = "GET /api/v1/users", .run = ListUsers},
    {.request = "GET /api/v1/user/([^/]+)", .run = GetUser},
    {.request = "PUT /api/v1/people/suspend/([^/]+)",
     .run = SuspendUser,
     .permission = "SuspendPerson"},
    {.request = "PUT /api/v1/people/reactivate/([^/]+)",
     .run = ReactivateUser,
     .permission = "SuspendPerson"},
    {.request = "DELETE /api/v1/people/([^/]+)", .run = DeleteUser, .permission = "DeletePerson"},
    {.request = "POST /api/v1/person/name",
     .run = ChangePersonName,
     .permission = "ChangePersonName"},
    {.request = "PUT /api/v1/people/enabletravel",
     .run = EnableTravel,
     .permission = "ChangePersonName"},
    {.request = "PUT /api/v1/people/disabletravel",
     .run = DisableTravel,
     .permission = "ChangePersonName"},
    {.request = R"(GET /api/v1/auditevents/(\d+)/([^/]+))", .run = AuditEvents},

    // The update service.
    {.request = "GET /check/1/0/CLI/en/([^/]*)/([^/]*)",
     .run = UpdateCheck,
     .need = Need::kNothing},

    // Test controls.
    {.request = "GET /__admin/health", .run = AdminHealth, .need = Need::kAdmin},
    {.request = "POST /__admin/mfa", .run = AdminMFA, .need = Need::kAdmin},
    {.request = "GET /__admin/totp", .run = AdminTOTP, .need = Need::kAdmin},
    {.request = "POST /__admin/lockout", .run = AdminLockout, .need = Need::kAdmin},
    {.request = "POST /__admin/lookup", .run = AdminLookup, .need = Need::kAdmin},
    {.request = "DELETE /__admin/lookup", .run = AdminClearLookup, .need = Need::kAdmin},
    {.request = "POST /__admin/device", .run = AdminDevice, .need = Need::kAdmin},
    {.request = "POST /__admin/inject", .run = AdminInject, .need = Need::kAdmin},
    {.request = "POST /__admin/session", .run = AdminSession, .need = Need::kAdmin},
    {.request = "GET /__admin/sessions", .run = AdminSessions, .need = Need::kAdmin},
    {.request = "GET /__admin/log", .run = AdminLog, .need = Need::kAdmin},
    {.request = "DELETE /__admin/log", .run = AdminClearLog, .need = Need::kAdmin},
    {.request = "GET /__admin/traffic", .run = AdminTraffic, .need = Need::kAdmin},
    {.request = "PUT /__admin/update", .run = AdminUpdate, .need = Need::kAdmin},
    {.request = "POST /__admin/file", .run = AdminFile, .need = Need::kAdmin},
    {.request = "POST /__admin/items", .run = AdminSeedItems, .need = Need::kAdmin},
    {.request = "GET /__admin/vaults", .run = AdminVaults, .need = Need::kAdmin},
    {.request = "POST /__admin/acl", .run = AdminAcl, .need = Need::kAdmin},
    {.request = "POST /__admin/pubkey", .run = AdminPubKey, .need = Need::kAdmin},
    {.request = "GET /__admin/invitation", .run = AdminInvitation, .need = Need::kAdmin},
    {.request = "POST /__admin/provisioning", .run = AdminProvisioning, .need = Need::kAdmin},
};

}  // namespace lmr::devserver
