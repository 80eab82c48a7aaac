/*
 * Wraps VARIANT ownership and converts between VARIANT and the core's HostValue. Variant builds
 * values going out (text, integers, a missing argument, any HostValue). ToHostValue and the To*
 * readers take values coming from a host. Conversions outside the direct cases go through Coerced,
 * which uses VariantChangeType and turns a failing HRESULT into a thrown Failure with the system's
 * message text.
 */
#include "com/variant.h"

#include <new>

#include "core/base/failure.h"
#include "win32/system_message.h"
#include "win32/wide_text.h"

namespace zelkor::com {
namespace {

// The value converted to one type by the system's own coercion; a failure carries its code.
Variant Coerced(const VARIANT& value, VARTYPE type) {
  Variant result;
  // VariantChangeType takes a non-const source, hence the const_cast. Flags 0 asks for the default
  // coercion.
  HRESULT hr = VariantChangeType(result.get(), const_cast<VARIANT*>(&value), 0, type);
  if (FAILED(hr)) throw Failure(hr, win32::SystemMessageText(hr));
  return result;
}

}  // namespace

// Clears the held value before taking the other's bits, then resets the other to VT_EMPTY so only
// one object frees the contents.
Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    VariantClear(&value_);
    value_ = other.value_;
    VariantInit(&other.value_);
  }
  return *this;
}

Variant Variant::Text(std::string_view utf8) {
  Variant v;
  V_VT(v.get()) = VT_BSTR;
  // Detach hands the BSTR to the variant, whose destructor frees it through VariantClear.
  V_BSTR(v.get()) = win32::Bstr(utf8).Detach();
  return v;
}

Variant Variant::Int(int32_t number) {
  Variant v;
  V_VT(v.get()) = VT_I4;
  V_I4(v.get()) = number;
  return v;
}

Variant Variant::Missing() {
  Variant v;
  V_VT(v.get()) = VT_ERROR;
  // VT_ERROR with DISP_E_PARAMNOTFOUND is the automation form of an omitted optional argument.
  V_ERROR(v.get()) = DISP_E_PARAMNOTFOUND;
  return v;
}

Variant Variant::From(const HostValue& value) {
  Variant v;
  VARIANT* out = v.get();
  struct Visitor {
    VARIANT* out;
    // Empty needs no work: the Variant starts as VT_EMPTY.
    void operator()(HostValue::Empty) const {}
    void operator()(HostValue::Null) const { V_VT(out) = VT_NULL; }
    void operator()(bool b) const {
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = b ? VARIANT_TRUE : VARIANT_FALSE;
    }
    void operator()(int64_t n) const {
      // Values within 32 bits stay integers. 3000000000 becomes VT_R8 3e9.
      if (n >= INT32_MIN && n <= INT32_MAX) {
        V_VT(out) = VT_I4;
        V_I4(out) = static_cast<LONG>(n);
      } else {
        V_VT(out) = VT_R8;  // script hosts know no 64-bit integers
        V_R8(out) = static_cast<double>(n);
      }
    }
    void operator()(double d) const {
      V_VT(out) = VT_R8;
      V_R8(out) = d;
    }
    void operator()(Currency c) const {
      V_VT(out) = VT_CY;
      V_CY(out).int64 = c.scaled();
    }
    void operator()(Date d) const {
      V_VT(out) = VT_DATE;
      V_DATE(out) = d.serial();
    }
    void operator()(const std::string& s) const {
      // The BSTR is made before the type is set, so if building it throws, the variant is still
      // VT_EMPTY and clears cleanly.
      V_BSTR(out) = win32::Bstr(s).Detach();
      V_VT(out) = VT_BSTR;
    }
  };
  std::visit(Visitor{out}, value.storage());
  return v;
}

HostValue ToHostValue(const VARIANT& value) {
  // A reference is first copied to the value it points to, then read again by the same switch.
  if (V_VT(&value) & VT_BYREF) {
    Variant direct;
    HRESULT hr = VariantCopyInd(direct.get(), const_cast<VARIANT*>(&value));
    if (FAILED(hr)) throw Failure(hr, win32::SystemMessageText(hr));
    return ToHostValue(*direct);
  }
  switch (V_VT(&value)) {
    case VT_EMPTY:
      return HostValue();
    case VT_NULL:
      return HostValue::MakeNull();
    case VT_BOOL:
      return HostValue(V_BOOL(&value) != VARIANT_FALSE);
    case VT_I1:
      return HostValue(int64_t{V_I1(&value)});
    case VT_UI1:
      return HostValue(int64_t{V_UI1(&value)});
    case VT_I2:
      return HostValue(int64_t{V_I2(&value)});
    case VT_UI2:
      return HostValue(int64_t{V_UI2(&value)});
    case VT_I4:
    case VT_INT:
      return HostValue(int64_t{V_I4(&value)});
    case VT_UI4:
    case VT_UINT:
      // Unsigned 32-bit values fit in int64_t without losing sign, so 4294967295 stays 4294967295.
      return HostValue(int64_t{V_UI4(&value)});
    case VT_I8:
      return HostValue(int64_t{V_I8(&value)});
    case VT_R4:
      return HostValue(double{V_R4(&value)});
    case VT_R8:
      return HostValue(V_R8(&value));
    case VT_CY:
      return HostValue(Currency::FromScaled(V_CY(&value).int64));
    case VT_DATE:
      return HostValue(Date::FromSerial(V_DATE(&value)));
    case VT_BSTR:
      return HostValue(win32::Utf8(V_BSTR(&value)));
    case VT_DECIMAL:
      // A decimal is read through double, so digits beyond double's precision are lost.
      return HostValue(V_R8(Coerced(value, VT_R8).get()));
    default:
      // Objects by their default value, anything else as text.
      return HostValue(win32::Utf8(V_BSTR(Coerced(value, VT_BSTR).get())));
  }
}

std::string ToText(const VARIANT& value) {
  // VT_BYREF is masked off so that a reference to Null or Empty also reads as the empty text.
  VARTYPE type = V_VT(&value) & ~VT_BYREF;
  if (type == VT_EMPTY || type == VT_NULL) return {};
  Variant text = Coerced(value, VT_BSTR);
  return win32::Utf8(V_BSTR(text.get()));
}

bool ToBool(const VARIANT& value) {
  Variant b = Coerced(value, VT_BOOL);
  return V_BOOL(b.get()) != VARIANT_FALSE;
}

int32_t ToInt32(const VARIANT& value) {
  Variant n = Coerced(value, VT_I4);
  return V_I4(n.get());
}

}  // namespace zelkor::com
