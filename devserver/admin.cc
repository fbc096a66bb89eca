// Test controls under /__admin/, answered on loopback only. Bodies are read into records of
// their own; answers are plain JSON.
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include "base64/base64.h"
#include "controls.h"
#include "crypto/random.h"
#include "db/devices.h"
#include "db/files.h"
#include "db/groups.h"
#include "db/lookup_answers.h"
#include "db/request_log.h"
#include "db/sessions.h"
#include "db/settings.h"
#include "db/totp_guard.h"
#include "db/users.h"
#include "handlers.h"
#include "json/json.h"
#include "json/value.h"
#include "seal.h"
#include "seed.h"
#include "server/errors/errors.h"
#include "totp.h"
#include "uuid/uuid.h"

namespace lmr::devserver {
namespace {

// The bodies of the test controls, each read into its own record.

struct TotpBody {
  std::string secret;
  std::int64_t digits = 6;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("secret", &TotpBody::secret),
                        json::Field("digits", &TotpBody::digits));
  }
};

struct MFABody {
  std::string email;
  std::optional<TotpBody> totp;
  std::optional<DuoScript> duo;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &MFABody::email), json::Field("totp", &MFABody::totp),
                        json::Field("duo", &MFABody::duo));
  }
};

struct LookupBody {
  std::string email, new_email, new_host, new_domain, status;
  std::int64_t times = 1;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("email", &LookupBody::email), json::Field("newEmail", &LookupBody::new_email),
        json::Field("newHost", &LookupBody::new_host),
        json::Field("newDomain", &LookupBody::new_domain),
        json::Field("status", &LookupBody::status), json::Field("times", &LookupBody::times));
  }
};

struct DeviceBody {
  std::string email, uuid, state;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &DeviceBody::email),
                        json::Field("uuid", &DeviceBody::uuid),
                        json::Field("state", &DeviceBody::state));
  }
};

struct PartBody {
  std::string text;
  std::int64_t times = 1;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("text", &PartBody::text),
                        json::Field("times", &PartBody::times));
  }
};

struct InjectBody {
  std::string method, path;
  std::int64_t times = 1;
  std::int64_t delay_ms = 0;
  // Absent and present differ: a wait alone only delays the real answer.
  std::optional<std::int64_t> status;
  std::optional<json::Value> body;  // text is sent as is, any other value written out
  std::optional<std::int64_t> error_code;
  std::string error_message;
  std::map<std::string, std::string> headers;
  std::optional<std::vector<PartBody>> parts;
  std::vector<PartBody> padding;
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

struct SessionBody {
  std::string session_id, email;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("sessionID", &SessionBody::session_id),
                        json::Field("email", &SessionBody::email));
  }
};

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

struct PubKeyBody {
  std::string uuid, e, n;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &PubKeyBody::uuid), json::Field("e", &PubKeyBody::e),
                        json::Field("n", &PubKeyBody::n));
  }
};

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

// A body given as a JSON text is taken as is; any other value is written out.
std::string AsText(const std::optional<json::Value>& v) {
  if (!v || v->is_null()) return "";
  return v->is_string() ? v->get<std::string>() : v->dump();
}

Answer Ok(json::Value v = json::Value::object()) {
  v["ok"] = true;
  return Answer{200, v.dump()};
}

}  // namespace

Answer AdminHealth(Call&) { return Ok(); }

Answer AdminMFA(Call& c) {
  auto in = ReadBody<MFABody>(c);
  if (!in) return BadRequest(in.error().Message());
  std::optional<std::string> secret;
  std::int64_t digits = 6;
  std::optional<std::string> duo;
  if (in->totp) {
    secret = in->totp->secret;
    digits = in->totp->digits;
    if (TOTPCode(*secret, 0, static_cast<int>(digits)).empty()) {
      return BadRequest("totp.secret must be base32 and digits 1 to 9");
    }
  }
  if (in->duo) duo = json::Marshal(*in->duo);
  auto changed = db::SetSecondFactors(c.store, in->email, secret, digits, duo);
  if (!changed) return Internal(changed.error());
  if (*changed == 0) return ErrorAnswer(404, 0, "no user with that e-mail address");
  // A new secret starts with no failures, lock-out or accepted step behind it.
  auto user = db::UserByEmail(c.store, in->email);
  if (!user) return Internal(user.error());
  if (*user) {
    if (Status st = db::ClearTotpGuard(c.store, (*user)->uuid); !st) return Internal(st.error());
  }
  return Ok();
}

