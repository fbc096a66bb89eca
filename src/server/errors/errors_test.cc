/*
 * Checks how IsOpError weighs an answer's status against its body. Inside a 200 the body's
 * errorCode becomes the error's code; under other statuses the status stays the code and the body
 * can only affect the text. Separate tests cover the status table used when a body cannot be
 * decoded, the four fixed errors that ignore the body, and the download advice for a deprecated
 * API. The last test keeps a running count of locator calls, so its steps depend on their order.
 */
#include "server/errors/errors.h"

#include <gtest/gtest.h>

namespace lmr::errors {
namespace {

// Rows that look alike differ in which source supplies the text. Code 104 under a 401 keeps 401
// and borrows the default message of 104, while 104 inside a 200 becomes the code and gets no
// message. A string "101" under a 403 does not decode as a number, so the status table supplies
// 101 and with it the default text.
TEST(IsOpError, MapsAnswersToTypedErrors) {
  struct Case {
    int status;
    std::string body;
    int code;
    std::string text;  // empty: success
  } cases[] = {
      {200, "", 0, ""},
      {200, "not json", 0, ""},
      {200, R"({"kid":"k","enc":"A256GCM","data":"x"})", 0, ""},  // a sealed answer
      {200, R"({"errorCode":0,"errorMessage":"ignored"})", 0, ""},
      {200, R"({"errorCode":104})", 104, "104: "},                // no default message inside a 200
      {200, R"({"ERRORCODE":7,"errormessage":"m"})", 7, "7: m"},  // keys match without case
      {200, R"({"data":"eRRor","ErrOrcOde":5})", 5, "5: "},
      {200, R"({"\u0065rrorCode":9})", 9, "9: "},  // a key spelt with an escape
      {401, "", 401, "401: Not authenticated."},
      {400, R"({"errorCode":100,"errorMessage":"x"})", 400, "400: x"},
      {400, R"({"other":1})", 400, "400: "},  // decodes: code 0, no message
      {400, "null", 400, "400: "},
      {403, R"({"errorCode":"101"})", 403,
       "403: Operation not permitted. You do not have the "
       "necessary permission to add or update the item."},
      {401, R"({"errorCode":104})", 401,
       "401: Incorrect version value. The item has an incorrect itemVersion value."},
      {500, "<html>oops</html>", 500,
       "500: Internal server error. Something unexpected happened when attempting to update the "
       "item."},
      {204, "", 204, "204: "},
      {201, R"({"errorCode":0})", 201, "201: "},
      {502, "", 502, "502: "},
      {445, "", 445, "445: Deprecated API. Update to the latest version."},
      // The server's text goes into one error line on a terminal: controls are escaped.
      {500, R"({"errorCode":7,"errorMessage":"one\ntwo\r\t\u001b[31mred\u007f\u009b2J é"})",
       500, "500: one\\ntwo\\r\\t\\x1b[31mred\\x7f\\u009b2J é"},
      {200, R"({"errorCode":7,"errorMessage":"a\nb"})", 7, "7: a\\nb"},
      // ... and a message of megabytes is cut, between characters.
      {400, R"({"errorMessage":")" + std::string(1023, 'x') + "é" + std::string(5000, 'y') + R"("})",
       400, "400: " + std::string(1023, 'x') + "..."},
  };
  for (const auto& c : cases) {
    auto err = IsOpError(c.status, c.body);
    // An error's text holds at least its code and a colon, as in "204: ", so an empty expected
    // text can stand for success. The row's code is not compared then.
    if (c.text.empty()) {
      // The streamed err->Text() is evaluated only when the expectation fails, that is, when there
      // is an error to dereference.
      EXPECT_FALSE(err) << c.status << " " << c.body << " -> " << err->Text();
      continue;
    }
    ASSERT_TRUE(err) << c.status << " " << c.body;
    EXPECT_TRUE(err->HasCode());
    EXPECT_EQ(err->Code(), c.code) << c.status << " " << c.body;
    EXPECT_EQ(err->Text(), c.text) << c.status << " " << c.body;
  }
}

// Statuses without an entry must give 0, including 433, a gap in the middle of the 432 to 442 run.
TEST(IsOpError, StatusTableWhenTheBodyIsUnreadable) {
  const std::pair<int, int> table[] = {
      {400, 100}, {401, 102}, {403, 101}, {410, 114}, {413, 118}, {415, 105}, {432, 106},
      {434, 110}, {435, 107}, {436, 109}, {437, 108}, {438, 112}, {439, 113}, {440, 115},
      {441, 119}, {442, 120}, {444, 123}, {445, 125}, {446, 126}, {461, 127}, {500, 103},
      {200, 0},   {404, 0},   {502, 0},   {433, 0},
  };
  for (const auto& [status, code] : table) EXPECT_EQ(StatusErrorCode(status), code) << status;
}

TEST(IsOpError, FixedErrorsAreSingleValuesWhateverTheBody) {
  struct Case {
    int status;
    const Error& fixed;
    const char* text;
  } cases[] = {{404, ErrNotFound(), "404: Not Found"},
               {409, ErrConflict(), "409: Conflict"},
               {429, ErrTooManyRequests(), "429: Too Many Requests"},
               {443, ErrInvalidEmail(), "443: Invalid Email Address"}};
  for (const auto& c : cases) {
    // The second body carries a code and message that would show up as "x" under a 400; here
    // neither may reach the text.
    for (const char* body : {"", R"({"errorCode":100,"errorMessage":"x"})"}) {
      auto err = IsOpError(c.status, body);
      ASSERT_TRUE(err);
      EXPECT_TRUE(err->Is(c.fixed)) << c.status;
      EXPECT_EQ(err->Text(), c.text);
    }
  }
  // Same text, different value: only the fixed error itself is recognised.
  EXPECT_FALSE(LmrError(404, "Not Found").Is(ErrNotFound()));
  EXPECT_FALSE(ErrNotFound().Is(ErrConflict()));
}

TEST(IsOpError, DeprecatedApiPointsAtTheDownload) {
  int asked = 0;
  std::optional<std::string> answer = "https://downloads.example.com/lmr";
  // Captures by reference, so later changes to answer alter what the same locator returns.
  const DownloadLocator locator = [&]() {
    ++asked;
    return answer;
  };
  // An empty body leaves the code to the status: 445 maps to 125, the deprecated-API code, which
  // is what triggers the question.
  auto err = IsOpError(445, "", locator);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Code(), 445);
  EXPECT_EQ(err->Message(),
            "Deprecated API. Download the latest version: https://downloads.example.com/lmr");
  // A body naming code 125 under another status asks too; its own message gives way.
  err = IsOpError(400, R"({"errorCode":125,"errorMessage":"old"})", locator);
  EXPECT_EQ(err->Text(),
            "400: Deprecated API. Download the latest version: https://downloads.example.com/lmr");
  EXPECT_EQ(asked, 2);
  // The locator's text is escaped like the server's, since it ends up in the same error line.
  answer = "https://downloads.example.com/lmr\n\u001b[2J";
  EXPECT_EQ(IsOpError(445, "", locator)->Message(),
            "Deprecated API. Download the latest version: "
            "https://downloads.example.com/lmr\\n\\x1b[2J");

  answer.reset();  // the check failed or listed no source
  EXPECT_EQ(IsOpError(445, "", locator)->Message(), "Deprecated API. Update to the latest version.");
  // With no location to offer, the body's own message is kept; the plain advice appears above
  // because that body was empty.
  EXPECT_EQ(IsOpError(400, R"({"errorCode":125,"errorMessage":"old"})", locator)->Message(), "old");

  // Inside a 200 answer the code is taken as it is; nothing is asked.
  EXPECT_EQ(IsOpError(200, R"({"errorCode":125})", locator)->Text(), "125: ");
  // Two calls were counted earlier, then one for the address with control characters and two for
  // the reset answer; the 200 adds none.
  EXPECT_EQ(asked, 5);
}

}  // namespace
}  // namespace lmr::errors
