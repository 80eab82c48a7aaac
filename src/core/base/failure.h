#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zelkor {

// Error codes carried by Failure. They are HRESULT values so that the COM server can hand
// them on unchanged and the platform can look up the system's text for them.
namespace codes {
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);          // E_FAIL
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);   // E_OUTOFMEMORY
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);    // E_INVALIDARG
inline constexpr int32_t kTypeMismatch = static_cast<int32_t>(0x80020005);  // DISP_E_TYPEMISMATCH
inline constexpr int32_t kOverflow = static_cast<int32_t>(0x8002000A);      // DISP_E_OVERFLOW
inline constexpr int32_t kBadIndex = static_cast<int32_t>(0x8002000B);      // DISP_E_BADINDEX
inline constexpr int32_t kNoObject = static_cast<int32_t>(0x800401E3);      // MK_E_UNAVAILABLE
inline constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154);
inline constexpr int32_t kCannotConnect = static_cast<int32_t>(0x800C0004);    // INET_E_CANNOT_CONNECT
inline constexpr int32_t kResourceNotFound = static_cast<int32_t>(0x800C0005); // INET_E_RESOURCE_NOT_FOUND
inline constexpr int32_t kDownloadFailure = static_cast<int32_t>(0x800C0008);  // INET_E_DOWNLOAD_FAILURE
inline constexpr int32_t kTimeout = static_cast<int32_t>(0x800C000B);          // INET_E_CONNECTION_TIMEOUT
inline constexpr int32_t kInvalidUrl = static_cast<int32_t>(0x800C0002);       // INET_E_INVALID_URL
inline constexpr int32_t kSecurityProblem = static_cast<int32_t>(0x800C000E);  // INET_E_SECURITY_PROBLEM
inline constexpr int32_t kRedirectFailed = static_cast<int32_t>(0x800C0014);   // INET_E_REDIRECT_FAILED
inline constexpr int32_t kXmlParse = static_cast<int32_t>(0xC00CE500);          // XML parse error
inline constexpr int32_t kJsonParse = static_cast<int32_t>(0x8007000D);         // ERROR_INVALID_DATA
inline constexpr int32_t kTooLarge = static_cast<int32_t>(0x800700DF);         // ERROR_FILE_TOO_LARGE
inline constexpr int32_t kDatabase = static_cast<int32_t>(0x80004005);
}  // namespace codes

// The one failure type of the system: a code and a description. Native errors (HRESULT,
// CURLcode, SQLite and libpq errors) are translated into it where they arise.
class Failure : public std::exception {
 public:
  Failure(int32_t code, std::string description)
      : code_(code), description_(std::move(description)) {}

  int32_t code() const noexcept { return code_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  int32_t code_;
  std::string description_;
};

}  // namespace zelkor
