#pragma once

// The core speaks UTF-8; Windows and COM speak UTF-16. These convert at the boundary and own
// the BSTRs that cross it.

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>

namespace zelkor::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
std::string Utf8(BSTR text);  // a null BSTR is the empty string

// An owned BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8);
  explicit Bstr(std::wstring_view wide);
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : text_(other.Detach()) {}
  Bstr& operator=(Bstr&& other) noexcept;

  BSTR get() const { return text_; }
  BSTR* Receive();  // frees the current text and hands out its slot for an [out] BSTR
  BSTR Detach();
  std::string ToUtf8() const { return Utf8(text_); }

 private:
  BSTR text_ = nullptr;
};

// A BSTR for an [out, retval] parameter; E_OUTOFMEMORY when it cannot be allocated.
HRESULT ToBstr(std::string_view utf8, BSTR* out);

}  // namespace zelkor::win32
