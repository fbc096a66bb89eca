// Item bodies: the content of an item's details in the three shapes that templates produce
// (custom, login, password), and the details of a document item.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/symmetrickey.h"
#include "json/json.h"

namespace lmr::model {

// Template UUID of document items; the only category known by value.
inline constexpr std::string_view kDocumentTemplateUUID = "006";

struct LmrField {
  std::string K;   // kind: the template field's type
  std::string N;   // name
  SecretString V;  // value: a decrypted secret, such as a one-time-password URL
  std::string T;   // title
  std::map<std::string, std::string> A;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("k", &LmrField::K), json::Field("n", &LmrField::N),
                        json::Field("v", &LmrField::V), json::Field("t", &LmrField::T),
                        json::Field("a", &LmrField::A, json::kOmitEmpty));
  }

  // Whether the field holds a one-time-password secret: its name, upper-cased, starts with
  // "TOTP_".
  bool IsTOTP() const;
};

struct LmrSection {
  std::string Title;
  std::string Name;
  std::vector<LmrField> Fields;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("title", &LmrSection::Title),
                        json::Field("name", &LmrSection::Name),
                        json::Field("fields", &LmrSection::Fields));
  }
};

// Notes and sections: the body of every category without login fields or a password.
struct CustomItem {
  SecretString NotesPlain;  // decrypted, and as secret as the rest
  std::vector<LmrSection> Sections;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("notesPlain", &CustomItem::NotesPlain),
                        json::Field("sections", &CustomItem::Sections));
  }

  void AddSection(LmrSection section) { Sections.push_back(std::move(section)); }
  // The value of the first one-time-password field in section and field order; empty if none.
  std::string_view GetTOTP() const;
};

struct PasswordHistoryEntry {
  std::string Value;
  std::int64_t Time = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("value", &PasswordHistoryEntry::Value),
                        json::Field("time", &PasswordHistoryEntry::Time));
  }
};

struct LoginField {
  std::string Value;
  std::string Name;
  std::string Type;
  std::string Designation;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("value", &LoginField::Value),
                        json::Field("name", &LoginField::Name),
                        json::Field("type", &LoginField::Type),
                        json::Field("designation", &LoginField::Designation));
  }
};

struct LoginItem : CustomItem {
  std::vector<PasswordHistoryEntry> PasswordHistory;
  std::vector<LoginField> Fields;

  static constexpr auto JsonFields() {
    return json::Concat(CustomItem::JsonFields(),
                        json::Fields(json::Field("passwordHistory", &LoginItem::PasswordHistory),
                                     json::Field("fields", &LoginItem::Fields)));
  }
};

struct PasswordItem : CustomItem {
  std::vector<PasswordHistoryEntry> PasswordHistory;
  std::string Password;

  static constexpr auto JsonFields() {
    return json::Concat(CustomItem::JsonFields(),
                        json::Fields(json::Field("passwordHistory", &PasswordItem::PasswordHistory),
                                     json::Field("password", &PasswordItem::Password)));
  }
};

// An item body in one of its three shapes.
using LmrItem = std::variant<CustomItem, LoginItem, PasswordItem>;

// Appends one section at the end of the body's sections.
void AddSection(LmrItem& item, LmrSection section);
// The body's custom part (notes and sections).
const CustomItem& CustomPart(const LmrItem& item);
// The compact JSON of the body in its own shape.
std::string Marshal(const LmrItem& item);

// Where a document's encrypted file is and how to open and check it.
struct DocumentAttributes {
  std::string DocumentID;     // the server's file id
  std::string Nonce;          // the 12-byte AES-GCM nonce in base64
  std::string IntegrityHash;  // SHA-256 of the encrypted file in base64
  std::string FileName;
  std::uint32_t EncryptedSize = 0;
  std::uint32_t UnencryptedSize = 0;
  crypto::SymmetricKey EncryptionKey;
  std::optional<crypto::SymmetricKey> SigningKey;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("documentId", &DocumentAttributes::DocumentID),
        json::Field("nonce", &DocumentAttributes::Nonce),
        json::Field("integrityHash", &DocumentAttributes::IntegrityHash),
        json::Field("fileName", &DocumentAttributes::FileName),
        json::Field("encryptedSize", &DocumentAttributes::EncryptedSize),
        json::Field("unencryptedSize", &DocumentAttributes::UnencryptedSize),
        json::Field("encryptionKey", &DocumentAttributes::EncryptionKey),
        json::Field("signingKey", &DocumentAttributes::SigningKey, json::kOmitEmpty));
  }
};

// The details of a document item.
struct DocumentItem {
  DocumentAttributes Attributes;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("documentAttributes", &DocumentItem::Attributes));
  }
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::LmrField);
LMR_JSON_CODEC(lmr::model::LmrSection);
LMR_JSON_CODEC(lmr::model::CustomItem);
LMR_JSON_CODEC(lmr::model::PasswordHistoryEntry);
LMR_JSON_CODEC(lmr::model::LoginField);
LMR_JSON_CODEC(lmr::model::LoginItem);
LMR_JSON_CODEC(lmr::model::PasswordItem);
LMR_JSON_CODEC(lmr::model::DocumentAttributes);
LMR_JSON_CODEC(lmr::model::DocumentItem);
