#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform.h"

namespace zelkor {

// The walk over a rate file in the "Cube" layout that the central banks' XML files share: each
// "Cube" child of the document element is a container, each child of a container a day, each
// child of a day that has a "time" one rate, handed to AddRate with its attributes as they come.
// With the Danish central bank's own layout read too (document element "exchangerates"), each
// "dailyrates" child is a day with its date in "id", each "currency" child of a day a rate whose
// values take the "Cube" layout's names and order, so both layouts give the same rates.
// Everything else is passed over.
class CubeWalk : public XmlEvents {
 public:
  explicit CubeWalk(bool read_bank_layout) : read_bank_layout_(read_bank_layout) {}

  void StartElement(std::string_view base_name, std::span<const XmlAttribute> attributes) override;
  void EndElement() override;
  // Throws Failure where the walk expects an element and finds a node without attributes.
  void NonElement(Content) override;

 protected:
  struct DayDate {
    std::string text;        // the date text; a walk may replace it at the day's first rate
    bool converted = false;  // whether it did, once for all the day's rates
  };
  // One rate of a day, its attributes in document order (the bank layout's renamed).
  virtual void AddRate(DayDate& date, std::span<const XmlAttribute> attributes) = 0;

 private:
  bool InDays() const { return bank_layout_ || in_container_; }
  // A rate of the bank's layout with its values named and ordered as in the "Cube" layout;
  // values of other names follow in document order.
  std::span<const XmlAttribute> CubeValues(std::span<const XmlAttribute> attributes);

  const bool read_bank_layout_;
  int depth_ = 0;  // elements open: 1 in the document element, 2 in a container or a bank day
  bool bank_layout_ = false;
  int day_parent_ = 2;  // the depth at which a day element starts
  bool in_container_ = false;
  std::vector<DayDate> dates_;  // the day's date texts, in document order
  std::vector<std::vector<std::pair<std::string, std::string>>> later_rates_;
  std::vector<XmlAttribute> renamed_;  // the values of the bank's rate in hand
};

}  // namespace zelkor
