// json::Value in full (the JSON library behind it) and the definitions of the JSON readers
// declared in json/json.h. Included by the files that handle generic values and by those that
// compile a record's codec (LMR_JSON_CODEC_DEFINE).
#pragma once

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "json/json.h"

namespace lmr::json {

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
    out = Copy(v);
    return {};
  } else if constexpr (std::is_same_v<T, Box>) {
    *out = Copy(v);
    return {};
  } else if constexpr (requires { typename T::value_type; out.has_value(); }) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (Status st = Read(v, inner); !st) return st;
    out = std::move(inner);
    return {};
  } else {
    if (v.is_null()) {
      // null reads as "no value": lists and maps become empty, other fields stay as they are.
      if constexpr (requires { out.clear(); }) out.clear();
      return {};
    }
    if constexpr (Record<T>) {
      if (!v.is_object()) return std::unexpected(TypeError(v, "object"));
      if (!CountRecordFields(decltype(T::JsonFields())::kSize)) {
        return std::unexpected(TooManyValues());
      }
      Status st;
      T::JsonFields().Apply(
          [&](const auto&... f) { ((st ? void(st = ReadField(v, out, f)) : void()), ...); });
      return st;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!v.is_string()) return std::unexpected(TypeError(v, "string"));
      out = v.get_ref<const std::string&>();
      return {};
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) return std::unexpected(TypeError(v, "bool"));
      out = v.get<bool>();
      return {};
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!v.is_number()) return std::unexpected(TypeError(v, "number"));
      out = v.get<double>();
      return {};
    } else if constexpr (std::is_integral_v<T>) {
      if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return std::unexpected(TypeError(v, "integer in range"));
        }
        out = static_cast<T>(u);
        return {};
      }
      if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (i > 0 && static_cast<std::uint64_t>(i) >
                          static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
          return std::unexpected(TypeError(v, "integer in range"));
        }
        out = static_cast<T>(i);
        return {};
      }
      // "-0" is read as a negative zero; as an integer it is plain zero.
      if (v.is_number_float() && v.get<double>() == 0 && std::signbit(v.get<double>())) {
        out = 0;
        return {};
      }
      return std::unexpected(TypeError(v, "integer"));
    } else if constexpr (std::is_same_v<T, Time>) {
      if (!v.is_string()) return std::unexpected(TypeError(v, "time"));
      auto t = Time::Parse(v.get_ref<const std::string&>());
      if (!t) return std::unexpected(t.error());
      out = *t;
      return {};
    } else if constexpr (requires { typename T::mapped_type; }) {
      if (!v.is_object()) return std::unexpected(TypeError(v, "object"));
      out.clear();
      for (const auto& [k, item] : v.items()) {
        typename T::mapped_type m{};
        if (Status st = Read(item, m); !st) return st;
        out.emplace(k, std::move(m));
      }
      return {};
    } else if constexpr (requires { out.push_back(std::declval<typename T::value_type>()); }) {
      if (!v.is_array()) return std::unexpected(TypeError(v, "array"));
      out.clear();
      out.reserve(v.size());
      for (const auto& item : v) {
        typename T::value_type e{};
        if (Status st = Read(item, e); !st) return st;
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
    Value v;
    return in.Generic(v) && Read(v, out).has_value();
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
    Value v;
    return in.Generic(v) && Read(v, out).has_value();
  }
}

}  // namespace lmr::json

// Compiles the codec of a type named with LMR_JSON_CODEC, in that type's own file. At namespace
// scope, outside any namespace.
#define LMR_JSON_CODEC_DEFINE(...)                                                           \
  template void lmr::json::Write<__VA_ARGS__>(lmr::json::Writer&, const __VA_ARGS__&);        \
  template lmr::Status lmr::json::Read<__VA_ARGS__>(const lmr::json::Value&, __VA_ARGS__&);   \
  template bool lmr::json::ReadDirect<__VA_ARGS__>(lmr::json::Direct&, __VA_ARGS__&)
