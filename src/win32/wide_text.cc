/*
 * Converts between UTF-8 and UTF-16 with two calls each, one measuring and one filling, and wraps
 * a BSTR in Bstr, which owns and frees it.
 */
#include "win32/wide_text.h"

#include <new>

namespace zelkor::win32 {

std::wstring Wide(std::string_view utf8) {
  // Empty input returns early, as the conversion call fails on a length of zero.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

std::string Utf8(BSTR text) {
  if (text == nullptr) return {};
  // A null BSTR counts as empty; the length comes from SysStringLen, so embedded null characters
  // are kept.
  return Utf8(std::wstring_view(text, SysStringLen(text)));
}

Bstr::Bstr(std::string_view utf8) : Bstr(std::wstring_view(Wide(utf8))) {}

Bstr::Bstr(std::wstring_view wide) {
  text_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (text_ == nullptr) throw std::bad_alloc();
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(text_);
    text_ = other.Detach();
  }
  return *this;
}

BSTR* Bstr::Receive() {
  // The held string is freed first, so a callee writing through the pointer leaks nothing.
  SysFreeString(text_);
  text_ = nullptr;
  return &text_;
}

BSTR Bstr::Detach() {
  BSTR text = text_;
  text_ = nullptr;
  return text;
}

HRESULT ToBstr(std::string_view utf8, BSTR* out) {
  // Reports failure as an HRESULT instead of throwing, unlike the Bstr constructor.
  if (out == nullptr) return E_POINTER;
  std::wstring wide = Wide(utf8);
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace zelkor::win32
