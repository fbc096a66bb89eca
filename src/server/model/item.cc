#include "server/model/item.h"

#include "json/codec.h"
#include "text/unicode.h"

namespace lmr::model {

bool LmrField::IsTOTP() const { return text::ToUpper(N).starts_with("TOTP_"); }

std::string_view CustomItem::GetTOTP() const {
  for (const auto& section : Sections) {
    for (const auto& field : section.Fields) {
      if (field.IsTOTP()) return field.V.view();
    }
  }
  return "";
}

void AddSection(LmrItem& item, LmrSection section) {
  std::visit([&](auto& body) { body.AddSection(std::move(section)); }, item);
}

const CustomItem& CustomPart(const LmrItem& item) {
  // The explicit return type gives all shapes one result type and avoids a copy. The reference is
  // valid only while the item lives and keeps its shape.
  return std::visit([](const auto& body) -> const CustomItem& { return body; }, item);
}

std::string Marshal(const LmrItem& item) {
  // Each body is written by its own type; going through CustomPart would lose the login and
  // password fields.
  return std::visit([](const auto& body) { return json::Marshal(body); }, item);
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::LmrField);
LMR_JSON_CODEC_DEFINE(lmr::model::LmrSection);
LMR_JSON_CODEC_DEFINE(lmr::model::CustomItem);
LMR_JSON_CODEC_DEFINE(lmr::model::PasswordHistoryEntry);
LMR_JSON_CODEC_DEFINE(lmr::model::LoginField);
LMR_JSON_CODEC_DEFINE(lmr::model::LoginItem);
LMR_JSON_CODEC_DEFINE(lmr::model::PasswordItem);
LMR_JSON_CODEC_DEFINE(lmr::model::DocumentAttributes);
LMR_JSON_CODEC_DEFINE(lmr::model::DocumentItem);
