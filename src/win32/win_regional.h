#pragma once

#include "core/platform.h"

namespace zelkor::win32 {

// The system's own conversions (oleaut32) under the user's locale, read at each call so that a
// change of the regional settings takes effect without reloading the DLL.
class WinRegional final : public Regional {
 public:
  std::optional<Currency> TextToCurrency(std::string_view text) const override;
  std::optional<Date> TextToDate(std::string_view text) const override;
  std::string DateToText(Date date) const override;
  std::string CurrencyToText(Currency amount) const override;
  std::string DateSeparator() const override;
  std::string DecimalSeparator() const override;
};

}  // namespace zelkor::win32
