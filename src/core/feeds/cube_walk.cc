#include "core/feeds/cube_walk.h"

#include <algorithm>
#include <iterator>

#include "core/base/failure.h"

namespace zelkor {

namespace {

// The bank's own layout of its daily file, by the document element's name; its days and rates
// and what their values are called in the "Cube" layout, in the order that layout has them.
constexpr std::string_view kBankRoot = "exchangerates";
constexpr std::string_view kBankDay = "dailyrates";
constexpr std::string_view kBankRate = "currency";
struct ValueName {
  std::string_view bank;
  std::string_view cube;
};
constexpr ValueName kBankValues[] = {{"rate", "rate"}, {"code", "currency"}, {"desc", "name"}};

}  // namespace

void CubeWalk::StartElement(std::string_view base_name, std::span<const XmlAttribute> attributes) {
  const int parent = depth_++;
  if (parent == 0) {
    bank_layout_ = read_bank_layout_ && base_name == kBankRoot;
    day_parent_ = bank_layout_ ? 1 : 2;
  } else if (parent == 1 && !bank_layout_) {
    in_container_ = base_name == "Cube";
  } else if (InDays() && parent == day_parent_) {
    dates_.clear();
    later_rates_.clear();
    if (bank_layout_ && base_name != kBankDay) return;
    const std::string_view date_name = bank_layout_ ? "id" : "time";
    for (const XmlAttribute& attribute : attributes)
      if (attribute.base_name == date_name) dates_.push_back({std::string(attribute.text)});
  } else if (InDays() && parent == day_parent_ + 1 && !dates_.empty()) {
    if (bank_layout_) {
      if (base_name != kBankRate) return;
      attributes = CubeValues(attributes);
    }
    AddRate(dates_.front(), attributes);
    // A day with more than one date (in different namespaces) gives all its rates once for
    // each, one date after the other: the rates are kept for the dates after the first.
    if (dates_.size() > 1) {
      std::vector<std::pair<std::string, std::string>>& kept = later_rates_.emplace_back();
      for (const XmlAttribute& a : attributes) kept.emplace_back(a.base_name, a.text);
    }
  }
}

void CubeWalk::EndElement() {
  if (--depth_ != day_parent_ || !InDays()) return;  // only the end of a day matters
  std::vector<XmlAttribute> attributes;
  for (size_t t = 1; t < dates_.size(); ++t) {
    for (const auto& rate : later_rates_) {
      attributes.clear();
      for (const auto& [name, text] : rate) attributes.push_back({name, text});
      AddRate(dates_[t], attributes);
    }
  }
}

void CubeWalk::NonElement(Content) {
  // Where the "Cube" walk expects an element it finds a node without attributes: a day of a
  // container, or a rate of a day that has a date.
  if (in_container_ && (depth_ == 2 || (depth_ == 3 && !dates_.empty())))
    throw Failure(codes::kTypeMismatch, "Object doesn't support this property or method");
}

std::span<const XmlAttribute> CubeWalk::CubeValues(std::span<const XmlAttribute> attributes) {
  renamed_.clear();
  for (const ValueName& value : kBankValues) {
    for (const XmlAttribute& a : attributes)
      if (a.base_name == value.bank) renamed_.push_back({value.cube, a.text});
  }
  for (const XmlAttribute& a : attributes) {
    if (std::none_of(std::begin(kBankValues), std::end(kBankValues),
                     [&](const ValueName& value) { return a.base_name == value.bank; }))
      renamed_.push_back(a);
  }
  return renamed_;
}

}  // namespace zelkor
