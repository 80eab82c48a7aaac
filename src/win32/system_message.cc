/*
 * Turns an error code into display text by trying in turn the system message table, the tables of
 * urlmon.dll when it is already loaded, a built-in list for the transfer codes and finally the
 * code in hex. FailureFrom prefers the description a failing object left in the thread's error
 * information and falls back to that text.
 */
#include "win32/system_message.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>

#include "win32/wide_text.h"

namespace zelkor::win32 {
namespace {

// Strips the line break and spaces that end FormatMessageW texts.
std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string FormatFrom(DWORD flags, HMODULE module, int32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, freed by LocalFree below; ignoring inserts keeps texts with
  // placeholders from reading arguments.
  DWORD n =
      FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module,
                     static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = TrimLineEnd(Utf8(std::wstring_view(buffer, n)));
  LocalFree(buffer);
  return text;
}

// Texts for the internet transfer codes, which the system's tables may lack.
struct KnownText {
  int32_t code;
  const char* text;
};
constexpr KnownText kTransferTexts[] = {
    {codes::kInvalidUrl, "Adressen (URL) er ugyldig."},
    {codes::kCannotConnect, "Kan ikke koble til serveren."},
    {codes::kResourceNotFound, "Finner ikke serveren eller ressursen."},
    {codes::kDownloadFailure, "Nedlastingen mislyktes."},
    {codes::kTimeout, "Tidsavbrudd ved tilkobling til serveren."},
    {codes::kSecurityProblem, "Sikkerhetsproblem ved tilkoblingen."},
    {codes::kRedirectFailed, "Videresendingen mislyktes."},
};

}  // namespace

std::string SystemMessageText(int32_t code) {
  std::string text = FormatFrom(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  if (text.empty()) {
    // The internet transfer codes have their texts in the URL moniker library.
    if (HMODULE urlmon = GetModuleHandleW(L"urlmon.dll")) {
      text = FormatFrom(FORMAT_MESSAGE_FROM_HMODULE, urlmon, code);
    }
  }
  for (const KnownText& known : kTransferTexts) {
    if (text.empty() && known.code == code) text = known.text;
  }
  if (text.empty()) {
    char buffer[40];
    // The cast keeps the two's complement bits: a code of -1 prints as Feil 0xFFFFFFFF.
    std::snprintf(buffer, sizeof buffer, "Feil 0x%08lX",
                  static_cast<unsigned long>(static_cast<uint32_t>(code)));
    text = buffer;
  }
  return text;
}

Failure FailureFrom(HRESULT hr) {
  Microsoft::WRL::ComPtr<IErrorInfo> info;
  // With no error object on the thread, GetErrorInfo gives S_FALSE; an empty description also
  // falls back to the code's text.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    Bstr description;
    if (SUCCEEDED(info->GetDescription(description.Receive())) && description.get() != nullptr &&
        SysStringLen(description.get()) > 0) {
      return Failure(hr, TrimLineEnd(description.ToUtf8()));
    }
  }
  return Failure(hr, SystemMessageText(hr));
}

}  // namespace zelkor::win32
