// Text that carries key material (a key member in base64url), held in a SecretString: never
// inside the object, wiped when released; written and read as a plain JSON string. The JSON
// string it is read from is wiped too when the text is parsed with json::UnmarshalSecret.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::crypto {

class SecretText {
 public:
  SecretText() = default;
  SecretText(std::string_view s) : text_(s) {}  // NOLINT: converts like a string

  std::string_view view() const { return text_.view(); }
  bool empty() const { return text_.empty(); }
  bool operator==(const SecretText& other) const { return view() == other.view(); }

  void WriteJson(json::Writer& w) const { w.String(view()); }
  static Status ReadJson(const json::Value& v, SecretText& out);

 private:
  SecretString text_;
};

}  // namespace lmr::crypto
