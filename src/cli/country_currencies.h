#pragma once

#include <string>
#include <vector>

namespace zelkor::cli {

struct CountryCurrency {
  std::string country;        // ISO 3166 region code, e.g. "NO"
  std::string currency;       // ISO 4217 code in use there today, e.g. "NOK"
  std::string currency_name;  // the currency's name in the given language where known
};

// Every region with a currency in use today, from ICU's region data, sorted by region.
std::vector<CountryCurrency> CountryCurrencies(const char* language);

}  // namespace zelkor::cli
