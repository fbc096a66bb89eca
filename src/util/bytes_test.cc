#include "util/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/secrettext.h"

namespace lmr {
namespace {

// True when none of the `size` bytes at `data` lie inside the object at `object`.
template <class T>
bool OutsideObject(const T& object, const char* data, std::size_t size) {
  auto begin = reinterpret_cast<std::uintptr_t>(&object);
  auto end = begin + sizeof(T);
  auto p = reinterpret_cast<std::uintptr_t>(data);
  return p + size <= begin || p >= end;
}

// A std::string keeps short text inside the object, where the wiping allocator never sees it;
// the secret types keep every byte on the heap, whatever the length and however it was made.
TEST(SecretString, NeverKeepsItsBytesInsideTheObject) {
  for (std::size_t n = 0; n <= 64; ++n) {
    SCOPED_TRACE(n);
    const std::string text(n, 'k');
    SecretString made(text);
    EXPECT_EQ(made.view(), text);
    SecretString copy = made;
    SecretString grown;
    for (char c : text) grown += c;
    SecretString cut = SecretString(text + "tail").substr(0, n);
    const crypto::SecretText key(text);
    EXPECT_EQ(key.view(), text);
    for (const SecretString* s : {&made, &copy, &grown, &cut}) {
      EXPECT_EQ(s->view(), text);
      EXPECT_TRUE(OutsideObject(*s, s->data(), s->size()));
    }
    EXPECT_TRUE(OutsideObject(key, key.view().data(), key.view().size()));
  }
}

TEST(SecretString, EditsLikeAString) {
  SecretString s(std::string_view("line one\nline two"));
  EXPECT_EQ(s.find('\n'), 8u);
  EXPECT_EQ(s.substr(0, 8).view(), "line one");
  s.erase(0, 9);
  EXPECT_EQ(s.view(), "line two");
  s.append(" and", 4);
  s += std::string_view(" more");
  s.pop_back();
  EXPECT_EQ(s.view(), "line two and mor");
  EXPECT_EQ(s.back(), 'r');
  EXPECT_EQ(s.find('x'), SecretString::npos);
  s.erase(4, 100);  // a count past the end erases to the end
  EXPECT_EQ(s.view(), "line");
}

// Hands memory out as std::allocator does and keeps a copy of every buffer given back, taken
// after the wiping allocator above it has had its turn and before the memory is freed.
template <class T>
struct RecordingAllocator {
  using value_type = T;
  std::vector<std::string>* released;

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    released->emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  bool operator==(const RecordingAllocator& other) const { return released == other.released; }
};

// "hunter2" is short enough for a std::string's inline buffer; here every buffer the text
// passed through, the outgrown ones and the last, is all zeros when it is given back.
TEST(SecretString, EveryBufferItLeavesIsWiped) {
  std::vector<std::string> released;
  {
    using Alloc = CleansingAllocator<char, RecordingAllocator<char>>;
    BasicSecretString<Alloc> s{Alloc(RecordingAllocator<char>{&released})};
    for (char c : std::string_view("hunter2")) s += c;
    s.append(std::string(100, 'x'));
    EXPECT_EQ(s.view().substr(0, 7), "hunter2");
  }
  ASSERT_GE(released.size(), 2u);  // grown at least once, then released
  for (const std::string& buffer : released) {
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 0; }))
        << buffer.size();
  }
}

}  // namespace
}  // namespace lmr
