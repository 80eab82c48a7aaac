#include "cli/country_currencies.h"

#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace zelkor::cli {

std::vector<CountryCurrency> CountryCurrencies(const char* language) {
  std::vector<CountryCurrency> result;
  for (const char* const* region = uloc_getISOCountries(); *region; ++region) {
    UErrorCode status = U_ZERO_ERROR;
    UChar code[4] = {};
    const std::string locale = std::string("und_") + *region;
    ucurr_forLocale(locale.c_str(), code, 4, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || code[0] == 0) continue;

    CountryCurrency entry;
    entry.country = *region;
    for (int k = 0; k < 3 && code[k]; ++k) entry.currency += static_cast<char>(code[k]);

    UBool is_choice = false;
    int32_t length = 0;
    status = U_ZERO_ERROR;
    const UChar* name =
        ucurr_getName(code, language, UCURR_LONG_NAME, &is_choice, &length, &status);
    if (U_SUCCESS(status) && name) {
      char utf8[256];
      int32_t utf8_length = 0;
      UErrorCode convert = U_ZERO_ERROR;
      u_strToUTF8(utf8, sizeof utf8, &utf8_length, name, length, &convert);
      if (U_SUCCESS(convert)) entry.currency_name.assign(utf8, utf8_length);
    }
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace zelkor::cli
