// Test controls under /__admin/, answered on loopback only. Bodies are read into records of
// their own; answers are plain JSON.
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include "base64/base64.h"
#include "crypto/random.h"
#include "handlers.h"
#include "json/json.h"
#include "json/value.h"
#include "records.h"
#include "seal.h"
#include "seed.h"
#include "server/errors/errors.h"
#include "server/model/vaultaccess.h"
#include "server/model/vaultitem.h"
#include "totp.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// The bodies of the test controls, each read into its own record.

struct MFABody {
  // AdminMFA copies both optional parts over the person's record, so leaving one out removes that
  // factor. Sending only totp, for example, drops a Duo script set earlier.
  std::string email;
  std::optional<Totp> totp;
  std::optional<DuoScript> duo;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &MFABody::email), json::Field("totp", &MFABody::totp),
                        json::Field("duo", &MFABody::duo));
  }
};

// The state is free text here; AdminDevice accepts only active, deleted and absent.
struct DeviceBody {
  std::string email, uuid, state;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &DeviceBody::email),
                        json::Field("uuid", &DeviceBody::uuid),
                        json::Field("state", &DeviceBody::state));
  }
};

// A piece of text with a repeat count, used for both the parts and the padding of an injected
// answer. The count is handed on as given.
struct PartBody {
  std::string text;
  std::int64_t times = 1;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("text", &PartBody::text),
                        json::Field("times", &PartBody::times));
  }
};

// One scripted answer for requests picked by method and path prefix. Optional members matter
// because AdminInject decides from their presence, not their value, whether the real answer is
// kept or replaced.
struct InjectBody {
  std::string method, path;
  // A value below 1 does not add an injection but clears all that are waiting.
  std::int64_t times = 1;
  std::int64_t delay_ms = 0;
  // Absent and present differ: a wait alone only delays the real answer.
  std::optional<std::int64_t> status;
  std::optional<json::Value> body;  // text is sent as is, any other value written out
  // Used only when no body is given: code and message then form the body in the service's own
  // error format. A missing code becomes 0.
  std::optional<std::int64_t> error_code;
  std::string error_message;
  std::map<std::string, std::string> headers;
  std::optional<std::vector<PartBody>> parts;
  std::vector<PartBody> padding;
  // For cut, empty means none, and otherwise it must be length or chunked. For seal, only the
  // value foreign has an effect.
  std::string cut, seal;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("method", &InjectBody::method), json::Field("path", &InjectBody::path),
        json::Field("times", &InjectBody::times), json::Field("delayMs", &InjectBody::delay_ms),
        json::Field("status", &InjectBody::status), json::Field("body", &InjectBody::body),
        json::Field("errorCode", &InjectBody::error_code),
        json::Field("errorMessage", &InjectBody::error_message),
        json::Field("headers", &InjectBody::headers), json::Field("parts", &InjectBody::parts),
        json::Field("padding", &InjectBody::padding), json::Field("cut", &InjectBody::cut),
        json::Field("seal", &InjectBody::seal));
  }
};

// A session id takes precedence; the e-mail address is looked at only when the id is empty.
struct SessionBody {
  std::string session_id, email;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("sessionID", &SessionBody::session_id),
                        json::Field("email", &SessionBody::email));
  }
};

// Without a body the status is ignored, since AdminUpdate then deletes the stored answer.
struct UpdateBody {
  std::int64_t status = 200;
  std::optional<json::Value> body;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("status", &UpdateBody::status),
                        json::Field("body", &UpdateBody::body));
  }
};

struct FileBody {
  std::string file_id, damage;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("fileId", &FileBody::file_id),
                        json::Field("damage", &FileBody::damage));
  }
};

// An empty e or n means that this number of the key stays as it is.
struct PubKeyBody {
  std::string uuid, e, n;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &PubKeyBody::uuid), json::Field("e", &PubKeyBody::e),
                        json::Field("n", &PubKeyBody::n));
  }
};

