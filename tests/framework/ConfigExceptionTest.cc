// Exceptions, the message logger and the MD5 digest.
#include "framework/interface/Digest.h"
#include "framework/interface/Exception.h"
#include "framework/interface/MessageLogger.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ConfigException, StreamingKeepsTheThrownType) {
  try {
    // A throw uses the static type of its whole expression, so the result of << must still be an
    // edm::Exception. If it were the base type, the handler below would not match and the
    // exception would escape the test.
    throw edm::Exception(edm::errors::Configuration) << "failed to parse \""
                                                     << "pt >"
                                                     << "\"";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::Configuration);
    EXPECT_EQ(e.returnCode(), 8009);
    EXPECT_EQ(e.category(), "Configuration");
    EXPECT_EQ(e.message(), "failed to parse \"pt >\"");
  }
  try {
    throw edm::Exception(edm::errors::InvalidReference, "ValueMap: no associated value for given product and index\n");
  } catch (vorn::Exception const& e) {  // host errors are caught as vorn::Exception too
    EXPECT_EQ(e.category(), "InvalidReference");
    // The trailing newline belongs to the text passed in and must come back unchanged.
    EXPECT_EQ(e.message(), "ValueMap: no associated value for given product and index\n");
  }
  EXPECT_EQ(edm::Exception(edm::errors::ProductNotFound).returnCode(), 8006);
}

TEST(ConfigException, WhatShowsCategoryMessageAndContext) {
  vorn::Exception e("LogicError");
  e << "Inconsistent pellixMetadata "
    << "tag"
    << " (" << 3 << ")";
  // Context is kept apart from the message: message() must stay as streamed, while what() shows
  // both.
  e.addContext("writing run 1");
  std::string const what = e.what();
  EXPECT_EQ(e.message(), "Inconsistent pellixMetadata tag (3)");
  EXPECT_NE(what.find("LogicError"), std::string::npos);
  EXPECT_NE(what.find(e.message()), std::string::npos);
  EXPECT_NE(what.find("writing run 1"), std::string::npos);
  EXPECT_EQ(vorn::Exception("NoRecord").message(), "");
}

TEST(ConfigMessageLogger, CaptureCollectsCategorySeverityAndText) {
  edm::ScopedMessageCapture capture;
  edm::LogWarning("PellixOutputModule") << "flushing after " << 1000 << " events";
  std::thread other([] { edm::LogError("Other") << "from a thread"; });
  // Joining before reading the capture fixes the order, warning first and error second, and shows
  // that the capture also receives messages from other threads.
  other.join();
  auto const messages = capture.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].severity, edm::Severity::Warning);
  EXPECT_EQ(messages[0].category, "PellixOutputModule");
  EXPECT_EQ(messages[0].text, "flushing after 1000 events");
  EXPECT_EQ(edm::formatMessage(messages[0]), "%MSG-w PellixOutputModule: flushing after 1000 events");
  EXPECT_EQ(messages[1].severity, edm::Severity::Error);
}

TEST(ConfigMessageLogger, WritesToStandardErrorWithoutSink) {
  // No ScopedMessageCapture is alive in this test, so the message takes the default route to
  // standard error, with a newline added.
  testing::internal::CaptureStderr();
  edm::LogInfo("Category") << "text";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "%MSG-i Category: text\n");
}

TEST(ConfigDigest, MatchesReferenceVectors) {
  // The lengths matter because MD5 works on 64-byte blocks and ends with a marker byte and an
  // 8-byte length. At 56 bytes these no longer fit in the first block, 64 fills a block exactly,
  // and the 80 digits run into a second one.
  struct Case {
    std::string input;
    char const* md5;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(vorn::Digest(c.input).digest().toString(), c.md5) << c.input.size() << " bytes";
    // Fed in uneven pieces across block boundaries: same result.
    vorn::Digest pieces;
    // Seven does not divide 64, so a piece straddles the boundary: the one starting at 63 covers
    // bytes 63 to 69. substr shortens the last piece, for 80 bytes the 3 from offset 77. For empty
    // input the loop does not run, and the digest of an untouched object must equal that of "".
    for (std::size_t i = 0; i < c.input.size(); i += 7) {
      pieces.append(std::string_view(c.input).substr(i, 7));
    }
    EXPECT_EQ(pieces.digest().toString(), c.md5) << c.input.size() << " bytes in pieces";
  }
}
