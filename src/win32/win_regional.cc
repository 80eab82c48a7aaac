#include "win32/win_regional.h"

#include <windows.h>

#include <oleauto.h>

#include "win32/wide_text.h"

namespace zelkor::win32 {
namespace {

std::string LocaleText(LCTYPE item) {
  wchar_t buffer[16] = {};
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 16);
  return n > 0 ? Utf8(std::wstring_view(buffer, static_cast<size_t>(n - 1))) : std::string();
}

}  // namespace

std::optional<Currency> WinRegional::TextToCurrency(std::string_view text) const {
  Bstr wide(text);
  CY amount{};
  if (FAILED(VarCyFromStr(wide.get(), LOCALE_USER_DEFAULT, 0, &amount))) return std::nullopt;
  return Currency::FromScaled(amount.int64);
}

std::optional<Date> WinRegional::TextToDate(std::string_view text) const {
  Bstr wide(text);
  DATE date = 0;
  if (FAILED(VarDateFromStr(wide.get(), LOCALE_USER_DEFAULT, 0, &date))) return std::nullopt;
  return Date::FromSerial(date);
}

std::string WinRegional::DateToText(Date date) const {
  Bstr text;
  if (FAILED(VarBstrFromDate(date.serial(), LOCALE_USER_DEFAULT, 0, text.Receive()))) return {};
  return text.ToUtf8();
}

std::string WinRegional::CurrencyToText(Currency amount) const {
  CY value{};
  value.int64 = amount.scaled();
  Bstr text;
  if (FAILED(VarBstrFromCy(value, LOCALE_USER_DEFAULT, 0, text.Receive()))) return {};
  return text.ToUtf8();
}

std::string WinRegional::DateSeparator() const { return LocaleText(LOCALE_SDATE); }

std::string WinRegional::DecimalSeparator() const { return LocaleText(LOCALE_SDECIMAL); }

}  // namespace zelkor::win32
