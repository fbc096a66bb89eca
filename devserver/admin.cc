// Test controls under /__admin/, answered on loopback only. Bodies and answers are plain JSON.
#include <ctime>

#include "base64/base64.h"
#include "crypto/random.h"
#include "db/devices.h"
#include "db/files.h"
#include "db/lookup_answers.h"
#include "db/request_log.h"
#include "db/sessions.h"
#include "db/settings.h"
#include "db/users.h"
#include "duoscript.h"
#include "json/json.h"
#include "seal.h"
#include "seed.h"
#include "server/errors/errors.h"
#include "service.h"
#include "totp.h"
#include "uuid/uuid.h"

namespace lmr::devserver {
namespace {

Result<json::Value> Body(const Call& c) {
  auto v = json::Parse(std::string_view(c.body.data(), c.body.size()));
  if (!v) return Fail(v.error());
  if (!v->is_object()) return Fail("the body must be a JSON object");
  return v;
}

std::string Text(const json::Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t Number(const json::Value& v, const char* key, std::int64_t fallback) {
  auto it = v.find(key);
  return it != v.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// A body given as text is taken as is; any other JSON value is written out.
std::string BodyText(const json::Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

Answer Ok(json::Value v = json::Value::object()) {
  v["ok"] = true;
  return Answer{200, v.dump()};
}

}  // namespace

Answer Service::AdminHealth(Call&) { return Ok(); }

Answer Service::AdminMFA(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  const std::string email = Text(*in, "email");
  std::optional<std::string> secret;
  std::int64_t digits = 6;
  std::optional<std::string> duo;
  if (auto t = in->find("totp"); t != in->end() && t->is_object()) {
    secret = Text(*t, "secret");
    digits = Number(*t, "digits", 6);
    if (TOTPCode(*secret, 0, static_cast<int>(digits)).empty()) {
      return BadRequest("totp.secret must be base32 and digits 1 to 9");
    }
  }
  if (auto d = in->find("duo"); d != in->end() && d->is_object()) {
    auto script = json::Unmarshal<DuoScript>(d->dump());
    if (!script) return BadRequest(script.error().Message());
    duo = json::Marshal(*script);
  }
  auto changed = db::SetSecondFactors(store_, email, secret, digits, duo);
  if (!changed) return Internal(changed.error());
  if (*changed == 0) return ErrorAnswer(404, 0, "no user with that e-mail address");
  return Ok();
}

Answer Service::AdminTOTP(Call& c) {
  auto user = db::UserByEmail(store_, c.req.get_param_value("email"));
  if (!user) return Internal(user.error());
  if (!*user || !(*user)->totp_secret) {
    return ErrorAnswer(404, 0, "no one-time password for that user");
  }
  return Ok({{"code", TOTPCode(*(*user)->totp_secret, std::time(nullptr),
                               static_cast<int>((*user)->totp_digits))}});
}

Answer Service::AdminLookup(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  if (Status st = db::SaveLookupAnswer(
          store_, {Text(*in, "email"), Text(*in, "newEmail"), Text(*in, "newHost"),
                   Text(*in, "newDomain"), Text(*in, "status"), Number(*in, "times", 1)});
      !st) {
    return Internal(st.error());
  }
  return Ok();
}

Answer Service::AdminClearLookup(Call&) {
  if (Status st = db::ClearLookupAnswers(store_); !st) return Internal(st.error());
  return Ok();
}

Answer Service::AdminDevice(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  auto user = db::UserByEmail(store_, Text(*in, "email"));
  if (!user) return Internal(user.error());
  if (!*user) return ErrorAnswer(404, 0, "no user with that e-mail address");
  const std::string device = Text(*in, "uuid");
  const std::string state = Text(*in, "state");
  Status st;
  if (state == "absent") {
    st = db::DeleteDevice(store_, (*user)->uuid, device);
  } else if (state == "active" || state == "deleted") {
    st = db::SetDeviceState(store_, (*user)->uuid, device, state);
  } else {
    return BadRequest("state must be active, deleted or absent");
  }
  if (!st) return Internal(st.error());
  return Ok();
}

Answer Service::AdminInject(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  Injection inj;
  inj.method = Text(*in, "method");
  inj.path_prefix = Text(*in, "path");
  inj.remaining = Number(*in, "times", 1);
  Answer& a = inj.answer;
  a.delay_ms = Number(*in, "delayMs", 0);
  // A wait alone slows the real answer; anything else replaces it.
  const bool delay_only = a.delay_ms > 0 && !in->contains("status") && !in->contains("body") &&
                          !in->contains("errorCode") && !in->contains("parts");
  a.status = delay_only ? 0 : static_cast<int>(Number(*in, "status", 500));
  if (in->contains("body")) {
    a.body = BodyText(*in, "body");
  } else {
    a.body = json::Marshal(errors::JSON{Number(*in, "errorCode", 0), Text(*in, "errorMessage")});
  }
  if (auto h = in->find("headers"); h != in->end() && h->is_object()) {
    for (const auto& [name, value] : h->items()) {
      if (value.is_string()) a.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (auto p = in->find("parts"); p != in->end() && p->is_array()) {
    for (const auto& part : *p) {
      if (part.is_object()) a.parts.emplace_back(Text(part, "text"), Number(part, "times", 1));
    }
  }
  a.cut = Text(*in, "cut");
  if (!a.cut.empty() && a.cut != "length" && a.cut != "chunked") {
    return BadRequest("cut must be length or chunked");
  }
  if (Text(*in, "seal") == "foreign") {
    // Well formed, but sealed under a key and key id that no session has.
    auto key = crypto::RandomBytes(32);
    if (!key) return Internal(key.error());
    auto sealed = Seal(*key, NewId(), a.body);
    if (!sealed) return Internal(sealed.error());
    a.body = std::move(*sealed);
  }
  if (inj.remaining < 1) {
    injections_.clear();
    return Ok();
  }
  injections_.push_back(std::move(inj));
  return Ok();
}

Answer Service::AdminSession(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  const std::string id = Text(*in, "sessionID");
  auto ended = id.empty() ? db::EndSessionsOfEmail(store_, Text(*in, "email"))
                          : db::EndSession(store_, id);
  if (!ended) return Internal(ended.error());
  return Ok({{"ended", *ended}});
}

Answer Service::AdminSessions(Call& c) {
  auto rows = db::SessionsOfEmail(store_, c.req.get_param_value("email"));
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

Answer Service::AdminLog(Call& c) {
  std::int64_t since = 0;
  if (c.req.has_param("since")) {
    try {
      since = std::stoll(c.req.get_param_value("since"));
    } catch (...) {
      return BadRequest("since must be a number");
    }
  }
  auto rows = db::RequestsSince(store_, since);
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

Answer Service::AdminClearLog(Call&) {
  if (Status st = db::ClearRequestLog(store_); !st) return Internal(st.error());
  return Ok();
}

Answer Service::AdminUpdate(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  Status st;
  if (!in->contains("body")) {
    st = db::DeleteSetting(store_, "update_answer");
  } else {
    json::Value setting = {{"status", Number(*in, "status", 200)}, {"body", BodyText(*in, "body")}};
    st = db::SetSetting(store_, "update_answer", setting.dump());
  }
  if (!st) return Internal(st.error());
  return Ok();
}

Answer Service::AdminFile(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  const std::string id = Text(*in, "fileId");
  const std::string damage = Text(*in, "damage");
  auto file = db::FindFile(store_, id);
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
  if (Status st = db::SetFileData(store_, id, base64::RawURLEncode(*bytes),
                                  static_cast<std::int64_t>(bytes->size()));
      !st) {
    return Internal(st.error());
  }
  return Ok({{"size", bytes->size()}});
}

Answer Service::AdminSeedItems(Call& c) {
  auto in = Body(c);
  if (!in) return BadRequest(in.error().Message());
  auto seeded =
      SeedItems(store_, Text(*in, "email"), Number(*in, "vaults", 1), Number(*in, "items", 0));
  if (!seeded) return BadRequest(seeded.error().Message());
  return Ok({{"vaults", seeded->vaults}, {"items", seeded->items}});
}

}  // namespace lmr::devserver
