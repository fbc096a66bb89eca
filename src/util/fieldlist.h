// An ordered list of a record's field descriptions (JSON keys, table columns): a plain aggregate
// rather than a std::tuple. Every file that includes a record's header compiles its list, and
// std::tuple's constructors cost several times more to compile than the whole of this.
#pragma once

#include <cstddef>
#include <utility>

namespace lmr {

template <std::size_t I, class F>
struct FieldSlot {
  F field;
};
template <class Indices, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  // Calls fn with every field, in order.
  template <class Fn>
  constexpr decltype(auto) Apply(Fn&& fn) const {
    return fn(static_cast<const FieldSlot<I, F>&>(*this).field...);
  }
};
template <class... F>
struct FieldList : FieldSlots<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t kSize = sizeof...(F);
};

template <class... F>
constexpr FieldList<F...> Fields(F... fields) {
  return {{{fields}...}};
}

// The fields of the first list, then those of the second.
template <class... A, class... B>
constexpr FieldList<A..., B...> Concat(const FieldList<A...>& a, const FieldList<B...>& b) {
  return a.Apply(
      [&](const A&... x) { return b.Apply([&](const B&... y) { return Fields(x..., y...); }); });
}

}  // namespace lmr
