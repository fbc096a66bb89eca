/*
 * Seals documents in memory, serves them from a local HTTP server and checks what a download
 * requests, returns and refuses. MakeDocument yields the raw stored bytes together with the item
 * whose details describe them; a test puts those bytes, changed or not, into FileService's body
 * and calls Download with the item. FileService answers with unsealed bytes, while the upload test
 * uses testing::FakeService, whose answers are sealed under the session key.
 */
#include "server/action/documents.h"

#include <gtest/gtest.h>

#include "base64/base64.h"
#include "crypto/sha/sha.h"
#include "json/json.h"
#include "json/value.h"
#include "server/action/client.h"
#include "server/errors/errors.h"
#include "server/model/item.h"
#include "server/model/vaultitemupdate.h"
#include "testutil/fake_service.h"
#include "testutil/scratch_home.h"
#include "testutil/test_server.h"
#include "testutil/vault_fixture.h"

namespace lmr::action {
namespace {

// A stored file as the service keeps it, and the item that points to it.
struct StoredDocument {
  std::string stored;
  local::DecryptedVaultItem item;
};

StoredDocument MakeDocument(std::string_view contents, bool signing_key) {
  auto key = *crypto::NewRandomSymmetricKey();
  auto sealed = *key.Encrypt(ToBytes(contents));
  // The sealed data is Base64 text but the service keeps raw bytes, so it is decoded first. The
  // nonce is not among these bytes and reaches Download through the item's attributes.
  auto stored = *base64::RawURLDecode(sealed.Data);
  model::DocumentItem doc;
  doc.Attributes.DocumentID = "file1";
  doc.Attributes.Nonce = sealed.IV;
  // Hash and encrypted size both describe the sealed bytes, not the contents: "hello" is 5 bytes,
  // stored as 5 + 16 = 21 with the tag.
  doc.Attributes.IntegrityHash = base64::RawURLEncode(sha::Sha256(stored));
  doc.Attributes.FileName = "a.txt";
  doc.Attributes.EncryptedSize = static_cast<std::uint32_t>(stored.size());
  doc.Attributes.UnencryptedSize = static_cast<std::uint32_t>(contents.size());
  doc.Attributes.EncryptionKey = key;
  // Its presence alone matters to these tests, since it decides which path the download asks for.
  if (signing_key) doc.Attributes.SigningKey = *crypto::NewRandomSymmetricKey();
  StoredDocument out{std::string(stored.begin(), stored.end()), {}};
  out.item.UUID = "item1";
  out.item.Details = *json::Parse(json::Marshal(doc));
  return out;
}

// A service that answers document downloads with raw bytes.
class FileService {
 public:
  // Whatever the path, a GET under /api/ gets the same status and body. A wrong path therefore
  // does not fail by itself, and a test that cares must look at `paths`.
  FileService() {
    server_.Routes().Get("/api/.*", [this](const httplib::Request& req, httplib::Response& res) {
      paths.push_back(req.path);
      accept = req.get_header_value("Accept");
      res.status = status;
      res.set_content(body, status == 200 ? "application/octet-stream" : "application/json");
    });
    server_.Start();
    session = session::NewOpSession(server_.Base(), "sid", SecretBytes(32, 7), {});
  }
  // The server stops at once only when no connection of the client is left open.
  ~FileService() { client.CloseIdleConnections(); }
  // Members are built in the order declared, so the session and logger must stand before the
  // client made from them.
  session::LmrSession session;
  log::LMRLogger logger;
  Client client{logger, session};
  int status = 200;
  std::string body;
  std::vector<std::string> paths;
  std::string accept;

