/*
 * Flattens an item's JSON details into a list of fields, finds one by name and derives its
 * environment variable name. FieldsOf copies no text: its entries point into the item's details,
 * which must stay in place while they are used. Look up fields and copy their values before
 * WipeDetails, since it zeroes the very bytes the entries show. The string from VariableName is a
 * copy of its own and outlives both.
 */
#include "local/itemfields.h"

#include <openssl/crypto.h>

#include <utility>

#include "json/value.h"
#include "local/decryptedvaultitem.h"
#include "text/unicode.h"

namespace lmr::local {

namespace {

// The member `key` of an object when it is text; empty otherwise.
std::string_view TextMember(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  // get_ref gives the stored string itself; a view of a copy would dangle on return.
  return it->get_ref<const std::string&>();
}

void WipeTexts(json::Value& v) {
  if (v.is_string()) {
    std::string& text = v.get_ref<std::string&>();
    // OPENSSL_cleanse is not optimized away as a plain memset may be. The size stays the same, so
    // "otp" becomes three zero bytes and existing views stay valid.
    OPENSSL_cleanse(text.data(), text.size());
  } else if (v.is_structured()) {
    // Iteration yields values only, so object keys keep their text.
    for (json::Value& member : v) WipeTexts(member);
  }
}

bool HasText(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}

}  // namespace

std::vector<ItemField> FieldsOf(const DecryptedVaultItem& item) {
  std::vector<ItemField> out;
  const json::Value& details = *item.Details;
  if (!details.is_object()) return out;
  if (auto form = details.find("fields"); form != details.end() && form->is_array()) {
    for (const json::Value& f : *form) {
      // A field with a number for its value, such as 7, is left out altogether.
      if (!f.is_object() || !HasText(f, "value")) continue;
      out.push_back({TextMember(f, "designation"), TextMember(f, "name"), TextMember(f, "value")});
    }
  }
  for (const auto& [key, value] : details.items()) {
    if (value.is_string())
      out.push_back({key, key, value.get_ref<const std::string&>(), ItemField::kDetail});
  }
  if (auto sections = details.find("sections"); sections != details.end() && sections->is_array()) {
    for (const json::Value& section : *sections) {
      if (!section.is_object()) continue;
      auto fields = section.find("fields");
      if (fields == section.end() || !fields->is_array()) continue;
      for (const json::Value& f : *fields) {
        if (!f.is_object() || !HasText(f, "v")) continue;
        out.push_back(
            {TextMember(f, "t"), TextMember(f, "n"), TextMember(f, "v"), ItemField::kSection});
      }
    }
  }
  return out;
}

const ItemField* FindField(std::span<const ItemField> fields, std::string_view name) {
  if (name.empty()) return nullptr;
  using Part = std::string_view ItemField::*;
  // Each entry is one full pass over the fields, so an earlier entry wins even if its field stands
  // later in the list. Details need one pass because their label and name are the same key.
  static constexpr std::pair<ItemField::Kind, Part> kOrder[] = {
      {ItemField::kForm, &ItemField::Label},   {ItemField::kForm, &ItemField::Name},
      {ItemField::kDetail, &ItemField::Label}, {ItemField::kSection, &ItemField::Label},
      {ItemField::kSection, &ItemField::Name},
  };
  for (const auto& [kind, part] : kOrder) {
    for (const ItemField& field : fields) {
      if (field.Where == kind && text::EqualFold(field.*part, name)) return &field;
    }
  }
  return nullptr;
}

std::string VariableName(const ItemField& field) {
  std::string_view from = field.Label.empty() ? field.Name : field.Label;
  std::string out;
  for (char c : from) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      // "9 lives" gives "9_LIVES" here, and the check after the loop makes it "_9_LIVES".
      out += c;
    } else if (out.empty() || out.back() != '_') {
      out += '_';
    }
  }
  if (!out.empty() && out.front() >= '0' && out.front() <= '9') out.insert(out.begin(), '_');
  return out;
}

void WipeDetails(DecryptedVaultItem& item) { WipeTexts(*item.Details); }

}  // namespace lmr::local