// With only an e-mail address given, this asks for one vault and no items.
struct SeedItemsBody {
  std::string email;
  std::int64_t vaults = 1;
  std::int64_t items = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &SeedItemsBody::email),
                        json::Field("vaults", &SeedItemsBody::vaults),
                        json::Field("items", &SeedItemsBody::items));
  }
};

// A vault as the store holds it, with its item headers; the sealed overviews and details are
// of no use to a test and left out.
struct HeldVault {
  std::string uuid, type;
  std::int64_t content_version = 0;
  std::vector<model::VaultItem> items;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &HeldVault::uuid),
                        json::Field("type", &HeldVault::type),
                        json::Field("contentVersion", &HeldVault::content_version),
                        json::Field("items", &HeldVault::items));
  }
};

struct AclBody {
  std::string vault_uuid, accessor_uuid;
  // Optional, so that an explicit 0 can be told from a request that forgot the field.
  std::optional<std::uint64_t> acl;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("vaultUuid", &AclBody::vault_uuid),
                        json::Field("accessorUuid", &AclBody::accessor_uuid),
                        json::Field("acl", &AclBody::acl));
  }
};

// A body given as a JSON text is taken as is; any other value is written out.
std::string AsText(const std::optional<json::Value>& v) {
  // Absent and null both become the empty text, so an empty body can be asked for with null as
  // well as with "".
  if (!v || v->is_null()) return "";
  // The string "hi" becomes the two characters hi without quotes, while {"a":1} is written out as
  // JSON. This lets a test send a body that is not JSON at all.
  return v->is_string() ? v->get<std::string>() : v->dump();
}

// Inserts the setting or overwrites the one of that name, so there is at most one row for each
// name. The conflict clause needs a unique constraint on the name column.
Status SetSetting(Store& store, const char* name, const std::string& value) {
  return store.Run(
      "INSERT INTO settings (name, value) VALUES (?1, ?2) "
      "ON CONFLICT (name) DO UPDATE SET value = ?2",
      {std::string(name), value});
}

// Adds ok to the given members, so the value passed in must be an object; called without one, the
// answer is {"ok":true}.
Answer Ok(json::Value v = json::Value::object()) {
  v["ok"] = true;
  return Answer{200, v.dump()};
}

}  // namespace

// Does not touch the store, so it answers as soon as requests are served at all.
Answer AdminHealth(Call&) { return Ok(); }

Answer AdminMFA(Call& c) {
  auto in = ReadBody<MFABody>(c);
  if (!in) return BadRequest(in.error().Message());
  // A trial code for time 0 serves as the validity check: an empty result means that the secret or
  // the digit count cannot be used. It runs before the person is looked up, so bad input gives 400
  // even for an unknown address.
  if (in->totp && TOTPCode(in->totp->secret, 0, static_cast<int>(in->totp->digits)).empty()) {
    return BadRequest("totp.secret must be base32 and digits 1 to 9");
  }
  auto person = PersonByEmail(c.store, in->email);
  if (!person) return Internal(person.error());
  if (!*person) return ErrorAnswer(404, 0, "no user with that e-mail address");
  (*person)->TOTP = in->totp;
  (*person)->Duo = in->duo;
  // A new secret starts with no failures, lock-out or accepted step behind it.
  (*person)->Guard = TotpGuard{};
  if (Status st = SavePerson(c.store, **person); !st) return Internal(st.error());
  return Ok();
}

// The limits are kept as one settings row for the whole service, not for each person, and a later
// call replaces them entirely. Zero seconds are accepted, but zero failures are not.
Answer AdminLockout(Call& c) {
  auto in = ReadBody<TotpLockout>(c);
  if (!in) return BadRequest(in.error().Message());
  if (in->failures < 1 || in->window_seconds < 0 || in->lock_seconds < 0)
    return BadRequest("failures must be 1 or more and the seconds 0 or more");
  if (Status st = SetSetting(c.store, "totp_lockout", json::Marshal(*in)); !st)
    return Internal(st.error());
  return Ok();
}

