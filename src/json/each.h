// Reading a long array of records one element at a time: each element is handed on as soon as
// it is read, so the array is never held whole.
#pragma once

#include <functional>

#include "json/json.h"

namespace lmr::json {

// Stands in a record where a std::vector<E> would: every element read goes to Take, in order.
// Take returns false to end the reading there.
template <class E>
struct EachOf {
  std::function<bool(E& element)> Take;
};

// Reads an array as the vector reader does, handing each element on instead of keeping it.
template <class E>
bool ReadDirect(Direct& in, EachOf<E>& out) {
  if (in.TakeNull()) return true;
  if (!in.Take('[') || !in.Enter()) return false;
  if (!in.Take(']')) {
    do {
      E element{};
      if (!ReadDirect(in, element) || !out.Take(element)) return false;
    } while (in.Take(','));
    if (!in.Take(']')) return false;
  }
  in.Leave();
  return true;
}

}  // namespace lmr::json