 private:
  testutil::ScratchHome home_;
  // Declared last and so destroyed first, while the strings and the vector its handler uses still
  // exist.
  testutil::RunningServer server_;
};

std::string Text(const SecretBytes& b) { return std::string(b.begin(), b.end()); }

TEST(Download, OpensTheStoredFileFromThePathItsKeysChoose) {
  auto vault = testing::OpenVault("vaultaaaaaaaaaaaaaaaaaaaaa", "Work");
  for (bool signing : {true, false}) {
    FileService service;
    StoredDocument doc = MakeDocument("hello\n", signing);
    service.body = doc.stored;
    auto contents = action::Download(service.client, vault, doc.item);
    ASSERT_TRUE(contents) << contents.error().Message();
    EXPECT_EQ(Text(*contents), "hello\n");
    ASSERT_EQ(service.paths.size(), 1u);
    // With a signing key the path names vault, item and file; without one it names the file alone.
    EXPECT_EQ(service.paths[0], signing ? "/api/v2/file/" + vault.Sealed.UUID + "/item1/file1"
                                        : "/api/v1/file/file1");
    EXPECT_EQ(service.accept, "application/octet-stream, application/json");
  }
}

TEST(Download, AcceptsHashAndNonceInStandardBase64WithPadding) {
  auto vault = testing::OpenVault("vaultaaaaaaaaaaaaaaaaaaaaa", "Work");
  FileService service;
  // Retry until the hash has characters that differ between the two alphabets.
  StoredDocument doc;
  std::string hash;
  // Each turn seals under a new key, so the hash changes although the contents stay empty. Without
  // a "-" or "_" in it, the swap below would leave the alphabet untested.
  do {
    doc = MakeDocument("", true);
    hash = (*doc.item.Details)["documentAttributes"]["integrityHash"].get<std::string>();
  } while (hash.find_first_of("-_") == std::string::npos);
  // A SHA-256 hash is 32 bytes, or 43 Base64 characters, so one "=" completes the last group of
  // four.
  for (char& c : hash) c = c == '-' ? '+' : c == '_' ? '/' : c;
  (*doc.item.Details)["documentAttributes"]["integrityHash"] = hash + "=";
  std::string nonce = (*doc.item.Details)["documentAttributes"]["nonce"].get<std::string>();
  for (char& c : nonce) c = c == '-' ? '+' : c == '_' ? '/' : c;
  (*doc.item.Details)["documentAttributes"]["nonce"] = nonce;
  service.body = doc.stored;
  EXPECT_EQ(doc.stored.size(), 16u);  // an empty file stores the tag alone
  auto contents = action::Download(service.client, vault, doc.item);
  ASSERT_TRUE(contents) << contents.error().Message();
  EXPECT_TRUE(contents->empty());
}

TEST(Download, Refusals) {
  auto vault = testing::OpenVault("vaultaaaaaaaaaaaaaaaaaaaaa", "Work");
  {
    FileService service;
    StoredDocument doc = MakeDocument("hello", true);
    service.body = doc.stored;
    // One flipped bit keeps the length at 21 bytes, so the size limit lets the answer through and
    // the integrity hash has to catch it.
    service.body[0] ^= 1;
    auto contents = action::Download(service.client, vault, doc.item);
    ASSERT_FALSE(contents);
    EXPECT_EQ(contents.error().Message(), "File is incomplete or damaged: download canceled");
  }
  {
    // Longer than the item's sealed details say the stored file is: stopped there.
    FileService service;
    StoredDocument doc = MakeDocument("hello", true);
    // One byte more than the 21 recorded in the item. The whole body would also fail the hash, so
    // the message is checked to show that the size limit stopped it.
    service.body = doc.stored + "x";
    auto contents = action::Download(service.client, vault, doc.item);
    ASSERT_FALSE(contents);
    EXPECT_TRUE(contents.error().Message().ends_with(": the answer is larger than 21 bytes"))
        << contents.error().Message();
  }
  {
    FileService service;
    local::DecryptedVaultItem login;
    login.UUID = "loginitem";
    login.Details = *json::Parse(R"({"fields":[]})");
    auto contents = action::Download(service.client, vault, login);
    ASSERT_FALSE(contents);
    EXPECT_EQ(contents.error().Message(), "loginitem is not a document");
    // Details without document attributes are refused before any request goes out.
    EXPECT_TRUE(service.paths.empty());
  }
  {
    FileService service;
    StoredDocument doc = MakeDocument("hello", true);
    service.status = 403;
    service.body = R"({"errorCode":101,"errorMessage":"no"})";
    auto contents = action::Download(service.client, vault, doc.item);
    ASSERT_FALSE(contents);
    // The download's answer goes through the same error mapping as every other answer.
    auto mapped = errors::IsOpError(service.status, service.body);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(contents.error().Text(), mapped->Text());
  }
}

TEST(Upload, SendsTheBytesAsTheyAre) {
  testing::FakeService service;
  service.answers["/api/v2/file"] =
      R"({"fileId":"f1","signingKey":{"alg":"A256GCM","ext":true,"k":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","key_ops":["decrypt","encrypt"],"kty":"oct","kid":"sk"}})";
  // The length is given because the data starts with a zero byte; built from the literal alone,
  // the string would end there and be empty.
  std::string data("\x00\x01raw", 5);
  auto answer = action::Upload(service.client, data);
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->FileID, "f1");
  ASSERT_TRUE(answer->SigningKey.has_value());
  EXPECT_EQ(answer->SigningKey->KID, "sk");
  EXPECT_EQ(service.received, std::vector<std::string>{"POST /api/v2/file"});
  // The request body arrives byte for byte, not sealed under the session key as the answer is.
  EXPECT_EQ(service.bodies.at(0), data);
}

}  // namespace
}  // namespace lmr::action
