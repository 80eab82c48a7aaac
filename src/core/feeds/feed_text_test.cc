#include "core/feeds/feed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

TEST(IsWritableCurrencyCodeTest, RealCodesPassAndLikePatternsAndBytesThatAreNoTextDoNot) {
  // ISO codes, the bank's index series, a code the SQL quoting copes with, the longest allowed,
  // letters beyond ASCII.
  for (const std::string code : {"USD", "I44", "TWI", "XDR", "A'B", "ABCDEFGHIJ", "\xC3\x98K"}) {
    EXPECT_TRUE(IsWritableCurrencyCode(code)) << code;
  }
  const std::string refused[] = {
      "",       "ABCDEFGHIJK", "US\tD",    std::string("U\0D", 3), "___", "U_D", "%", "US\\D",
      "U\377D", "D\xD8K",      "\xE2\x82", "\xED\xA0\x80",
  };
  for (const std::string& code : refused) {
    EXPECT_FALSE(IsWritableCurrencyCode(code)) << code;
  }
}

}  // namespace
}  // namespace zelkor
