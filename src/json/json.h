// The JSON layer. A record describes its fields once, with a static JsonFields() listing
// (key, member, flags); reading and writing are both derived from that description:
//
//   struct LmrAccount {
//     std::string Shorthand, URL;
//     static constexpr auto JsonFields() {
//       return json::Fields(json::Field("shorthand", &LmrAccount::Shorthand),
//                           json::Field("url", &LmrAccount::URL, json::kOmitEmpty));
//     }
//   };
//
// A record that extends another lists the base's fields first with
// json::Concat(Base::JsonFields(), json::Fields(...)), so the keys are flattened.
//
// Writing follows the output conventions: record keys in their listed order, generic objects
// (json::Value) with keys in ascending byte order, "<" ">" "&" U+2028 U+2029 escaped, invalid
// UTF-8 replaced by U+FFFD, numbers in generic objects as doubles, times as RFC 3339.
// Reading is lenient: unknown keys are ignored, missing keys and nulls leave the field as it
// is, and a key matches its field exactly or, failing that, without regard to case.
// A type with `void WriteJson(json::Writer&) const` and `static Status ReadJson(const Value&,
// T&)` takes care of itself.
//
// This header only declares the readers and names the generic value: their definitions are in
// json/codec.h, and the JSON library behind json::Value is in json/value.h. A record's header names
// its codec with LMR_JSON_CODEC and the record's own file compiles it once with
// LMR_JSON_CODEC_DEFINE, so a file that reads or writes a record compiles neither the record's
// codec nor the library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/fieldlist.h"
#include "util/time.h"

namespace lmr::json {

using Value = nlohmann::json;

enum FieldFlags : unsigned {
  kNone = 0,
  kOmitEmpty = 1,    // left out when empty, zero, false or absent
  kNullIfEmpty = 2,  // written as null when empty
};

template <class C, class M>
struct FieldDesc {
  std::string_view key;
  M C::*member;
  unsigned flags;
};

template <class C, class M>
constexpr FieldDesc<C, M> Field(std::string_view key, M C::*member, unsigned flags = kNone) {
  return {key, member, flags};
}

// A record's fields: json::Fields(json::Field(...), ...), and json::Concat for a record that
// extends another.
using lmr::Concat;
using lmr::Fields;

template <class T>
concept Record = requires { T::JsonFields(); };

class Writer;

template <class T>
concept SelfDescribed = requires(const T& t, T& out, Writer& w, const Value& v) {
  t.WriteJson(w);
  { T::ReadJson(v, out) } -> std::same_as<Status>;
};

// Streams JSON text into a string, compact or indented.
class Writer {
 public:
  explicit Writer(std::string& out, std::string indent = "") : out_(out), indent_(std::move(indent)) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  void String(std::string_view s);
  void Bool(bool b) { Scalar(b ? "true" : "false"); }
  void Null() { Scalar("null"); }
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Double(double v);
  // Writes a generic value: object keys sorted, every number as a double.
  void Generic(const Value& v);

 private:
  void Open(char c);
  void Close(char c);
  void Scalar(std::string_view text);
  void BeforeValue();
  void NewLine(std::size_t depth);

  std::string& out_;
  std::string indent_;
  std::vector<std::size_t> counts_;  // values written in each open container
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal with the escapes of the output conventions.
void AppendQuoted(std::string& out, std::string_view s);
// The shortest text that reads back to `v`; exponent form below 1e-6 and from 1e21 on.
std::string FormatDouble(double v);

// A generic value kept by a record: a pointer to it, so the record's users need not know the
// JSON library. Empty, it is null.
class Box {
 public:
  Box() noexcept;
  Box(Value&& v);  // NOLINT: a value converts to its box
  Box(const Value& v);  // NOLINT
  Box(const Box& other);
  Box(Box&& other) noexcept;
  Box& operator=(const Box& other);
  Box& operator=(Box&& other) noexcept;
  ~Box();
  // A box holding an empty object.
  static Box Object();

  const Value& operator*() const;
  Value& operator*();
  const Value* operator->() const { return &**this; }
  Value* operator->() { return &**this; }
  // Null, or an empty object, array or string.
  bool empty() const;

 private:
  std::unique_ptr<Value> v_;
};

// ---- writing ----

template <class T>
void Write(Writer& w, const T& v);

bool IsEmptyValue(const Value& v);

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, Value>) {
    return IsEmptyValue(v);
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;  // records and times are never empty
  }
}

template <class R, class C, class M>
void WriteField(Writer& w, const R& obj, const FieldDesc<C, M>& f) {
  const M& m = obj.*(f.member);
  if ((f.flags & kOmitEmpty) && IsEmpty(m)) return;
  w.Key(f.key);
  if ((f.flags & kNullIfEmpty) && IsEmpty(m)) {
    w.Null();
    return;
  }
  Write(w, m);
}