Answer AdminTOTP(Call& c) {
  auto person = PersonByEmail(c.store, c.Query("email"));
  if (!person) return Internal(person.error());
  // An unknown address and a person without a one-time password get the same 404.
  if (!*person || !(*person)->TOTP)
    return ErrorAnswer(404, 0, "no one-time password for that user");
  const Totp& totp = *(*person)->TOTP;
  // The code is computed for this process's clock at the moment of the call, so a test should use
  // it promptly, before its time step runs out.
  return Ok({{"code", TOTPCode(totp.secret, std::time(nullptr), static_cast<int>(totp.digits))}});
}

Answer AdminLookup(Call& c) {
  auto in = ReadBody<LookupAnswer>(c);
  if (!in) return BadRequest(in.error().Message());
  // There is one scripted answer for each address. The whole record, address included, is stored
  // as JSON, and a second call for the same address replaces it.
  if (Status st = c.store.Run("INSERT INTO lookup_answers (email, body) VALUES (?1, ?2) "
                              "ON CONFLICT (email) DO UPDATE SET body = ?2",
                              {in->email, json::Marshal(*in)});
      !st) {
    return Internal(st.error());
  }
  return Ok();
}

// Removes the scripted answers for all addresses at once; there is no way here to drop a single
// one.
Answer AdminClearLookup(Call& c) {
  if (Status st = c.store.Run("DELETE FROM lookup_answers"); !st) return Internal(st.error());
  return Ok();
}

Answer AdminDevice(Call& c) {
  auto in = ReadBody<DeviceBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto person = PersonByEmail(c.store, in->email);
  if (!person) return Internal(person.error());
  if (!*person) return ErrorAnswer(404, 0, "no user with that e-mail address");
  const SqlArgs args = {(*person)->UUID, in->uuid, in->state};
  Status st;
  // The state absent removes the row, while deleted keeps it with its state changed. The two let a
  // test tell a device the service has never seen from one that was taken away.
  if (in->state == "absent") {
    st = c.store.Run("DELETE FROM devices WHERE user_uuid = ?1 AND uuid = ?2", args);
  } else if (in->state == "active" || in->state == "deleted") {
    // A device nobody registered gets an empty record.
    st = c.store.Run(
        "INSERT INTO devices (user_uuid, uuid, body) VALUES (?1, ?2, json_object('state', ?3)) "
        "ON CONFLICT (user_uuid, uuid) DO UPDATE SET body = json_set(body, '$.state', ?3)",
        args);
  } else {
    // This return leaves before anything has been written; st is examined only after one of the
    // two branches above has run.
    return BadRequest("state must be active, deleted or absent");
  }
  if (!st) return Internal(st.error());
  return Ok();
}

