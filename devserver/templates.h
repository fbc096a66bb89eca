// The item categories the service offers: each template lists a category's sections and fields
// with their English titles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmr::devserver {

// Template UUIDs the seeder writes items with.
inline constexpr std::string_view kLoginTemplate = "001";
inline constexpr std::string_view kCreditCardTemplate = "002";
inline constexpr std::string_view kSecureNoteTemplate = "003";
inline constexpr std::string_view kIdentityTemplate = "004";
inline constexpr std::string_view kPasswordTemplate = "005";
inline constexpr std::string_view kDocumentTemplate = "006";
inline constexpr std::string_view kMembershipTemplate = "105";
inline constexpr std::string_view kWirelessRouterTemplate = "112";

// The version of the template list.
inline constexpr std::int64_t kTemplatesVersion = 1;

// {"version":N,"templates":[...]}: every template, in a fixed order.
std::string TemplatesJson();

}  // namespace lmr::devserver
