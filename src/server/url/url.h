// The server address of an account and the URL of every endpoint of the service's API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>

#include "util/error.h"

namespace lmr::url {

// Percent-escapes every byte that may not stand as itself in one path segment (RFC 3986 pchar),
// so "/", "?", "#", "%" and ".." tricks stay data. Ordinary e-mail addresses and UUIDs pass
// unchanged ("+" and "@" included).
std::string EscapePathSegment(std::string_view value);
// Percent-escapes a query value: "&", "=", "+", "#", "%" and every byte outside the safe set.
std::string EscapeQueryValue(std::string_view value);

// One parsed absolute URL. Endpoint builders start from the base text (scheme "://" host and
// port); the path, query and user information of the stored address never reach an endpoint.
class LmrURL {
 public:
  // Parses an absolute URL as it is, without the sign-in address rules of New.
  static Result<LmrURL> Parse(std::string_view text);

  // The base text: scheme "://" host, with the port when there is one.
  std::string String() const;
  // The host up to its first "." (all of it when it has none): the default account shorthand.
  std::string Shorthand() const;

  const std::string& Scheme() const { return scheme_; }
  // Host with its port, as written in the URL ("[::1]:8080" keeps its brackets).
  std::string Host() const;
  // Host without port and without the brackets of an IPv6 literal.
  std::string Hostname() const;
  const std::string& Port() const { return port_; }
  // The path as written (escapes kept); "/" when the URL has none.
  const std::string& EscapedPath() const { return path_; }
  // The path with its escapes decoded.
  std::string Path() const;
  const std::string& RawQuery() const { return query_; }
  // Escaped path, then "?" and the query when there is one.
  std::string RequestURI() const;
  // The whole URL: base text, then the path (unless it is only "/"), query and fragment.
  std::string Text() const;
  // Replaces the host and port; an empty port leaves none.
  void SetHost(std::string host, std::string port);

  // ---- endpoints; values are inserted as given, without escaping ----
  std::string Lookup(std::string_view email, std::string_view secretKeyFormat,
                     std::string_view secretKeyAccountID, std::string_view userUUID,
                     std::string_view deviceUUID) const;
  std::string Device() const;
  std::string Reauthorize(std::string_view deviceUUID) const;
  std::string Auth() const;
  std::string Verify() const;
  std::string MFA() const;
  std::string Duo() const;
  std::string CheckDuo() const;
  std::string Signout() const;
  std::string AccountInfo(std::string_view attrs) const;
  std::string AccountOverview() const;
  std::string KeySets() const;
  std::string Templates(std::int64_t version) const;
  std::string GetVaults() const;
  std::string GetVault(std::string_view vaultUUID, std::string_view attrs) const;
  std::string PostVault() const;
  std::string DeleteVault(std::string_view vaultUUID) const;
  std::string EmptyTrash(std::string_view vaultUUID, std::int64_t contentVersion) const;
  std::string Overviews(std::string_view vaultUUID) const;
  std::string Item(std::string_view vaultUUID, std::string_view itemUUID) const;
  std::string UpdateVaultItems(std::string_view vaultUUID, std::int64_t contentVersion) const;
  std::string Upload() const;
  std::string DownloadV1(std::string_view documentID) const;
  std::string DownloadV2(std::string_view vaultUUID, std::string_view itemUUID,
                         std::string_view documentID) const;
  std::string User(std::string_view userUUID, std::string_view attrs) const;
  std::string Users(std::string_view state, std::string_view type, std::string_view email) const;
  std::string Suspend(std::string_view userUUID) const;
  std::string Reactivate(std::string_view userUUID) const;
  std::string Person(std::string_view userUUID) const;
  std::string ChangeName() const;
  std::string EnableTravelPeople() const;
  std::string DisableTravelPeople() const;
  std::string Group(std::string_view groupUUID, std::string_view groupAttr) const;
  std::string CreateGroup() const;
  std::string DeleteGroup(std::string_view groupUUID) const;
  std::string UpdateGroupAttributes(std::string_view groupUUID) const;
  std::string UpdateGroupPermissions(std::string_view groupUUID) const;
  std::string AddMemberToGroup(std::string_view groupUUID) const;
  std::string RemoveMemberFromGroup(std::string_view groupUUID, std::string_view userUUID) const;
  std::string AddUserVaultAccess(std::string_view vaultUUID) const;
  std::string RemoveUserVaultAccess(std::string_view vaultUUID, std::string_view userUUID) const;
  std::string Transfer() const;
  std::string StartTransfer(std::string_view userUUID) const;
  std::string UserTransferableKeys(std::string_view userUUID) const;
  std::string CompleteUserTransfer(std::string_view userUUID) const;
  std::string GetTransferPersonalVault(std::string_view userUUID) const;
  std::string AcceptUserTransfer() const;
  std::string Events(std::int64_t eventID, std::string_view direction) const;

 private:
  friend Result<LmrURL> New(std::string_view text);

  // Base text followed by the given pieces.
  template <class... Parts>
  // Literal path text is appended as written; values (string_view) are percent-escaped so that a
  // value can never change which endpoint a URL names.
  std::string Endpoint(const Parts&... parts) const {
    std::string out = String();
    bool in_query = false;
    auto add = [&](const auto& part) {
      if constexpr (std::is_same_v<std::decay_t<decltype(part)>, std::string_view>) {
        out.append(in_query ? EscapeQueryValue(part) : EscapePathSegment(part));
      } else {
        std::string_view literal(part);
        if (literal.find('?') != std::string_view::npos) in_query = true;
        out.append(literal);
      }
    };
    (add(parts), ...);
    return out;
  }

  std::string scheme_;
  std::string host_;  // without port; IPv6 literals keep their brackets
  std::string port_;
  std::string path_;
  std::string query_;
  bool has_query_ = false;
  std::string fragment_;
  bool has_fragment_ = false;
};

// The address for what a user types at sign-in: "https://" is put in front unless the text
// begins with "http", and a host name without a dot gets the default account domain
// ("my-team" becomes my-team.<default domain>; a port stays after the host).
Result<LmrURL> New(std::string_view text);

// The host name of an address as LmrURL::Parse reads it, or none when it does not parse.
std::optional<std::string> HostnameOf(std::string_view address);

}  // namespace lmr::url