Answer AdminInject(Call& c) {
  auto in = ReadBody<InjectBody>(c);
  if (!in) return BadRequest(in.error().Message());
  Service::Injection inj;
  inj.method = in->method;
  inj.path_prefix = in->path;
  inj.remaining = in->times;
  // An alias into inj: what is set through it below travels along when inj is stored.
  Answer& a = inj.answer;
  a.delay_ms = in->delay_ms;
  // A wait or padding alone changes the real answer; anything else replaces it.
  const bool delay_only = (a.delay_ms > 0 || !in->padding.empty()) && !in->status && !in->body &&
                          !in->error_code && !in->parts;
  // Status 0 stands for keeping the real answer. A delayMs of 200 alone gives 0, the same with
  // status 503 gives 503, and a body naming only method and path gives 500. Headers or a cut alone
  // do not count as a delay, so they also give 500.
  a.status = delay_only ? 0 : static_cast<int>(in->status.value_or(500));
  for (const PartBody& part : in->padding) a.padding.emplace_back(part.text, part.times);
  if (in->body) {
    a.body = AsText(in->body);
  } else {
    a.body = json::Marshal(errors::JSON{in->error_code.value_or(0), in->error_message});
  }
  a.headers.assign(in->headers.begin(), in->headers.end());
  // Parts given as an empty list still count as present for the choice above, although this loop
  // then adds nothing.
  for (const PartBody& part : in->parts.value_or(std::vector<PartBody>())) {
    a.parts.emplace_back(part.text, part.times);
  }
  a.cut = in->cut;
  // Checked before the injection is stored, so a misspelt value is reported to the test at once
  // instead of when a later request is answered.
  if (!a.cut.empty() && a.cut != "length" && a.cut != "chunked") {
    return BadRequest("cut must be length or chunked");
  }
  if (in->seal == "foreign") {
    // Well formed, but sealed under a key and key id that no session has.
    auto key = crypto::RandomBytes(32);
    if (!key) return Internal(key.error());
    // Sealing has to come after the body is settled, because it encrypts the finished text and
    // puts the envelope in its place. Both the key and the id are fresh for each injection and are
    // not kept.
    auto sealed = Seal(*key, NewId(), a.body);
    if (!sealed) return Internal(sealed.error());
    a.body = std::move(*sealed);
  }
  // The clearing case comes last, so the other fields are still checked: times 0 with an unknown
  // cut is refused and clears nothing.
  if (inj.remaining < 1) {
    c.service.injections.clear();
    return Ok();
  }
  // The alias a refers into inj, so it must not be used after this move.
  c.service.injections.push_back(std::move(inj));
  return Ok();
}

Answer AdminSession(Call& c) {
  auto in = ReadBody<SessionBody>(c);
  if (!in) return BadRequest(in.error().Message());
  // Sessions are marked as ended, not deleted, so AdminSessions still lists them. With an address,
  // each session of that person is marked; the conditions do not look at the state, so sessions
  // already ended are written again.
  auto ended = in->session_id.empty()
                   ? c.store.Exec(
                         "UPDATE sessions SET body = json_set(body, '$.state', 'ended') "
                         "WHERE user_uuid IN (SELECT uuid FROM users WHERE email = ?)",
                         {in->email})
                   : c.store.Exec(
                         "UPDATE sessions SET body = json_set(body, '$.state', 'ended') "
                         "WHERE id = ?",
                         {in->session_id});
  if (!ended) return Internal(ended.error());
  return Ok({{"ended", *ended}});
}

// Lists sessions in any state, in row order. An unknown address gives an empty array, not a 404.
Answer AdminSessions(Call& c) {
  auto sessions = Records<Session>(
      c.store,
      "SELECT body FROM sessions WHERE user_uuid IN (SELECT uuid FROM users WHERE email = ?) "
      "ORDER BY rowid",
      {c.Query("email")});
  if (!sessions) return Internal(sessions.error());
  json::Value list = json::Value::array();
  for (const Session& s : *sessions) {
    list.push_back({{"sessionID", s.id},
                    {"state", s.state},
                    {"device", s.device_uuid},
                    {"createdAt", s.created_at}});
  }
  // Built directly because Ok writes a named member, which an array cannot take.
  return Answer{200, list.dump()};
}

Answer AdminLog(Call& c) {
  // Starts at 0 for a missing parameter and becomes empty only when the given text is not a
  // number, so the check below catches just that case.
  std::optional<std::int64_t> since = 0;
  if (c.HasQuery("since")) since = DecimalNumber(c.Query("since"));
  if (!since) return BadRequest("since must be a number");
  // The bound is exclusive: a test passes the last id it has seen and gets only newer entries.
  // With rows 1 to 5, since=3 returns 4 and 5.
  auto rows = c.store.Query("SELECT id, body FROM request_log WHERE id > ? ORDER BY id", {*since});
  if (!rows) return Internal(rows.error());
  std::vector<LogEntry> log;
  for (const Row& r : *rows) {
    auto entry = json::Unmarshal<LogEntry>(r[1]);
    if (!entry) return Internal(entry.error());
    // The id column decides, whatever id the stored JSON holds, so that the value returned here
    // can be used as the next since.
    entry->id = DecimalNumber(r[0]).value_or(0);
    log.push_back(std::move(*entry));
  }
  return Answer{200, json::Marshal(log)};
}