template <class T>
void Write(Writer& w, const T& v) {
  if constexpr (SelfDescribed<T>) {
    v.WriteJson(w);
  } else if constexpr (Record<T>) {
    w.BeginObject();
    T::JsonFields().Apply([&](const auto&... f) { (WriteField(w, v, f), ...); });
    w.EndObject();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(v);
  } else if constexpr (std::is_same_v<T, Time>) {
    w.String(v.Format());
  } else if constexpr (std::is_same_v<T, Value>) {
    w.Generic(v);
  } else if constexpr (std::is_same_v<T, Box>) {
    w.Generic(*v);
  } else if constexpr (requires { typename T::value_type; v.has_value(); }) {
    if (v) {
      Write(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (requires { typename T::mapped_type; }) {
    w.BeginObject();
    for (const auto& [k, item] : v) {
      w.Key(k);
      Write(w, item);
    }
    w.EndObject();
  } else if constexpr (requires { v.begin(); v.end(); }) {
    w.BeginArray();
    for (const auto& item : v) Write(w, item);
    w.EndArray();
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

// Appends the compact JSON text of a value to `out`.
template <class T>
void MarshalTo(std::string& out, const T& v) {
  Writer w(out);
  Write(w, v);
}

// Compact JSON text of a value.
template <class T>
std::string Marshal(const T& v) {
  std::string out;
  MarshalTo(out, v);
  return out;
}

// Indented JSON text, one `indent` per nesting level, no trailing newline.
template <class T>
std::string MarshalIndent(const T& v, std::string indent) {
  std::string out;
  Writer w(out, std::move(indent));
  Write(w, v);
  return out;
}

// ---- reading ----

Error TypeError(const Value& v, std::string_view wanted);
// The member of an object whose key is `key`, or else one whose key equals it without regard
// to case; nullptr when neither exists.
const Value* FindKey(const Value& object, std::string_view key);
// Parses JSON text; the error reads like "unexpected end of JSON input". Text that makes more
// than kMaxValues is refused with TooManyValues.
Result<Value> Parse(std::string_view text);
// Parse for text that carries key material: no copy of a string value is released unwiped
// while parsing (the text itself is the caller's to wipe). Wipe the tree with WipeStrings
// before it is released.
Result<Value> ParseSecret(std::string_view text);
// Overwrites every string value in `v` with zeros in place (object keys are left).
void WipeStrings(Value& v);
// A deep copy that costs heap, not call stack, however deep the value is nested.
Value Copy(const Value& v);

// Reads a value into `out`; defined in json/codec.h.
template <class T>
Status Read(const Value& v, T& out);

// ---- bounds ----

// The most values one text may make, counted as reading makes them: one for each value at any
// depth (kept, skipped or built as a tree), three more for an object or array (each brings an
// allocation of its own), and one for each field of a record read from an object (the record
// holds all of them, given or not). An item of a vault's listing counts about 42, so a listing of
// 100,000 items, the largest account the benches hold, counts 4.2 million even with every item in
// one vault; this bound is twice that. Text of nothing but empty objects or zeros stops at a few
// hundred MiB of what it builds, where 250 MiB of it would otherwise make many GiB.
inline constexpr std::uint64_t kMaxValues = std::uint64_t{1} << 23;
// The error of a text that makes more than kMaxValues, on either road.
Error TooManyValues();
// Adds a record's fields to the count of the reading through the tree in progress on this
// thread (see ReadThroughTree); false once the count passes kMaxValues. Outside such a reading
// it counts nothing.
bool CountRecordFields(std::size_t fields);

// ---- reading text straight into records ----

// Reads JSON text straight into records, with no generic tree in between: a listing of ten
// thousand items would otherwise be held twice, once as a tree. It keeps to the plain road and
// answers false on anything else (a syntax error, a key with escapes, a key given twice or
// matching a field only without regard to case, a value its field cannot hold); the caller then
// reads the text through the tree, which decides and words the error. So both roads always give
// the same value.
class Direct {
 public:
  explicit Direct(std::string_view text);
  // Skips a leading byte-order mark, as the tree reader does.
  void Start();
  // Whether only space is left.
  bool AtEnd();
  // Skips space; whether the next byte is `c`, then taken.
  bool Take(char c) {
    SkipSpace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Skips space; whether `null` comes next, then taken.
  bool TakeNull();
  // An object key of plain bytes, and the colon after it.
  bool Key(std::string_view& key);
  bool String(std::string& out);
  // A string of plain bytes only (printable ASCII, no escapes) as a view into the text; when it
  // holds anything else, nothing is taken and the caller reads it with String.
  bool PlainString(std::string_view& out);
  // Any one value, as a tree.
  bool Generic(Value& out);
  // Passes over any one value, checked as the tree reader checks it, keeping nothing of it.
  bool Skip();
  // Opening and closing a container read by the caller; false when nested too deeply or past
  // the bound on values.
  bool Enter() {
    if (depth_ == kMaxDepth || !Count(4)) return false;
    ++depth_;
    return true;
  }
  void Leave() { --depth_; }
  // Counts values made from the text; false once past kMaxValues, which TooMany then tells.
  bool Count(std::uint64_t n) {
    values_ += n;
    return values_ <= kMaxValues;
  }
  // Whether the text makes more values than kMaxValues: it is refused then, on either road.
  bool TooMany() const { return values_ > kMaxValues; }
  static bool SameIgnoringCase(std::string_view a, std::string_view b);
  // Deeper than this, text is refused: a parsed level costs a node and an allocation, and
  // writing a value back out takes a stack frame per level.
  static constexpr std::size_t kMaxDepth = 10000;

 private:
  // Inline: it runs before every token.
  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
  std::uint64_t values_ = 0;
};

constexpr bool AsciiFoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (static_cast<unsigned char>(x) >= 0x80 || static_cast<unsigned char>(y) >= 0x80) return true;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether no two keys of a record are the same without regard to case (keys beyond ASCII count
// as the same): then a key that names one field exactly names no other field at all.
template <class List>
constexpr bool KeysApart(const List& fields) {
  return fields.Apply([](const auto&... f) {
    std::array<std::string_view, sizeof...(f)> keys{f.key...};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (std::size_t j = i + 1; j < keys.size(); ++j) {
        if (AsciiFoldEqual(keys[i], keys[j])) return false;
      }
    }
    return true;
  });
}

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

// Reads one value of the text straight into `out`, mirroring Read case for case; defined in
// json/codec.h.
template <class T>
bool ReadDirect(Direct& in, T& out);

// Reads a whole text straight into `out`; false leaves `out` partly read, and sets `too_many`
// (when given) if the text makes more than kMaxValues.
template <class T>
bool ReadText(std::string_view text, T& out, bool* too_many = nullptr) {
  Direct in(text);
  in.Start();
  bool read = ReadDirect(in, out) && in.AtEnd();
  if (too_many != nullptr) *too_many = in.TooMany();
  return read;
}

// Reads a value through the tree, for text the direct reader does not take; `out` is a T.
using TreeRead = Status (*)(const Value& v, void* out);
template <class T>
Status ReadFromTree(const Value& v, void* out) {
  return Read(v, *static_cast<T*>(out));
}
// Parses the text and reads the tree with `read`; the records it reads count toward
// kMaxValues with the values of the text.
Status ReadThroughTree(std::string_view text, TreeRead read, void* out);
// The same for text that carries key material (see ParseSecret): every string of the tree is
// wiped before it is released.
Status ReadSecretThroughTree(std::string_view text, TreeRead read, void* out);

// Reads JSON text into a value of type T.
template <class T>
Result<T> Unmarshal(std::string_view text) {
  T out{};
  bool too_many = false;
  if (ReadText(text, out, &too_many)) return out;
  if (too_many) return Fail(TooManyValues());
  out = T{};
  if (Status st = ReadThroughTree(text, &ReadFromTree<T>, &out); !st) {
    return Fail(st.error());
  }
  return out;
}

// Unmarshal for text that carries key material (a session file, a key in JWK form): every
// string of the parsed tree is wiped before the tree is released, so the record's wiped
// members (SecretText) hold the only copies of its secrets.
template <class T>
Result<T> UnmarshalSecret(std::string_view text) {
  T out{};
  if (Status st = ReadSecretThroughTree(text, &ReadFromTree<T>, &out); !st) {
    return Fail(st.error());
  }
  return out;
}

// Reads JSON text into an existing value (fields absent from the text keep their values).
template <class T>
Status UnmarshalInto(std::string_view text, T& out) {
  {
    // Released before the tree is built: what it holds is bounded, not free.
    T direct = out;
    bool too_many = false;
    if (ReadText(text, direct, &too_many)) {
      out = std::move(direct);
      return {};
    }
    if (too_many) return Fail(TooManyValues());
  }
  return ReadThroughTree(text, &ReadFromTree<T>, &out);
}

}  // namespace lmr::json

// Names the codecs of the records (or other types) compiled once in their own file with
// LMR_JSON_CODEC_DEFINE, so no other file compiles them again. At namespace scope, outside any
// namespace.
#define LMR_JSON_CODEC(...)                                                                  \
  extern template void lmr::json::Write<__VA_ARGS__>(lmr::json::Writer&, const __VA_ARGS__&); \
  extern template lmr::Status lmr::json::Read<__VA_ARGS__>(const lmr::json::Value&,          \
                                                           __VA_ARGS__&);                    \
  extern template bool lmr::json::ReadDirect<__VA_ARGS__>(lmr::json::Direct&, __VA_ARGS__&)
