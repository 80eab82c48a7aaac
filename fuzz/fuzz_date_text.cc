// Reads each line of the input in turn as a date text of the rate file, so that bare day numbers
// are completed from the dates before them, and checks the remembered last date and that a day
// number names that day of the last date's month under every date order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/register/date_text.h"
#include "fakes.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zelkor::testing::FakePlatform platforms[] = {
      zelkor::testing::FakePlatform("iso"),
      zelkor::testing::FakePlatform("nb-NO"),
      zelkor::testing::FakePlatform("en-US"),
  };
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (auto& platform : platforms) {
    zelkor::DateTextReader::ResetForTesting();
    std::string_view rest = input;
    while (true) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      const std::string before = zelkor::DateTextReader::lastDateText();
      std::optional<zelkor::Date> date = zelkor::DateTextReader::DateFromText(line, platform);
      const std::string& last = zelkor::DateTextReader::lastDateText();
      if (date) {
        // The last date is the one just read, as dd.mm.yyyy.
        FUZZ_CHECK(last.size() == 10 && last[2] == '.' && last[5] == '.');
        const zelkor::CivilDate civil = date->Civil();
        FUZZ_CHECK(std::stoi(last.substr(0, 2)) == civil.day);
        FUZZ_CHECK(std::stoi(last.substr(3, 2)) == civil.month);
        FUZZ_CHECK(std::stoi(last.substr(6)) == civil.year);
      } else {
        FUZZ_CHECK(last == before);
      }
      const bool day_number = !line.empty() && line.size() <= 2 &&
                              line.find_first_not_of("0123456789") == std::string_view::npos;
      if (day_number && !before.empty()) {
        const std::optional<zelkor::Date> expected =
            zelkor::Date::FromCivil(std::stoi(before.substr(6)), std::stoi(before.substr(3, 2)),
                                    std::stoi(std::string(line)));
        FUZZ_CHECK(date.has_value() == expected.has_value());
        if (date) FUZZ_CHECK(*date == *expected);
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  zelkor::DateTextReader::ResetForTesting();
  return 0;
}
