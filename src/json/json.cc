#include "json/json.h"

#include <charconv>
#include <cmath>

#include "text/unicode.h"

namespace lmr::json {

void Writer::NewLine(std::size_t depth) {
  out_ += '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
}

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  if (!indent_.empty()) NewLine(counts_.size());
}

void Writer::Open(char c) {
  BeforeValue();
  out_ += c;
  counts_.push_back(0);
}

void Writer::Close(char c) {
  bool had_items = counts_.back() > 0;
  counts_.pop_back();
  if (had_items && !indent_.empty()) NewLine(counts_.size());
  out_ += c;
}

void Writer::Scalar(std::string_view text) {
  BeforeValue();
  out_ += text;
}

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendQuoted(out_, key);
  out_ += indent_.empty() ? ":" : ": ";
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(out_, s);
}

void Writer::Int(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  Scalar(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void Writer::Uint(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  Scalar(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void Writer::Double(double v) { Scalar(FormatDouble(v)); }

void Writer::Generic(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object:
      BeginObject();
      // The object type keeps its keys in std::string order, which is byte order.
      for (const auto& [k, item] : v.items()) {
        Key(k);
        Generic(item);
      }
      EndObject();
      break;
    case Value::value_t::array:
      BeginArray();
      for (const auto& item : v) Generic(item);
      EndArray();
      break;
    case Value::value_t::string:
      String(v.get_ref<const std::string&>());
      break;
    case Value::value_t::boolean:
      Bool(v.get<bool>());
      break;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      Double(v.get<double>());
      break;
    default:
      Null();
      break;
  }
}

std::string FormatDouble(double v) {
  char buf[64];
  double a = std::fabs(v);
  auto fmt = (a != 0 && (a < 1e-6 || a >= 1e21)) ? std::chars_format::scientific
                                                 : std::chars_format::fixed;
  auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: copy it when it is well formed, else write U+FFFD for one byte.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    char32_t cp = 0;
    bool ok = len != 0 && c < 0xF5 && i + len <= s.size();
    if (ok) {
      cp = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      out += "\\ufffd";
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

namespace {
bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Keys are nearly always ASCII; ICU is only asked about the rest.
bool FoldEqual(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }
  return text::EqualFold(a, b);
}
}  // namespace

Error TypeError(const Value& v, std::string_view wanted) {
  return Error("json: cannot unmarshal " + std::string(v.type_name()) + " into " +
               std::string(wanted));
}

const Value* FindKey(const Value& object, std::string_view key) {
  auto it = object.find(key);
  if (it != object.end()) return &*it;
  for (const auto& [k, v] : object.items()) {
    if (FoldEqual(k, key)) return &v;
  }
  return nullptr;
}

namespace {

// Deeper than this, text is refused before it is parsed: a parsed level costs a node and an
// allocation, and writing a value back out takes a stack frame per level, so a few megabytes
// of brackets from a hostile answer would otherwise take gigabytes, or the stack.
constexpr std::size_t kMaxDepth = 10000;

// The byte offset (counted from 1) of the bracket that opens one level too many, or 0.
std::size_t TooDeepAt(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

// Reads JSON without keeping anything, to learn where it goes wrong.
struct FaultFinder {
  std::size_t at = 0;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Value::number_integer_t) { return true; }
  bool number_unsigned(Value::number_unsigned_t) { return true; }
  bool number_float(Value::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Value::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) {
    at = position;
    return false;
  }
};

}  // namespace

Result<Value> Parse(std::string_view text) {
  if (std::size_t at = TooDeepAt(text); at != 0) {
    return Fail("invalid JSON at byte " + std::to_string(at) + ": nested too deeply");
  }
  Value v = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!v.is_discarded()) return v;
  // Read again for the position of the fault, building nothing: only the failing path pays for
  // this, and a huge broken answer costs no second tree.
  FaultFinder finder;
  try {
    (void)Value::sax_parse(text, &finder, nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
  }
  if (finder.at == 0) return Fail("invalid JSON");
  if (finder.at >= text.size() + 1 || text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return Fail("unexpected end of JSON input");
  }
  return Fail("invalid JSON at byte " + std::to_string(finder.at));
}

}  // namespace lmr::json
