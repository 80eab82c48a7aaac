#include "core/feeds/ecb/ecb_answer.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>

#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/base/text.h"
#include "core/feeds/cube_walk.h"

namespace zelkor {

namespace {

// Collects each dated rate by its day; days may come in any order and more than once.
class EcbFileWalk final : public CubeWalk {
 public:
  EcbFileWalk() : CubeWalk(false) {}

  EcbAnswer Take(std::string address) {
    EcbAnswer answer;
    answer.address = std::move(address);
    answer.undated_rates = undated_rates_;
    answer.days.reserve(days_.size());
    for (auto& [serial, quotes] : days_) {
      // A day given twice, or a currency twice in a day, is one rate: the first.
      std::set<std::string, std::less<>> codes;
      std::vector<EcbQuote> once;
      for (EcbQuote& quote : quotes) {
        if (codes.insert(quote.code).second) once.push_back(std::move(quote));
      }
      answer.quotes += static_cast<int64_t>(once.size());
      answer.days.push_back({CivilFromDays(serial), std::move(once)});
    }
    return answer;
  }

 private:
  void AddRate(DayDate& date, std::span<const XmlAttribute> attributes) override {
    EcbQuote quote;
    for (const XmlAttribute& value : attributes) {
      if (value.base_name == "currency") quote.code = Trimmed(value.text, " \t\r\n");
      if (value.base_name == "rate") quote.rate = value.text;
    }
    if (quote.code.empty() || quote.rate.empty()) return;  // no rate
    const std::optional<Date> day = ReadIsoDate(date.text);
    if (!day) {
      ++undated_rates_;
      return;
    }
    const CivilDate civil = day->Civil();
    days_[DaysFromCivil(civil.year, civil.month, civil.day)].push_back(std::move(quote));
  }

  std::map<int64_t, std::vector<EcbQuote>> days_;  // by serial day, so oldest first
  int64_t undated_rates_ = 0;
};

}  // namespace

EcbAnswer DownloadEcbAnswer(Platform& platform, const std::string& address) {
  auto request = platform.CreateHttpRequest();
  request->Open("GET", address);
  request->Send();
  const int status = request->Status();
  if (status < 200 || status > 299) {
    std::string description = "HTTP status " + std::to_string(status);
    const std::string reason = request->StatusText();
    if (!reason.empty()) description += " " + reason;
    throw Failure(codes::kDownloadFailure, description + " from " + address);
  }
  EcbFileWalk walk;
  request->ReadXml(walk);
  EcbAnswer answer = walk.Take(address);
  // A web page, an empty rate file or XML of another kind must not pass for an import that
  // found everything stored.
  if (answer.days.empty()) {
    throw Failure(codes::kDownloadFailure,
                  "The file from " + address +
                      " holds no day of rates (an empty rate table: no Cube element with a "
                      "time and rates). Nothing was written.");
  }
  return answer;
}

}  // namespace zelkor
