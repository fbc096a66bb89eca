// base64url (RFC 4648 section 5), the text form of every byte value in the records.
#pragma once

#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::base64 {

// Unpadded base64url.
std::string RawURLEncode(const std::uint8_t* data, std::size_t size);
template <class Container>
std::string RawURLEncode(const Container& c) {
  return RawURLEncode(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
}
// Padded base64url.
std::string URLEncode(const std::uint8_t* data, std::size_t size);
template <class Container>
std::string URLEncode(const Container& c) {
  return URLEncode(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
}

// The lenient decoder for received values: missing "=" padding is added, then the text is
// decoded as padded base64url.
Result<Bytes> RawURLDecode(std::string_view text);
// The same into wiped memory, for bytes that are opened in place.
Status RawURLDecodeInto(std::string_view text, SecretBytes& out);
// Strict unpadded decoding: any "=" is refused.
Result<Bytes> RawURLDecodeStrict(std::string_view text);
// Strict padded decoding.
Result<Bytes> URLDecode(std::string_view text);

}  // namespace lmr::base64
