#pragma once

// The values the command's databases hand back, read the way the command uses them, and the
// JSON forms of amounts and texts. SQLite gives integers, reals and texts as it holds them;
// PostgreSQL exact decimals, dates and texts. Numbers and dates are read and written in the iso
// profile ('.' as the decimal mark, dates year-month-day) whatever the user's settings.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "core/base/currency.h"
#include "core/base/host_value.h"
#include "core/platform.h"

namespace zelkor::cli {

// The iso profile the readers below convert with.
const Regional& IsoRegional();

// A count: an integer as it is; an amount, real or number text rounded to a whole number
// within 32 bits; 0 for null and anything else.
int64_t CountValue(const HostValue& value);
// An amount: exact decimals, integers, reals and number texts; 0 for null and anything else.
Currency AmountValue(const HostValue& value);
// A number to compute with: reals, amounts, integers and number texts in the C form; NaN for
// null and anything else.
double NumberValue(const HostValue& value);
// A text as it is; a date year-month-day, with its time of day when it has one; a number as the
// iso profile writes it; "" for null.
std::string TextValue(const HostValue& value);
// A day: a date year-month-day (its time of day left out) or a text as the database holds it;
// "" for anything else.
std::string DayValue(const HostValue& value);

// An amount in JSON: a number.
nlohmann::ordered_json Amount(Currency amount);
// A text in JSON, null when it is empty.
nlohmann::ordered_json TextOrNull(const std::string& text);

}  // namespace zelkor::cli
