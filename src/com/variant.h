#pragma once

#include <windows.h>

#include <oleauto.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/host_value.h"

namespace zelkor::com {

// An owned VARIANT.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  Variant& operator=(Variant&& other) noexcept;

  static Variant Text(std::string_view utf8);
  static Variant Int(int32_t number);
  // An argument left out (the callee sees its default).
  static Variant Missing();
  static Variant From(const HostValue& value);

  VARIANT* get() { return &value_; }
  const VARIANT& operator*() const { return value_; }

 private:
  VARIANT value_;
};

// A host's value as the core takes it; references are followed, objects read through their
// default value. Throws Failure (type mismatch) for what has no such form.
HostValue ToHostValue(const VARIANT& value);

// The value read the way the callers take it; each throws Failure when it does not convert.
std::string ToText(const VARIANT& value);  // Null and Empty read as the empty text
bool ToBool(const VARIANT& value);
int32_t ToInt32(const VARIANT& value);

}  // namespace zelkor::com
