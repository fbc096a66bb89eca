// The definitions of the JSON readers declared in json/json.h, for the files that compile a
// record's codec (LMR_JSON_CODEC_DEFINE). They reach the generic value only through the functions
// below, compiled once with the JSON library, so a record's file does not parse the library.
#pragma once

#include <limits>
#include <string>
#include <string_view>

#include "json/json.h"

namespace lmr::json {

// ---- the generic value, as the readers see it ----

bool IsNull(const Value& v);
bool IsObject(const Value& v);
// The leaves, with the error of Read when `v` holds something else.
Status ReadString(const Value& v, std::string& out);
Status ReadBool(const Value& v, bool& out);
Status ReadDouble(const Value& v, double& out);
Status ReadTime(const Value& v, Time& out);
// An integer within [min, max], given back as its two's complement bits; "-0" reads as zero.
Status ReadInteger(const Value& v, std::int64_t min, std::uint64_t max, std::uint64_t& bits);
// A deep copy of `v` into `out` (see Copy).
void CopyInto(const Value& v, Value& out);
// An array's length, or a type error when `v` is not one; and its elements.
Result<std::size_t> ArraySize(const Value& v);
const Value& ArrayAt(const Value& array, std::size_t i);
// Calls `read` for each member of an object in key order, stopping at the first error.
using MemberRead = Status (*)(std::string_view key, const Value& item, void* out);
Status EachMember(const Value& object, MemberRead read, void* out);
// Reads one value of the text as a tree and then `read`s it: for values the direct reader leaves
// to the tree's rules.
bool ReadDirectThroughTree(Direct& in, TreeRead read, void* out);

template <class R, class C, class M>
Status ReadField(const Value& object, R& obj, const FieldDesc<C, M>& f) {
  const Value* v = FindKey(object, f.key);
  if (v == nullptr) return {};
  Status st = Read(*v, obj.*(f.member));
  if (!st) return Fail("json: field \"" + std::string(f.key) + "\": " + st.error().Message());
  return {};
}

template <class T>
Status Read(const Value& v, T& out) {
  if constexpr (SelfDescribed<T>) {
    return T::ReadJson(v, out);
  } else if constexpr (std::is_same_v<T, Value>) {
    CopyInto(v, out);
    return {};
  } else if constexpr (std::is_same_v<T, Box>) {
    CopyInto(v, *out);
    return {};
  } else if constexpr (requires { typename T::value_type; out.has_value(); }) {
    if (IsNull(v)) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (Status st = Read(v, inner); !st) return st;
    out = std::move(inner);
    return {};
  } else {
    if (IsNull(v)) {
      // null reads as "no value": lists and maps become empty, other fields stay as they are.
      if constexpr (requires { out.clear(); }) out.clear();
      return {};
    }
    if constexpr (Record<T>) {
      if (!IsObject(v)) return Fail(TypeError(v, "object"));
      if (!CountRecordFields(decltype(T::JsonFields())::kSize)) {
        return Fail(TooManyValues());
      }
      Status st;
      T::JsonFields().Apply(
          [&](const auto&... f) { ((st ? void(st = ReadField(v, out, f)) : void()), ...); });
      return st;
    } else if constexpr (std::is_same_v<T, std::string>) {
      return ReadString(v, out);
    } else if constexpr (std::is_same_v<T, bool>) {
      return ReadBool(v, out);
    } else if constexpr (std::is_floating_point_v<T>) {
      double d = 0;
      if (Status st = ReadDouble(v, d); !st) return st;
      out = static_cast<T>(d);
      return {};
    } else if constexpr (std::is_integral_v<T>) {
      std::uint64_t bits = 0;
      Status st = ReadInteger(v, std::numeric_limits<T>::min(),
                              static_cast<std::uint64_t>(std::numeric_limits<T>::max()), bits);
      if (!st) return st;
      out = static_cast<T>(bits);  // in range, so the value itself
      return {};
    } else if constexpr (std::is_same_v<T, Time>) {
      return ReadTime(v, out);
    } else if constexpr (requires { typename T::mapped_type; }) {
      if (!IsObject(v)) return Fail(TypeError(v, "object"));
      out.clear();
      return EachMember(
          v,
          [](std::string_view key, const Value& item, void* o) -> Status {
            typename T::mapped_type m{};
            if (Status st = Read(item, m); !st) return st;
            static_cast<T*>(o)->emplace(std::string(key), std::move(m));
            return {};
          },
          &out);
    } else if constexpr (requires { out.push_back(std::declval<typename T::value_type>()); }) {
      auto size = ArraySize(v);
      if (!size) return Fail(size.error());
      out.clear();
      out.reserve(*size);
      for (std::size_t i = 0; i < *size; ++i) {
        typename T::value_type e{};
        if (Status st = Read(ArrayAt(v, i), e); !st) return st;
        out.push_back(std::move(e));
      }
      return {};
    } else {
      static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
  }
}

template <class R, class List>
bool ReadDirectRecord(Direct& in, R& obj, const List& fields) {
  static_assert(List::kSize <= 64);
  if (!in.Take('{') || !in.Enter() || !in.Count(List::kSize)) return false;
  const auto keys = fields.Apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; });
  std::uint64_t seen = 0;
  // Keys mostly come in the order of the fields (every writer of these records keeps it), so the
  // field after the last one read is tried first, and the others only when it is not the key.
  std::size_t expected = 0;
  if (!in.Take('}')) {
    do {
      std::string_view key;
      if (!in.Key(key)) return false;
      std::size_t index = keys.size();
      if (expected < keys.size() && keys[expected] == key) {
        index = expected;
      } else {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          if (keys[i] == key) {
            index = i;
            break;
          }
        }
      }
      if (index < keys.size()) {
        const std::uint64_t bit = std::uint64_t{1} << index;
        if ((seen & bit) != 0) return false;
        seen |= bit;
        bool read = false;
        std::size_t i = 0;
        fields.Apply([&](const auto&... f) {
          ((read = i++ == index ? ReadDirect(in, obj.*(f.member)) : read), ...);
        });
        if (!read) return false;
        expected = index + 1;
      } else {
        // A member the record does not have is passed over in place: nothing of it is built.
        bool near = fields.Apply(
            [&](const auto&... f) { return (Direct::SameIgnoringCase(f.key, key) || ...); });
        if (near || !in.Skip()) return false;
      }
    } while (in.Take(','));
    if (!in.Take('}')) return false;
  }
  in.Leave();
  return true;
}