Answer AdminClearLog(Call& c) {
  if (Status st = c.store.Run("DELETE FROM request_log"); !st) return Internal(st.error());
  // The lock covers the traffic counters alone and is taken after the delete, so other threads do
  // not wait on the database for it.
  std::lock_guard lock(c.service.traffic_mu);
  c.service.traffic.connections.clear();
  // The peak restarts from the requests now in flight, not from 0; otherwise it could stand below
  // the number already running. This request may itself be among them.
  c.service.traffic.peak_in_flight = c.service.traffic.in_flight;
  return Ok();
}

Answer AdminTraffic(Call& c) {
  // Held until the answer is built, so that both numbers belong to the same moment.
  std::lock_guard lock(c.service.traffic_mu);
  return Ok({{"connections", c.service.traffic.connections.size()},
             {"peakInFlight", c.service.traffic.peak_in_flight}});
}

Answer AdminUpdate(Call& c) {
  auto in = ReadBody<UpdateBody>(c);
  if (!in) return BadRequest(in.error().Message());
  // Setting an answer stores it under the name UpdateCheck reads; sending no body deletes it, and
  // UpdateCheck goes back to its built-in answer. Deleting when none is set does no harm.
  Status st = in->body ? SetSetting(c.store, "update_answer",
                                    json::Marshal(UpdateAnswer{in->status, AsText(in->body)}))
                       : c.store.Run("DELETE FROM settings WHERE name = 'update_answer'");
  if (!st) return Internal(st.error());
  return Ok();
}

Answer AdminFile(Call& c) {
  auto in = ReadBody<FileBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto data = c.store.QueryText("SELECT data FROM files WHERE id = ?", {in->file_id});
  if (!data) return Internal(data.error());
  if (!*data) return ErrorAnswer(404, 0, "no file with that id");
  // File contents are kept as unpadded base64url text, so the damage is done to the decoded bytes
  // and they are encoded again afterwards. Changing the text itself could make it undecodable
  // instead of merely wrong.
  auto bytes = base64::RawURLDecodeStrict(**data);
  if (!bytes) return Internal(bytes.error());
  if (in->damage == "flip") {
    // One bit in the middle: the size stays, the hash and the tag no longer match.
    if (bytes->empty()) return BadRequest("an empty file has no byte to flip");
    (*bytes)[bytes->size() / 2] ^= 0x01;
  } else if (in->damage == "truncate") {
    // The length is halved and rounded down: 5 bytes become 2, and 1 byte becomes none.
    bytes->resize(bytes->size() / 2);
  } else {
    return BadRequest("damage must be flip or truncate");
  }
  // The recorded size is updated along with the data, so a truncated file agrees with its stated
  // length and a test gets past a plain size comparison. Other members of the record stay as they
  // were.
  if (Status st = c.store.Run(
          "UPDATE files SET data = ?, body = json_set(body, '$.size', ?) WHERE id = ?",
          {base64::RawURLEncode(*bytes), static_cast<std::int64_t>(bytes->size()), in->file_id});
      !st) {
    return Internal(st.error());
  }
  return Ok({{"size", bytes->size()}});
}

