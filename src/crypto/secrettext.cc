/*
 * Reads secret text from JSON: null leaves the target unchanged, a string replaces it, other types
 * fail.
 */
#include "crypto/secrettext.h"

#include "json/value.h"

namespace lmr::crypto {

Status SecretText::ReadJson(const json::Value& v, SecretText& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return Fail(json::TypeError(v, "string"));
  const auto& s = v.get_ref<const std::string&>();
  out.text_.assign(s.data(), s.size());
  return {};
}

}  // namespace lmr::crypto
