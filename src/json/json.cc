#include "json/json.h"

#include <openssl/crypto.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/codec.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/unicode.h"
#include "util/bytes.h"
#include "util/hex.h"

namespace lmr::json {

Writer Writer::ForSecrets(std::string& out, std::string indent) {
  Writer w(out, std::move(indent));
  w.wipe_ = true;
  // Never in the string's inline buffer, which moving out of it would leave behind.
  w.Grow(256);
  return w;
}

void Writer::Grow(std::size_t n) {
  // A separator, a line break and the indent of the deepest level may come before the value.
  n += 2 + indent_.size() * (counts_.size() + 1);
  if (out_.capacity() - out_.size() >= n) return;
  std::string bigger;
  bigger.reserve(std::max(2 * out_.capacity(), out_.size() + n));
  bigger.append(out_);
  OPENSSL_cleanse(out_.data(), out_.size());
  out_ = std::move(bigger);
}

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
  Room(1);
  BeforeValue();
  out_ += c;
  counts_.push_back(0);
}

void Writer::Close(char c) {
  Room(1);
  bool had_items = counts_.back() > 0;
  counts_.pop_back();
  if (had_items && !indent_.empty()) NewLine(counts_.size());
  out_ += c;
}

void Writer::Scalar(std::string_view text) {
  Room(text.size());
  BeforeValue();
  out_ += text;
}