// Mirrors Read, case for case.
template <class T>
bool ReadDirect(Direct& in, T& out) {
  if constexpr (std::is_same_v<T, Value>) {
    return in.Generic(out);
  } else if constexpr (std::is_same_v<T, Box>) {
    return in.Generic(*out);
  } else if constexpr (SelfDescribed<T>) {
    return ReadDirectThroughTree(in, &ReadFromTree<T>, &out);
  } else if constexpr (requires { typename T::value_type; out.has_value(); }) {
    if (in.TakeNull()) {
      out.reset();
      return true;
    }
    typename T::value_type inner{};
    if (!ReadDirect(in, inner)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (Record<T> || std::is_same_v<T, std::string> || std::is_same_v<T, Time> ||
                       IsVector<T>::value) {
    if (in.TakeNull()) {
      if constexpr (requires { out.clear(); }) out.clear();
      return true;
    }
    if constexpr (Record<T>) {
      if constexpr (!KeysApart(T::JsonFields())) {
        return false;
      } else {
        return ReadDirectRecord(in, out, T::JsonFields());
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      out.clear();
      return in.String(out);
    } else if constexpr (std::is_same_v<T, Time>) {
      // Read in place, without a copy, unless the text escapes something.
      std::string_view view;
      std::string text;
      if (!in.PlainString(view)) {
        if (!in.String(text)) return false;
        view = text;
      }
      auto t = Time::Parse(view);
      if (!t) return false;
      out = *t;
      return true;
    } else {
      if (!in.Take('[') || !in.Enter()) return false;
      out.clear();
      if (!in.Take(']')) {
        do {
          // Read where it stays: a record is not moved once read (a failed read is thrown away
          // whole by the caller).
          if (!ReadDirect(in, out.emplace_back())) return false;
        } while (in.Take(','));
        if (!in.Take(']')) return false;
      }
      in.Leave();
      return true;
    }
  } else {
    // Numbers, booleans, maps: small values, read through the tree's own rules.
    return ReadDirectThroughTree(in, &ReadFromTree<T>, &out);
  }
}

}  // namespace lmr::json

// Compiles the codec of a type named with LMR_JSON_CODEC, in that type's own file. At namespace
// scope, outside any namespace.
#define LMR_JSON_CODEC_DEFINE(...)                                                           \
  template void lmr::json::Write<__VA_ARGS__>(lmr::json::Writer&, const __VA_ARGS__&);        \
  template lmr::Status lmr::json::Read<__VA_ARGS__>(const lmr::json::Value&, __VA_ARGS__&);   \
  template bool lmr::json::ReadDirect<__VA_ARGS__>(lmr::json::Direct&, __VA_ARGS__&)
