// The request MAC: proof that a request inside a session comes from the holder of the session
// key, bound to the method, host, path, query and a per-request id. The client computes it for
// the "X-Tarnwick-MAC" header; the service recomputes it to check the header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::transport {

inline constexpr std::string_view kMACHeader = "X-Tarnwick-MAC";

// HMAC-SHA256 keyed with the session's raw key over the MAC key label: the 32-byte MAC key.
Result<SecretBytes> GenerateSessionMACKey(std::span<const std::uint8_t> session_key);

// The text the MAC covers: session id "|" METHOD "|" host path "?" query "|v1|" request id.
// The host is lower-cased without its port, the path is decoded and the query is the raw text
// (the "?" is written even when the query is empty).
Result<std::string> GenerateMACMessage(std::string_view method, std::string_view url,
                                       std::string_view session_id, std::string_view request_id);

// The MAC value: the first 12 bytes of HMAC-SHA256 over the message, unpadded base64url.
Result<std::string> ComputeRequestMAC(std::span<const std::uint8_t> session_key,
                                      std::string_view method, std::string_view url,
                                      std::string_view session_id, std::string_view request_id);

// The whole header value: "v1|" request id "|" MAC value.
Result<std::string> RequestMACHeader(std::span<const std::uint8_t> session_key,
                                     std::string_view method, std::string_view url,
                                     std::string_view session_id, std::uint64_t request_id);

}  // namespace lmr::transport