// A quoted string takes at most six bytes for each of its own ("\u00XX") and two quotes.
void Writer::Key(std::string_view key) {
  Room(6 * key.size() + 4);
  BeforeValue();
  AppendQuoted(out_, key);
  out_ += indent_.empty() ? ":" : ": ";
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  Room(6 * s.size() + 2);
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

void Writer::Generic(const Value& root) {
  // Containers are kept on an explicit stack, as the reader keeps them: a value nested as deep
  // as the reader allows costs heap, never the call stack.
  struct Open {
    const Value* container;
    Value::const_iterator next;
  };
  std::vector<Open> open;
  const Value* v = &root;
  for (;;) {
    if (v != nullptr) {
      switch (v->type()) {
        case Value::value_t::object:
          BeginObject();
          // The object type keeps its keys in std::string order, which is byte order.
          open.push_back({v, v->cbegin()});
          break;
        case Value::value_t::array:
          BeginArray();
          open.push_back({v, v->cbegin()});
          break;
        case Value::value_t::string:
          String(v->get_ref<const std::string&>());
          break;
        case Value::value_t::boolean:
          Bool(v->get<bool>());
          break;
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
          Double(v->get<double>());
          break;
        default:
          Null();
          break;
      }
      v = nullptr;
    }
    if (open.empty()) return;
    Open& top = open.back();
    bool object = top.container->is_object();
    if (top.next == top.container->cend()) {
      object ? EndObject() : EndArray();
      open.pop_back();
      continue;
    }
    if (object) Key(top.next.key());
    v = &*top.next;
    ++top.next;
  }
}

Box::Box() noexcept = default;
Box::Box(Value&& v) : v_(std::make_unique<Value>(std::move(v))) {}
Box::Box(const Value& v) : v_(std::make_unique<Value>(Copy(v))) {}
Box::Box(const Box& other) : v_(other.v_ ? std::make_unique<Value>(Copy(*other.v_)) : nullptr) {}
Box::Box(Box&& other) noexcept = default;
Box& Box::operator=(const Box& other) {
  if (this != &other) v_ = other.v_ ? std::make_unique<Value>(Copy(*other.v_)) : nullptr;
  return *this;
}
Box& Box::operator=(Box&& other) noexcept = default;
Box::~Box() = default;
Box Box::Object() { return Box(Value::object()); }

WipedBox& WipedBox::operator=(const WipedBox& other) {
  if (this != &other) {
    Wipe();
    Box::operator=(other);
  }
  return *this;
}

WipedBox& WipedBox::operator=(WipedBox&& other) noexcept {
  if (this != &other) {
    Wipe();
    Box::operator=(std::move(other));
  }
  return *this;
}

WipedBox::~WipedBox() { Wipe(); }

void WipedBox::Wipe() noexcept {
  if (v_) WipeStrings(*v_);
}

SecretString MoveToSecret(std::string& text) {
  SecretString out(text);
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
  return out;
}

const Value& Box::operator*() const {
  static const Value null;
  return v_ ? *v_ : null;
}

Value& Box::operator*() {
  if (!v_) v_ = std::make_unique<Value>();
  return *v_;
}

bool Box::empty() const { return !v_ || IsEmptyValue(*v_); }

bool IsEmptyValue(const Value& v) {
  return v.is_null() || ((v.is_object() || v.is_array() || v.is_string()) && v.empty());
}

Value Copy(const Value& from) {
  // Source and destination pairs on an explicit stack: the library's own copy recurses once
  // per level.
  Value out;
  std::vector<std::pair<const Value*, Value*>> pending{{&from, &out}};
  while (!pending.empty()) {
    auto [src, dst] = pending.back();
    pending.pop_back();
    if (src->is_object()) {
      *dst = Value::object();
      auto& members = dst->get_ref<Value::object_t&>();
      for (const auto& [key, item] : src->get_ref<const Value::object_t&>()) {
        pending.push_back({&item, &members[key]});  // map nodes stay where they are
      }
    } else if (src->is_array()) {
      *dst = Value::array();
      auto& items = dst->get_ref<Value::array_t&>();
      items.resize(src->size());  // sized once, so the slots stay where they are
      std::size_t i = 0;
      for (const Value& item : *src) pending.push_back({&item, &items[i++]});
    } else {
      *dst = *src;
    }
  }
  return out;
}

std::string FormatDouble(double v) {
  char buf[64];
  double a = std::fabs(v);
  auto fmt = (a != 0 && (a < 1e-6 || a >= 1e21)) ? std::chars_format::scientific
                                                 : std::chars_format::fixed;
  auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

namespace {

// Printable ASCII that a string literal holds as it is: everything but the quote, the
// backslash and the three HTML characters.
constexpr std::array<bool, 256> MakeVerbatim() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) t[c] = false;
  return t;
}
constexpr std::array<bool, 256> kVerbatim = MakeVerbatim();

// Where the run of bytes starting at `p` that `table` keeps as they are ends (at `end` at the
// latest). Both tables keep only printable ASCII without the quote and the backslash, and the
// output table also leaves out "<", ">" and "&": sealed answers and the items inside them are
// mostly long base64 strings, so runs are skimmed sixteen bytes at a time where SSE2 is at
// hand. `html` says which table it is for those sixteen-byte steps; the byte loop reads the
// table itself.
const char* PlainRunEnd(const char* p, const char* end, const std::array<bool, 256>& table,
                        [[maybe_unused]] bool html) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  const __m128i amp = _mm_set1_epi8('&');
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed comparison: bytes from 0x80 up read as negative, so they count as below 0x20.
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                _mm_cmplt_epi8(v, space));
    if (html) {
      stop = _mm_or_si128(stop, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                             _mm_cmpeq_epi8(v, amp)));
    }
    if (int mask = _mm_movemask_epi8(stop); mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p != end && table[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of plain text are copied whole.
    std::size_t run = static_cast<std::size_t>(
        PlainRunEnd(s.data() + i, s.data() + s.size(), kVerbatim, true) - s.data());
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
    }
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
  const auto& members = object.get_ref<const Value::object_t&>();
  auto it = members.find(key);
  if (it != members.end()) return &it->second;
  // Records leave many keys out, so this search for another spelling runs often: two ASCII keys
  // of different lengths are told apart without folding.
  const bool ascii_key = IsAscii(key);
  for (const auto& [k, v] : members) {
    if (ascii_key && k.size() != key.size() && IsAscii(k)) continue;
    if (FoldEqual(k, key)) return &v;
  }
  return nullptr;
}

bool IsNull(const Value& v) { return v.is_null(); }

bool IsObject(const Value& v) { return v.is_object(); }

Status ReadString(const Value& v, std::string& out) {
  if (!v.is_string()) return Fail(TypeError(v, "string"));
  out = v.get_ref<const std::string&>();
  return {};
}

