// Reads any text as an amount: exact decimal, each regional form and the feeds' form. Whatever
// reads must write back to a text that reads as the same amount.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/currency.h"
#include "core/util/convert.h"
#include "fuzz_check.h"
#include "regional_profiles.h"

namespace {

void CheckRoundTrip(const std::optional<zelkor::Currency>& amount) {
  if (!amount) return;
  FUZZ_CHECK(zelkor::Currency::ParseDecimal(amount->ToText()) == amount);
  FUZZ_CHECK(zelkor::ParseFeedNumber(amount->ToText()) == amount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  CheckRoundTrip(zelkor::Currency::ParseDecimal(text));
  CheckRoundTrip(zelkor::ParseFeedNumber(text));
  for (const auto& regional : AllRegionals()) {
    std::optional<zelkor::Currency> amount = regional.TextToCurrency(text);
    CheckRoundTrip(amount);
    if (amount) FUZZ_CHECK(regional.TextToCurrency(regional.CurrencyToText(*amount)) == amount);
    // The forgiving conversion agrees with the strict one and never fails.
    FUZZ_CHECK(zelkor::ToCurrency(zelkor::HostValue(std::string(text)), regional) ==
               amount.value_or(zelkor::Currency()));
  }
  return 0;
}
