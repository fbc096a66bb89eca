#include "server/update/update.h"

#include "json/codec.h"
#include "platform/platform.h"
#include "server/device/device.h"
#include "transport/client.h"
#include "util/quote.h"

namespace lmr::update {

std::string_view ChannelText(bool beta) { return beta ? "Y" : "N"; }

std::string GetURL(std::string_view channel) {
  std::string host = LMR_UPDATE_HOST;
  // The quoted name is the environment variable, the bare one above the build's macro. An empty
  // variable counts as unset.
  if (auto override_host = platform::Getenv("LMR_UPDATE_HOST");
      override_host && !override_host->empty()) {
    host = *override_host;
  }
  std::string url = "https://" + host + "/check/1/0/CLI/en/";
  url.append(device::kClientVersion).append("/").append(channel);
  return url;
}

Result<UpdateResponse> Check(transport::HttpClient& http, std::string_view channel) {
  auto req = transport::NewRequest(transport::HttpMethod::kGet, GetURL(channel));
  if (!req) return Fail(req.error());
  // The release service may move; the check carries no credentials, and https is kept.
  req->Redirects = transport::RedirectScope::kHttpsElsewhereWithoutCredentials;
  req->MaxAnswerBytes = req->MaxErrorAnswerBytes = transport::kMaxUnauthenticatedAnswerBytes;
  auto resp = http.Do(*req);
  if (!resp) return Fail(resp.error());
  return json::Unmarshal<UpdateResponse>(resp->Body);
}

std::string FormatUpdateResponse(const std::optional<UpdateResponse>& response) {
  const std::string running(kVersion);
  if (!response) return "You are running version " + running;
  // Any other value, an empty one included, is reported as running the latest version.
  if (response->Available == "1") {
    // The version and the address come from the update service and are shown on the terminal.
    std::string text = "Version " + EscapeControls(response->Version) +
                       " is available! (You are running version " + running + ")";
    if (response->Sources && !response->Sources->empty()) {
      return text + " Please download our latest version here: " +
             EscapeControls(response->Sources->front().URL);
    }
    return text + " Please download our latest version.";
  }
  return "You are running the latest version (" + running + "). Thank you for staying up-to-date!";
}

std::optional<std::string> LatestDownloadURL(transport::HttpClient& http) {
  auto answer = Check(http, ChannelText(false));
  // Available is not consulted: the first source is returned even when no newer release is
  // announced. Errors, a missing list and an empty one all give nothing.
  if (!answer || !answer->Sources || answer->Sources->empty()) return std::nullopt;
  return answer->Sources->front().URL;
}

}  // namespace lmr::update

LMR_JSON_CODEC_DEFINE(lmr::update::UpdateSource);
LMR_JSON_CODEC_DEFINE(lmr::update::UpdateResponse);