Status ReadString(const Value& v, SecretString& out) {
  if (!v.is_string()) return Fail(TypeError(v, "string"));
  const auto& s = v.get_ref<const std::string&>();
  out.assign(s.data(), s.size());
  return {};
}

Status ReadBool(const Value& v, bool& out) {
  if (!v.is_boolean()) return Fail(TypeError(v, "bool"));
  out = v.get<bool>();
  return {};
}

Status ReadDouble(const Value& v, double& out) {
  if (!v.is_number()) return Fail(TypeError(v, "number"));
  out = v.get<double>();
  return {};
}

Status ReadTime(const Value& v, Time& out) {
  if (!v.is_string()) return Fail(TypeError(v, "time"));
  auto t = Time::Parse(v.get_ref<const std::string&>());
  if (!t) return Fail(t.error());
  out = *t;
  return {};
}

Status ReadInteger(const Value& v, std::int64_t min, std::uint64_t max, std::uint64_t& bits) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > max) return Fail(TypeError(v, "integer in range"));
    bits = u;
    return {};
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < min || (i > 0 && static_cast<std::uint64_t>(i) > max)) {
      return Fail(TypeError(v, "integer in range"));
    }
    bits = static_cast<std::uint64_t>(i);
    return {};
  }
  // "-0" is read as a negative zero; as an integer it is plain zero.
  if (v.is_number_float() && v.get<double>() == 0 && std::signbit(v.get<double>())) {
    bits = 0;
    return {};
  }
  return Fail(TypeError(v, "integer"));
}

void CopyInto(const Value& v, Value& out) { out = Copy(v); }

Result<std::size_t> ArraySize(const Value& v) {
  if (!v.is_array()) return Fail(TypeError(v, "array"));
  return v.size();
}

const Value& ArrayAt(const Value& array, std::size_t i) {
  return array.get_ref<const Value::array_t&>()[i];
}

Status EachMember(const Value& object, MemberRead read, void* out) {
  for (const auto& [key, item] : object.get_ref<const Value::object_t&>()) {
    if (Status st = read(key, item, out); !st) return st;
  }
  return {};
}

bool ReadDirectThroughTree(Direct& in, TreeRead read, void* out) {
  Value v;
  return in.Generic(v) && read(v, out).has_value();
}

namespace {

// A few megabytes of brackets from a hostile answer would otherwise take gigabytes, or the stack.
constexpr std::size_t kMaxDepth = Direct::kMaxDepth;

// The record fields counted by the reading through the tree in progress on this thread.
thread_local std::uint64_t* tree_values = nullptr;

// Bytes a string can hold as they are: printable ASCII other than the quote and the backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// A strict (RFC 8259) reader that builds the tree directly. Strings are copied in runs rather
// than byte by byte: sealed answers are mostly long base64 strings. Containers are opened on
// an explicit stack, so depth costs heap, never the call stack.
//
// A secret reader (for text that carries key material) also keeps every string value out of
// memory that is released unwiped: a string is read into wiped scratch memory and placed in
// the tree with one allocation of its final size, a value that a repeated key replaces is
// wiped, and so is whatever a document cut short leaves behind. The caller wipes the tree.
//
// Values are counted as Direct counts them, from `values` on, and text past kMaxValues is
// refused.
class Reader {
 public:
  Reader(std::string_view text, bool secret)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), secret_(secret) {}

  Reader(const char* begin, const char* p, const char* end, std::uint64_t values,
         bool secret = false)
      : begin_(begin), p_(p), end_(end), secret_(secret), values_(values) {}

  const char* Position() const { return p_; }
  std::uint64_t Values() const { return values_; }
  // Reads pieces of a value with the same rules, for text read straight into records.
  friend class lmr::json::Direct;

  Result<Value> Document() {
    // A leading byte-order mark is tolerated, as it always has been.
    SkipMark();
    auto v = OneValue(kMaxDepth);
    if (!v) return v;
    SkipSpace();
    if (p_ != end_) {
      if (secret_) WipeStrings(*v);
      return Fault();
    }
    return v;
  }

  void SkipMark() {
    if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
  }

