// Server addresses (url::New for what a user types at sign-in, LmrURL::Parse for stored ones)
// and the endpoints built from them: an accepted address keeps a base text that reads back to
// the same scheme, host and port, and no value put into an endpoint changes which server or
// which path segment it names.
#include "fuzz_util.h"
#include "server/url/url.h"

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Every "%" starts an escape and none of `forbidden` stands as itself.
void CheckEscaped(const std::string& out, std::string_view forbidden, std::string_view in) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    LMR_FUZZ_CHECK(c > 0x20 && c < 0x7f, in);
    LMR_FUZZ_CHECK(forbidden.find(out[i]) == std::string_view::npos, in);
    if (c == '%') LMR_FUZZ_CHECK(i + 2 < out.size() && IsHex(out[i + 1]) && IsHex(out[i + 2]), in);
  }
  LMR_FUZZ_CHECK(out != "." && out != "..", in);
}

void CheckBase(const lmr::url::LmrURL& u, std::string_view in) {
  std::string base = u.String();
  auto again = lmr::url::LmrURL::Parse(base);
  LMR_FUZZ_CHECK(again.has_value(), base);
  LMR_FUZZ_CHECK(again->Scheme() == u.Scheme() && again->Host() == u.Host(), base);
  LMR_FUZZ_CHECK(again->String() == base, base);
  (void)u.Shorthand();
  (void)u.Hostname();
  (void)u.Path();
  (void)u.RequestURI();
  (void)u.Text();
  (void)in;
}

void CheckEndpoint(const lmr::url::LmrURL& u, const std::string& endpoint, std::string_view value) {
  std::string base = u.String();
  LMR_FUZZ_CHECK(endpoint.compare(0, base.size(), base) == 0, endpoint);
  auto parsed = lmr::url::LmrURL::Parse(endpoint);
  LMR_FUZZ_CHECK(parsed.has_value(), endpoint);
  LMR_FUZZ_CHECK(parsed->Host() == u.Host(), endpoint);
  LMR_FUZZ_CHECK(!parsed->EscapedPath().empty() && parsed->EscapedPath()[0] == '/', endpoint);
  (void)value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  auto parts = fuzz::Split(fuzz::AsText(data, size), '\n', 2);
  const std::string& address = parts[0];
  std::string value = parts.size() > 1 ? parts[1] : "";

  std::string seg = url::EscapePathSegment(value);
  CheckEscaped(seg, "/?#[]\"<>\\^`{|} ", value);
  std::string query = url::EscapeQueryValue(value);
  CheckEscaped(query, "&=+#?[]\"<>\\^`{|} ", value);

  if (auto u = url::LmrURL::Parse(address)) {
    CheckBase(*u, address);
    auto text = url::LmrURL::Parse(u->Text());
    LMR_FUZZ_CHECK(text.has_value(), u->Text());
  }
  auto u = url::New(address);
  if (!u) return 0;
  CheckBase(*u, address);
  CheckEndpoint(*u, u->GetVault(value, value), value);
  CheckEndpoint(*u, u->Item(value, value), value);
  CheckEndpoint(*u, u->Users(value, value, value), value);
  CheckEndpoint(*u, u->Lookup(value, value, value, value, value), value);
  CheckEndpoint(*u, u->RemoveMemberFromGroup(value, value), value);
  CheckEndpoint(*u, u->AccountInfo(value), value);
  CheckEndpoint(*u, u->Events(-1, value), value);
  return 0;
}