Answer AdminLockout(Call& c) {
  auto in = ReadBody<TotpLockout>(c);
  if (!in) return BadRequest(in.error().Message());
  if (in->failures < 1 || in->window_seconds < 0 || in->lock_seconds < 0)
    return BadRequest("failures must be 1 or more and the seconds 0 or more");
  if (Status st = db::SetSetting(c.store, "totp_lockout", json::Marshal(*in)); !st)
    return Internal(st.error());
  return Ok();
}

Answer AdminTOTP(Call& c) {
  auto user = db::UserByEmail(c.store, c.Query("email"));
  if (!user) return Internal(user.error());
  if (!*user || !(*user)->totp_secret) {
    return ErrorAnswer(404, 0, "no one-time password for that user");
  }
  return Ok({{"code", TOTPCode(*(*user)->totp_secret, std::time(nullptr),
                               static_cast<int>((*user)->totp_digits))}});
}

Answer AdminLookup(Call& c) {
  auto in = ReadBody<LookupBody>(c);
  if (!in) return BadRequest(in.error().Message());
  if (Status st = db::SaveLookupAnswer(
          c.store, {in->email, in->new_email, in->new_host, in->new_domain, in->status, in->times});
      !st) {
    return Internal(st.error());
  }
  return Ok();
}

Answer AdminClearLookup(Call& c) {
  if (Status st = db::ClearLookupAnswers(c.store); !st) return Internal(st.error());
  return Ok();
}

