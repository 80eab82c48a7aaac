#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/currency.h"
#include "core/base/date.h"
#include "core/base/host_value.h"
#include "core/platform.h"

namespace zelkor {

// The system's general conversions of a host value. nullopt where the conversion fails.
// A number is rounded to four decimals; a text is read with the regional settings; empty gives 0.
std::optional<Currency> ConvertToCurrency(const HostValue& value, const Regional& regional);
// A date is taken unchanged; a number counts days from the zero date; a text is read in the
// regional date order. Empty and null fail.
std::optional<Date> ConvertToDate(const HostValue& value, const Regional& regional);
// A text as it is; numbers and dates in the regional forms; empty gives ""; null fails.
std::optional<std::string> ConvertToText(const HostValue& value, const Regional& regional);

// Forgiving conversions: never fail, give 0 or the zero date instead.
Currency ToCurrency(const HostValue& value, const Regional& regional);
Date ToDate(const HostValue& value, const Regional& regional);

// Text of a host value where the system takes it "as text"; throws Failure (type mismatch) for
// null, as the system's conversion does.
std::string TextOf(const HostValue& value, const Regional& regional);
// A whole number from a host value, rounded half to even; throws Failure when it does not
// convert or does not fit in 32 bits.
int32_t WholeNumberOf(const HostValue& value, const Regional& regional);

// Reads a rate as the feeds serve it, whatever the regional settings: both ',' and '.' may be
// the decimal mark (the last one present is), blanks and no-break spaces are grouping, an
// optional leading sign. nullopt when it is no number or out of range.
std::optional<Currency> ParseFeedNumber(std::string_view text);

// Picks the n-th field (from 1) of text split at separator; def for a missing or empty field.
// Only a one-character separator ever matches.
std::string NthField(std::string_view text, std::string_view def, int n,
                     std::string_view separator);

// The number in decimal digits with zeros put in front up to width characters: (5, 2) "05".
std::string ZeroPadded(int64_t value, size_t width);

}  // namespace zelkor
