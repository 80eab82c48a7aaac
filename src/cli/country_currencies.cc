#include "cli/country_currencies.h"

#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "posix/loaded_library.h"

// ICU's exported names carry its version (uloc_getISOCountries_72) unless it was built without
// renaming; the headers' own macros spell the name the library exports.
#define ZELKOR_ICU_TEXT(name) #name
#define ZELKOR_ICU_SYMBOL(name) ZELKOR_ICU_TEXT(name)

namespace zelkor::cli {

namespace {

// ICU is loaded when the country list is first asked for, not when the command starts: it is a
// large library that only `zelkor init` uses.
struct Icu {
  decltype(&::uloc_getISOCountries) countries;
  decltype(&::ucurr_forLocale) currency_of_locale;
  decltype(&::ucurr_getName) currency_name;
  decltype(&::u_strToUTF8) to_utf8;
};

Icu LoadIcu() {
  const LoadedLibrary library(ZELKOR_ICU_UC_SONAME);
  Icu icu{};
  library.Resolve(ZELKOR_ICU_SYMBOL(uloc_getISOCountries), icu.countries);
  library.Resolve(ZELKOR_ICU_SYMBOL(ucurr_forLocale), icu.currency_of_locale);
  library.Resolve(ZELKOR_ICU_SYMBOL(ucurr_getName), icu.currency_name);
  library.Resolve(ZELKOR_ICU_SYMBOL(u_strToUTF8), icu.to_utf8);
  return icu;
}

}  // namespace

std::vector<CountryCurrency> CountryCurrencies(const char* language) {
  static const Icu icu = LoadIcu();
  std::vector<CountryCurrency> result;
  for (const char* const* region = icu.countries(); *region; ++region) {
    UErrorCode status = U_ZERO_ERROR;
    UChar code[4] = {};
    const std::string locale = std::string("und_") + *region;
    icu.currency_of_locale(locale.c_str(), code, 4, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || code[0] == 0) continue;

    CountryCurrency entry;
    entry.country = *region;
    for (int k = 0; k < 3 && code[k]; ++k) entry.currency += static_cast<char>(code[k]);

    UBool is_choice = false;
    int32_t length = 0;
    status = U_ZERO_ERROR;
    const UChar* name =
        icu.currency_name(code, language, UCURR_LONG_NAME, &is_choice, &length, &status);
    if (U_SUCCESS(status) && name) {
      char utf8[256];
      int32_t utf8_length = 0;
      UErrorCode convert = U_ZERO_ERROR;
      icu.to_utf8(utf8, sizeof utf8, &utf8_length, name, length, &convert);
      if (U_SUCCESS(convert)) entry.currency_name.assign(utf8, utf8_length);
    }
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace zelkor::cli