Answer AdminDevice(Call& c) {
  auto in = ReadBody<DeviceBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto user = db::UserByEmail(c.store, in->email);
  if (!user) return Internal(user.error());
  if (!*user) return ErrorAnswer(404, 0, "no user with that e-mail address");
  const std::string& device = in->uuid;
  const std::string& state = in->state;
  Status st;
  if (state == "absent") {
    st = db::DeleteDevice(c.store, (*user)->uuid, device);
  } else if (state == "active" || state == "deleted") {
    st = db::SetDeviceState(c.store, (*user)->uuid, device, state);
  } else {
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
  Answer& a = inj.answer;
  a.delay_ms = in->delay_ms;
  // A wait or padding alone changes the real answer; anything else replaces it.
  const bool delay_only = (a.delay_ms > 0 || !in->padding.empty()) && !in->status && !in->body &&
                          !in->error_code && !in->parts;
  a.status = delay_only ? 0 : static_cast<int>(in->status.value_or(500));
  for (const PartBody& part : in->padding) a.padding.emplace_back(part.text, part.times);
  if (in->body) {
    a.body = AsText(in->body);
  } else {
    a.body = json::Marshal(errors::JSON{in->error_code.value_or(0), in->error_message});
  }
  a.headers.assign(in->headers.begin(), in->headers.end());
  for (const PartBody& part : in->parts.value_or(std::vector<PartBody>())) {
    a.parts.emplace_back(part.text, part.times);
  }
  a.cut = in->cut;
  if (!a.cut.empty() && a.cut != "length" && a.cut != "chunked") {
    return BadRequest("cut must be length or chunked");
  }
  if (in->seal == "foreign") {
    // Well formed, but sealed under a key and key id that no session has.
    auto key = crypto::RandomBytes(32);
    if (!key) return Internal(key.error());
    auto sealed = Seal(*key, NewId(), a.body);
    if (!sealed) return Internal(sealed.error());
    a.body = std::move(*sealed);
  }
  if (inj.remaining < 1) {
    c.service.injections.clear();
    return Ok();
  }
  c.service.injections.push_back(std::move(inj));
  return Ok();
}

Answer AdminSession(Call& c) {
  auto in = ReadBody<SessionBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto ended = in->session_id.empty() ? db::EndSessionsOfEmail(c.store, in->email)
                                      : db::EndSession(c.store, in->session_id);
  if (!ended) return Internal(ended.error());
  return Ok({{"ended", *ended}});
}

Answer AdminSessions(Call& c) {
  auto rows = db::SessionsOfEmail(c.store, c.Query("email"));
  if (!rows) return Internal(rows.error());
  json::Value list = json::Value::array();
  for (const db::SessionRow& r : *rows) {
    list.push_back({{"sessionID", r.id},
                    {"state", r.state},
                    {"device", r.device_uuid},
                    {"createdAt", r.created_at}});
  }
  return Answer{200, list.dump()};
}

Answer AdminLog(Call& c) {
  std::optional<std::int64_t> since = 0;
  if (c.HasQuery("since")) since = DecimalNumber(c.Query("since"));
  if (!since) return BadRequest("since must be a number");
  auto rows = db::RequestsSince(c.store, *since);
  if (!rows) return Internal(rows.error());
  json::Value list = json::Value::array();
  for (const db::RequestLogRow& r : *rows) {
    list.push_back({{"id", r.id},
                    {"at", r.at},
                    {"method", r.method},
                    {"path", r.path},
                    {"sessionID", r.session_id},
                    {"client", r.client},
                    {"userAgent", r.user_agent},
                    {"mac", r.mac},
                    {"status", r.status},
                    {"bytes", r.bytes}});
  }
  return Answer{200, list.dump()};
}

Answer AdminClearLog(Call& c) {
  if (Status st = db::ClearRequestLog(c.store); !st) return Internal(st.error());
  std::lock_guard lock(c.service.traffic_mu);
  c.service.traffic.connections.clear();
  c.service.traffic.peak_in_flight = c.service.traffic.in_flight;
  return Ok();
}

Answer AdminTraffic(Call& c) {
  std::lock_guard lock(c.service.traffic_mu);
  return Ok({{"connections", c.service.traffic.connections.size()},
             {"peakInFlight", c.service.traffic.peak_in_flight}});
}

Answer AdminUpdate(Call& c) {
  auto in = ReadBody<UpdateBody>(c);
  if (!in) return BadRequest(in.error().Message());
  Status st;
  if (!in->body) {
    st = db::DeleteSetting(c.store, "update_answer");
  } else {
    st = db::SetSetting(c.store, "update_answer",
                        json::Marshal(UpdateAnswer{in->status, AsText(in->body)}));
  }
  if (!st) return Internal(st.error());
  return Ok();
}

Answer AdminFile(Call& c) {
  auto in = ReadBody<FileBody>(c);
  if (!in) return BadRequest(in.error().Message());
  const std::string& id = in->file_id;
  const std::string& damage = in->damage;
  auto file = db::FindFile(c.store, id);
  if (!file) return Internal(file.error());
  if (!*file) return ErrorAnswer(404, 0, "no file with that id");
  auto bytes = base64::RawURLDecodeStrict((*file)->data);
  if (!bytes) return Internal(bytes.error());
  if (damage == "flip") {
    // One bit in the middle: the size stays, the hash and the tag no longer match.
    if (bytes->empty()) return BadRequest("an empty file has no byte to flip");
    (*bytes)[bytes->size() / 2] ^= 0x01;
  } else if (damage == "truncate") {
    bytes->resize(bytes->size() / 2);
  } else {
    return BadRequest("damage must be flip or truncate");
  }
  if (Status st = db::SetFileData(c.store, id, base64::RawURLEncode(*bytes),
                                  static_cast<std::int64_t>(bytes->size()));
      !st) {
    return Internal(st.error());
  }
  return Ok({{"size", bytes->size()}});
}

Answer AdminPubKey(Call& c) {
  auto in = ReadBody<PubKeyBody>(c);
  if (!in || in->uuid.empty()) return BadRequest("the body must hold uuid, e and n");
  auto person = db::SetUserPubKeyNumbers(c.store, in->uuid, in->e, in->n);
  if (!person) return Internal(person.error());
  if (*person) return Ok();
  auto group = db::SetGroupPubKeyNumbers(c.store, in->uuid, in->e, in->n);
  if (!group) return Internal(group.error());
  if (!*group) return ErrorAnswer(404, 0, "no person or group with a public key of that uuid");
  return Ok();
}

Answer AdminSeedItems(Call& c) {
  auto in = ReadBody<SeedItemsBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto seeded = SeedItems(c.store, in->email, in->vaults, in->items);
  if (!seeded) return BadRequest(seeded.error().Message());
  return Ok({{"vaults", seeded->vaults}, {"items", seeded->items}});
}

}  // namespace lmr::devserver
