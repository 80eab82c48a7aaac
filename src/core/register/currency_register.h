#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/currency.h"
#include "core/host/text_matrix.h"
#include "core/host/user_context.h"
#include "core/platform.h"

namespace zelkor {

// Brings one currency's row of c..valuta up to date from a daily rate: inserts it when the
// register has no row for the code, updates it otherwise, with the country code and description
// from m..Landkoder. With a rate matrix (the XML feed), the description is first taken from the
// matrix's "name" column. On a refused statement sets error_text to the gateway's text and
// returns false; other failures pass on.
bool UpdateCurrency(UserContext& us, Platform& platform, std::string_view code, Currency factor,
                    Currency rate, std::string_view date_text, const TextMatrix* rate_matrix,
                    std::string& error_text);

struct RegisterRefresh {
  bool result = true;
  int64_t refreshed = 0;  // register updates the database accepted
};

// After an import: when the newest vdato of c..valuta_dag differs from the greatest
// gyldig_til_dato of c..valuta, updates the register from every rate of that newest day. The
// result is that of the last UpdateCurrency (true when none ran). Failures pass on.
RegisterRefresh RefreshRegister(UserContext& us, Platform& platform, const TextMatrix* rate_matrix,
                                std::string& error_text);

}  // namespace zelkor