Answer AdminPubKey(Call& c) {
  auto in = ReadBody<PubKeyBody>(c);
  if (!in || in->uuid.empty()) return BadRequest("the body must hold uuid, e and n");
  // As a compromised service would: the numbers of the key it hands out, one left out stays.
  auto change = [&](jwk::PubKeyMsg& key) {
    // Only the numbers change; the other members of the key are left alone.
    if (!in->e.empty()) key.E = in->e;
    if (!in->n.empty()) key.N = in->n;
  };
  // A person is tried first and a group only when there is none, so one control serves both kinds
  // of uuid.
  auto person = FindPerson(c.store, in->uuid);
  if (!person) return Internal(person.error());
  if (*person) {
    change((*person)->PubKey);
    if (Status st = SavePerson(c.store, **person); !st) return Internal(st.error());
    return Ok();
  }
  auto group =
      FirstRecord<model::Group>(c.store, "SELECT body FROM groups_ WHERE uuid = ?", {in->uuid});
  if (!group) return Internal(group.error());
  // A person's key is a plain member, but a group's is optional, so a group without one must be
  // turned away before the dereference below.
  if (!*group || !(*group)->PubKey) {
    return ErrorAnswer(404, 0, "no person or group with a public key of that uuid");
  }
  change(*(*group)->PubKey);
  if (Status st = c.store.Run("UPDATE groups_ SET body = ? WHERE uuid = ?",
                              {json::Marshal(**group), in->uuid});
      !st) {
    return Internal(st.error());
  }
  return Ok();
}

Answer AdminSeedItems(Call& c) {
  auto in = ReadBody<SeedItemsBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto seeded = SeedItems(c.store, in->email, in->vaults, in->items);
  // Each failure of the seeding, whatever its cause, is reported as a bad request with its
  // message.
  if (!seeded) return BadRequest(seeded.error().Message());
  return Ok({{"vaults", seeded->vaults}, {"items", seeded->items}});
}

Answer AdminVaults(Call& c) {
  auto person = PersonByEmail(c.store, c.Query("email"));
  if (!person) return Internal(person.error());
  if (!*person) return ErrorAnswer(404, 0, "no user with that e-mail address");
  // Goes by what the person can reach, so a vault nobody gave them access to does not appear.
  auto vaults = ReachableVaults(c.store, (*person)->UUID);
  if (!vaults) return Internal(vaults.error());
  std::vector<HeldVault> out;
  for (const std::string& uuid : *vaults) {
    auto v = FindVault(c.store, uuid);
    if (!v) return Internal(v.error());
    if (!*v) continue;
    auto items = Records<model::VaultItem>(
        c.store, "SELECT body FROM items WHERE vault_uuid = ? ORDER BY rowid", {uuid});
    if (!items) return Internal(items.error());
    // The reference stays valid for the loop below because out does not grow again until the next
    // vault.
    HeldVault& stored = out.emplace_back(HeldVault{uuid, (*v)->Type, (*v)->ContentVersion, {}});
    for (model::VaultItem& item : *items) {
      item.EncOverview.reset();
      item.EncDetails.reset();
      stored.items.push_back(std::move(item));
    }
  }
  return Answer{200, json::Marshal(out)};
}

Answer AdminAcl(Call& c) {
  auto in = ReadBody<AclBody>(c);
  // Only a missing acl is caught here; wrong or empty uuids simply match no record and end in the
  // 404 below.
  if (!in || !in->acl) return BadRequest("the body must hold vaultUuid, accessorUuid and acl");
  auto access = FirstRecord<model::VaultAccess>(
      c.store, "SELECT body FROM vault_access WHERE vault_uuid = ? AND accessor_uuid = ?",
      {in->vault_uuid, in->accessor_uuid});
  if (!access) return Internal(access.error());
  if (!*access) return ErrorAnswer(404, 0, "no access record for that vault and accessor");
  (*access)->ACL = *in->acl;
  // The whole record is read, changed in one member and written back, so its other members
  // survive.
  if (Status st = SaveAccess(c.store, **access); !st) return Internal(st.error());
  return Answer{200, "{\"ok\":true}"};
}

}  // namespace lmr::devserver
