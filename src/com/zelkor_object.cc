/*
 * Creates the Norwegian feed object, letting an environment variable replace the feed's base
 * address, and exposes the feed's m_error text as a BSTR property.
 */
#include "com/zelkor_object.h"

#include <new>

#include "win32/wide_text.h"

namespace zelkor::com {
namespace {

// Replaces the bank's base address (scheme, host, port, path prefix), for test servers.
constexpr wchar_t kBaseAddressVariable[] = L"ZELKOR_NOK_URL";

std::wstring Environment(const wchar_t* name) {
  // The first call, with no buffer, returns the size including the null. The second returns the
  // length without it, so resize drops the terminator.
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

}  // namespace

ZelkorObject::ZelkorObject() : FeedObject(IID__Zelkor) {
  // An unset or empty variable leaves the feed's own base address in place.
  std::wstring base = Environment(kBaseAddressVariable);
  if (!base.empty()) feed_.set_base_address(win32::Utf8(base));
}

HRESULT ZelkorObject::Create(REFIID riid, void** out) {
  try {
    return HandOut(new ZelkorObject, riid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Adds the version 1.0 interface identity to what QueryInterface accepts.
bool ZelkorObject::AnswersTo(REFIID riid) const { return IsEqualIID(riid, IID_Zelkor___v0); }

STDMETHODIMP ZelkorObject::get_m_error(BSTR* text) {
  return Call([&] { return win32::ToBstr(feed_.m_error(), text); });
}

STDMETHODIMP ZelkorObject::put_m_error(BSTR text) {
  return Call([&] {
    feed_.set_m_error(win32::Utf8(text));
    return S_OK;
  });
}

}  // namespace zelkor::com