  // One value, with at most `max_depth` containers open inside it.
  Result<Value> OneValue(std::size_t max_depth) {
    std::vector<Open> open;
    Value v;
    Result<Value> out = Build(open, v, max_depth);
    if (secret_) {
      WipeStrings(v);
      for (Open& o : open) WipeStrings(o.container);
    }
    return out;
  }

 private:
  struct Open {
    Value container;
    std::string key;  // the key whose value is being read, in an object
  };

  Result<Value> Build(std::vector<Open>& open, Value& v, std::size_t max_depth) {
    for (;;) {
      SkipSpace();
      if (p_ == end_) return Fault();
      if (*p_ == '{' || *p_ == '[') {
        bool object = *p_ == '{';
        if (open.size() == max_depth) {
          return Fail("invalid JSON at byte " + std::to_string(p_ - begin_ + 1) +
                      ": nested too deeply");
        }
        if (!Count(4)) return Fail(TooManyValues());
        ++p_;
        open.push_back({object ? Value::object() : Value::array(), {}});
        SkipSpace();
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          v = std::move(open.back().container);
          open.pop_back();
        } else {
          if (object && !Key(open.back().key)) return Fault();
          continue;
        }
      } else if (!Count(1)) {
        return Fail(TooManyValues());
      } else if (!Scalar(v)) {
        return Fault();
      }
      // Place the value, closing every container that ends after it.
      for (;;) {
        if (open.empty()) return std::move(v);
        Open& top = open.back();
        bool object = top.container.is_object();
        if (object) {
          auto& members = top.container.get_ref<Value::object_t&>();
          if (secret_) {
            if (auto it = members.find(top.key); it != members.end()) WipeStrings(it->second);
          }
          members.insert_or_assign(std::move(top.key), std::move(v));
        } else {
          top.container.get_ref<Value::array_t&>().push_back(std::move(v));
        }
        SkipSpace();
        if (p_ == end_) return Fault();
        if (*p_ == ',') {
          ++p_;
          if (object && !Key(top.key)) return Fault();
          break;
        }
        if (*p_ != (object ? '}' : ']')) return Fault();
        ++p_;
        v = std::move(top.container);
        open.pop_back();
      }
    }
  }

  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool Count(std::uint64_t n) {
    values_ += n;
    return values_ <= kMaxValues;
  }

 public:
  // One value passed over: checked and counted as Build checks and counts it, so it fails
  // exactly where building it would, but nothing of it is kept. Only the closing bracket of each
  // open container is remembered.
  bool Skip(std::size_t max_depth) {
    std::string closers;
    for (;;) {
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == '{' || *p_ == '[') {
        const char closer = *p_ == '{' ? '}' : ']';
        if (closers.size() == max_depth || !Count(4)) return false;
        ++p_;
        SkipSpace();
        if (p_ != end_ && *p_ == closer) {
          ++p_;
        } else {
          closers.push_back(closer);
          if (closer == '}' && !SkipKey()) return false;
          continue;
        }
      } else if (!Count(1) || !SkipScalar()) {
        return false;
      }
      for (;;) {
        if (closers.empty()) return true;
        SkipSpace();
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          if (closers.back() == '}' && !SkipKey()) return false;
          break;
        }
        if (*p_ != closers.back()) return false;
        ++p_;
        closers.pop_back();
      }
    }
  }

 private:
  // Takes what a string reads to and keeps none of it.
  struct Discard {
    void append(const char*, std::size_t) {}
    void operator+=(char) {}
  };

  bool SkipKey() {
    SkipSpace();
    if (p_ == end_ || *p_ != '"') return false;
    Discard none;
    if (!String(none)) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  bool SkipScalar() {
    switch (*p_) {
      case '"': {
        Discard none;
        return String(none);
      }
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default: {
        Value number;  // a number needs no allocation
        return Number(number);
      }
    }
  }

  bool Scalar(Value& v) {
    switch (*p_) {
      case '"': {
        if (secret_) return SecretStringValue(v);
        std::string s;
        if (!String(s)) return false;
        v = std::move(s);
        return true;
      }
      case 't':
        v = true;
        return Literal("true");
      case 'f':
        v = false;
        return Literal("false");
      case 'n':
        v = nullptr;
        return Literal("null");
      default:
        return Number(v);
    }
  }

  bool Literal(std::string_view word) {
    for (char c : word) {
      if (p_ == end_ || *p_ != c) return false;
      ++p_;
    }
    return true;
  }

 private:
  // The error for the byte where reading stopped.
  std::unexpected<Error> Fault() const {
    if (p_ >= end_) return Fail("unexpected end of JSON input");
    return Fail("invalid JSON at byte " + std::to_string(p_ - begin_ + 1));
  }

  // `"key"` and the colon after it.
  bool Key(std::string& key) {
    SkipSpace();
    if (p_ == end_ || *p_ != '"') return false;
    key.clear();
    if (!String(key)) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  // Four hex digits after "\u".
  bool Hex4(char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return false;
      int d = HexValue(*p_);
      if (d < 0) return false;
      unit = (unit << 4) | static_cast<char32_t>(d);
      ++p_;
    }
    return true;
  }

  // A string value of a secret reader, the opening quote at p_.
  bool SecretStringValue(Value& v) {
    scratch_.clear();
    if (!String(scratch_)) return false;
    v = Value(Value::value_t::string);
    v.get_ref<Value::string_t&>().assign(scratch_.data(), scratch_.size());
    return true;
  }

  template <class Out>
  static void AppendUtf8(Out& out, char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One escape after the backslash; a surrogate pair is two "\u" escapes.
  template <class Out>
  bool Escape(Out& out) {
    if (p_ == end_) return false;
    char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: --p_; return false;
    }
    char32_t unit;
    if (!Hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (p_ == end_ || *p_ != '\\') return false;
      ++p_;
      if (p_ == end_ || *p_ != 'u') return false;
      ++p_;
      char32_t low;
      if (!Hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, unit);
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes, copied as it is.
  template <class Out>
  bool MultiByte(Out& out) {
    const char* start = p_;
    auto byte = [&](const char* q) { return static_cast<unsigned char>(*q); };
    unsigned char c = byte(p_);
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4) return false;
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    ++p_;
    for (std::size_t k = 1; k < len; ++k) {
      if (p_ == end_) return false;
      unsigned char cc = byte(p_);
      if (k == 1 ? (cc < lo || cc > hi) : (cc & 0xC0) != 0x80) return false;
      ++p_;
    }
    out.append(start, len);
    return true;
  }

  // A string literal, the opening quote at p_.
  template <class Out>
  bool String(Out& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      p_ = PlainRunEnd(p_, end_, kPlain, false);
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (!Escape(out)) return false;
      } else if (c < 0x20 || !MultiByte(out)) {
        return false;
      }
    }
  }

  bool Digits() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?: whole numbers that fit stay integers,
  // the rest are doubles; a double out of range is refused.
  bool Number(Value& v) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      Digits();
    }
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!Digits()) return false;
      whole = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!Digits()) return false;
      whole = false;
    }
    if (whole) {
      if (negative) {
        // "-0" stays a negative zero (a double), so a generic value writes back as it was read.
        std::int64_t i;
        if (std::from_chars(start, p_, i).ec == std::errc() && i != 0) {
          v = i;
          return true;
        }
      } else {
        std::uint64_t u;
        if (std::from_chars(start, p_, u).ec == std::errc()) {
          v = u;
          return true;
        }
      }
    }
    double d;
    auto r = std::from_chars(start, p_, d);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars refuses underflow too, which reads as (nearly) zero; overflow stays refused.
      d = std::strtod(std::string(start, p_).c_str(), nullptr);
    } else if (r.ec != std::errc()) {
      d = std::numeric_limits<double>::infinity();
    }
    if (!std::isfinite(d)) {
      p_ = start;
      return false;
    }
    v = d;
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const bool secret_;
  std::uint64_t values_ = 0;
  lmr::SecretString scratch_;  // a secret reader's string being read
};

}  // namespace

