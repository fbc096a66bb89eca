// Asking the update service whether a newer release of the client exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "transport/client.h"
#include "util/error.h"

namespace lmr::update {

// The version shown to users.
inline constexpr std::string_view kVersion = LMR_VERSION;

struct UpdateSource {
  std::string Name;
  std::string URL;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &UpdateSource::Name),
                        json::Field("url", &UpdateSource::URL));
  }
};

struct UpdateResponse {
  std::string Available;  // "1" when a newer release exists
  std::string Version;
  std::string Relnotes;
  // In the service's order; nothing when the answer has no list.
  std::optional<std::vector<UpdateSource>> Sources;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("available", &UpdateResponse::Available),
                        json::Field("version", &UpdateResponse::Version),
                        json::Field("relnotes", &UpdateResponse::Relnotes),
                        json::Field("sources", &UpdateResponse::Sources));
  }
};

// The release channel text: "Y" for the beta channel, "N" otherwise.
std::string_view ChannelText(bool beta);

// https://<host>/check/1/0/CLI/en/<build>/<channel>. The host is LMR_UPDATE_HOST from the
// environment (a host, or host:port) when set, else the one of the build. The channel is put
// in as it is.
std::string GetURL(std::string_view channel);

// Asks the update service. Whatever the HTTP status, an answer whose body reads as an
// UpdateResponse is the result; transport and JSON errors are returned.
Result<UpdateResponse> Check(transport::HttpClient& http, std::string_view channel);

// The one line that tells the user the result; nothing stands for "no answer".
std::string FormatUpdateResponse(const std::optional<UpdateResponse>& response);

// The first download source of the update service, which a client whose API is deprecated is
// pointed at; nothing when the service does not tell.
std::optional<std::string> LatestDownloadURL(transport::HttpClient& http);

}  // namespace lmr::update

LMR_JSON_CODEC(lmr::update::UpdateSource);
LMR_JSON_CODEC(lmr::update::UpdateResponse);
