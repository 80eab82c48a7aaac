/*
 * Holds one value of eight kinds in a std::variant, read back through get_if or storage(). It is
 * empty by default, which is distinct from null. Equality compares the kind first, so int 1 and
 * double 1.0 differ.
 */
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/base/currency.h"
#include "core/base/date.h"

namespace zelkor {

// A value as the host hands it over (a VARIANT on Windows, a database field on Linux).
class HostValue {
 public:
  struct Empty {
    friend bool operator==(Empty, Empty) { return true; }
  };
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  using Storage = std::variant<Empty, Null, bool, int64_t, double, Currency, Date, std::string>;

  HostValue() = default;
  HostValue(Null) : storage_(Null{}) {}
  HostValue(bool value) : storage_(value) {}
  // int widens to int64_t, so small literals and 64-bit integers share one alternative and compare
  // equal.
  HostValue(int value) : storage_(int64_t{value}) {}
  HostValue(int64_t value) : storage_(value) {}
  HostValue(double value) : storage_(value) {}
  HostValue(Currency value) : storage_(value) {}
  HostValue(Date value) : storage_(value) {}
  HostValue(std::string value) : storage_(std::move(value)) {}
  // Without this overload a string literal would convert to bool, a standard conversion preferred
  // over the user-defined one to std::string.
  HostValue(const char* value) : storage_(std::string(value)) {}

  static HostValue MakeNull() { return HostValue(Null{}); }

  bool is_empty() const { return std::holds_alternative<Empty>(storage_); }
  bool is_null() const { return std::holds_alternative<Null>(storage_); }
  const Storage& storage() const { return storage_; }

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&storage_);
  }

  friend bool operator==(const HostValue&, const HostValue&) = default;

 private:
  Storage storage_;
};

}  // namespace zelkor