Result<Value> Parse(std::string_view text) { return Reader(text, false).Document(); }

Result<Value> ParseSecret(std::string_view text) { return Reader(text, true).Document(); }

Error TooManyValues() {
  return Error("json: more than " + std::to_string(kMaxValues) + " values");
}

bool CountRecordFields(std::size_t fields) {
  if (tree_values == nullptr) return true;
  *tree_values += fields;
  return *tree_values <= kMaxValues;
}

namespace {

// Parses the text and reads the tree with `read`, counting the records it reads on top of the
// text's values: the refusal then reads the same as on the direct road.
Status ParseAndRead(std::string_view text, bool secret, TreeRead read, void* out) {
  Reader reader(text, secret);
  auto parsed = reader.Document();
  if (!parsed) return Fail(parsed.error());
  std::uint64_t values = reader.Values();
  std::uint64_t* outer = std::exchange(tree_values, &values);
  Status st = read(*parsed, out);
  tree_values = outer;
  if (secret) WipeStrings(*parsed);
  if (!st && values > kMaxValues) return Fail(TooManyValues());
  return st;
}

}  // namespace

Status ReadThroughTree(std::string_view text, TreeRead read, void* out) {
  return ParseAndRead(text, false, read, out);
}

Status ReadSecretThroughTree(std::string_view text, TreeRead read, void* out) {
  return ParseAndRead(text, true, read, out);
}

