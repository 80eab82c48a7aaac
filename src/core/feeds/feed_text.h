#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/text.h"
#include "core/host/text_matrix.h"

namespace zelkor {

// Replaces every occurrence of from, left to right, without rescanning what was put in.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);
// The longest currency code a feed writes. ISO 4217 codes have three letters and the bank's
// index series (I44, TWI, XDR) three characters too; ten leaves room for a longer index name.
inline constexpr size_t kMaxCurrencyCodeLength = 10;
// True when a feed may write the code. Not when it is empty or longer than
// kMaxCurrencyCodeLength, holds a control character (a tab or line break would split the
// record-set texts the imports read back) or a LIKE pattern character: the register looks codes
// up with like, where '%' and '_' match other currencies' rows, '\' escapes in PostgreSQL, and a
// long pattern makes SQLite refuse the lookup. A stored row with such a code would overwrite
// another currency's register row or make every later run fail. Nor when it is not UTF-8 text:
// PostgreSQL refuses such a row where SQLite keeps the bytes, so the databases would differ, and
// no output could show the code as it is.
bool IsWritableCurrencyCode(std::string_view code);
// The layout's "err_updating_line" text with "%1" replaced by the row, then CR LF and the
// gateway's text for the refused statement.
std::string UpdateErrorText(const TextMatrix& layout, int64_t row, std::string_view gateway_error);

}  // namespace zelkor
