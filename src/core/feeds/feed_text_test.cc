#include "core/feeds/feed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

TEST(IsWritableCurrencyCodeTest, RealCodesPassAndLikePatternsDoNot) {
  // ISO codes, the bank's index series, a code the SQL quoting copes with, the longest allowed.
  for (const std::string code : {"USD", "I44", "TWI", "XDR", "A'B", "ABCDEFGHIJ"}) {
    EXPECT_TRUE(IsWritableCurrencyCode(code)) << code;
  }
  const std::string refused[] = {
      "", "ABCDEFGHIJK", "US\tD", std::string("U\0D", 3), "___", "U_D", "%", "US\\D",
  };
  for (const std::string& code : refused) {
    EXPECT_FALSE(IsWritableCurrencyCode(code)) << code;
  }
}

}  // namespace
}  // namespace zelkor