void WipeStrings(Value& v) {
  // An explicit stack, as the reader keeps one: depth costs heap, never the call stack.
  std::vector<Value*> pending{&v};
  while (!pending.empty()) {
    Value* next = pending.back();
    pending.pop_back();
    if (next->is_string()) {
      auto& s = next->get_ref<Value::string_t&>();
      OPENSSL_cleanse(s.data(), s.size());
    } else if (next->is_object() || next->is_array()) {
      for (auto& item : *next) pending.push_back(&item);
    }
  }
}

Direct::Direct(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

void Direct::Start() {
  Reader r(begin_, p_, end_, values_);
  r.SkipMark();
  p_ = r.Position();
}

bool Direct::AtEnd() {
  SkipSpace();
  return p_ == end_;
}

bool Direct::TakeNull() {
  SkipSpace();
  if (end_ - p_ < 4 || std::string_view(p_, 4) != "null") return false;
  p_ += 4;
  return Count(1);
}

bool Direct::Key(std::string_view& key) {
  SkipSpace();
  if (p_ == end_ || *p_ != '"') return false;
  const char* start = ++p_;
  p_ = PlainRunEnd(p_, end_, kPlain, false);
  if (p_ == end_ || *p_ != '"') return false;  // escapes and other bytes: the tree decides
  key = std::string_view(start, static_cast<std::size_t>(p_ - start));
  ++p_;
  return Take(':');
}

bool Direct::String(std::string& out) {
  SkipSpace();
  if (p_ == end_ || *p_ != '"' || !Count(1)) return false;
  Reader r(begin_, p_, end_, values_);
  bool ok = r.String(out);
  p_ = r.Position();
  return ok;
}

bool Direct::String(SecretString& out) {
  SkipSpace();
  if (p_ == end_ || *p_ != '"' || !Count(1)) return false;
  Reader r(begin_, p_, end_, values_);
  bool ok = r.String(out);
  p_ = r.Position();
  return ok;
}

bool Direct::PlainString(std::string_view& out) {
  SkipSpace();
  if (p_ == end_ || *p_ != '"') return false;
  const char* end = PlainRunEnd(p_ + 1, end_, kPlain, false);
  if (end == end_ || *end != '"') return false;
  out = std::string_view(p_ + 1, static_cast<std::size_t>(end - p_ - 1));
  p_ = end + 1;
  return Count(1);
}

bool Direct::Generic(Value& out, bool secret) {
  Reader r(begin_, p_, end_, values_, secret);
  auto v = r.OneValue(kMaxDepth - depth_);
  values_ = r.Values();
  if (!v) return false;
  p_ = r.Position();
  out = std::move(*v);
  return true;
}

bool Direct::Skip() {
  Reader r(begin_, p_, end_, values_);
  bool ok = r.Skip(kMaxDepth - depth_);
  values_ = r.Values();
  p_ = r.Position();
  return ok;
}

bool Direct::SameIgnoringCase(std::string_view a, std::string_view b) { return FoldEqual(a, b); }

}  // namespace lmr::json
