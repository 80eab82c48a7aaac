/*
 * Loads the ODBC driver manager once and resolves each function it uses by name into a table that
 * every caller shares. It also wraps ODBC handles so that freeing one disconnects a connected
 * connection first, makes statement handles with a query timeout, and hands statement text to
 * either the 8-bit or 16-bit call. Text crosses the boundary as UTF-8 on this side and as 16-bit
 * code units on the driver's, converted by the two functions at the end.
 */
#include "db/odbc_library.h"

#include <utility>

#include "posix/loaded_library.h"

namespace zelkor {

const OdbcLibrary& OdbcLibrary::Get() {
  // Built on the first call only, under the language's guarantee for static locals; if building
  // throws, the next call tries again.
  static const OdbcLibrary library = [] {
    // Static so the library stays mapped for as long as the table's pointers can be called.
    static const LoadedLibrary loaded(ZELKOR_ODBC_SONAME);
    OdbcLibrary f{};
    loaded.Resolve("SQLAllocHandle", f.AllocHandle);
    loaded.Resolve("SQLFreeHandle", f.FreeHandle);
    loaded.Resolve("SQLSetEnvAttr", f.SetEnvAttr);
    // Calls that take or return text resolve their W entry point; the two 8-bit ones resolved
    // below serve drivers that take UTF-8 through the 8-bit calls only.
    loaded.Resolve("SQLSetConnectAttrW", f.SetConnectAttr);
    loaded.Resolve("SQLDriverConnectW", f.DriverConnect);
    loaded.Resolve("SQLDisconnect", f.Disconnect);
    loaded.Resolve("SQLGetInfoW", f.GetInfo);
    loaded.Resolve("SQLGetDiagRecW", f.GetDiagRec);
    loaded.Resolve("SQLExecDirectW", f.ExecDirect);
    loaded.Resolve("SQLExecDirect", f.ExecDirectNarrow);
    loaded.Resolve("SQLPrepareW", f.Prepare);
    loaded.Resolve("SQLPrepare", f.PrepareNarrow);
    loaded.Resolve("SQLBindParameter", f.BindParameter);
    loaded.Resolve("SQLExecute", f.Execute);
    loaded.Resolve("SQLFreeStmt", f.FreeStmt);
    loaded.Resolve("SQLNumResultCols", f.NumResultCols);
    loaded.Resolve("SQLDescribeColW", f.DescribeCol);
    loaded.Resolve("SQLFetch", f.Fetch);
    loaded.Resolve("SQLGetData", f.GetData);
    loaded.Resolve("SQLMoreResults", f.MoreResults);
    loaded.Resolve("SQLEndTran", f.EndTran);
    loaded.Resolve("SQLSetStmtAttrW", f.SetStmtAttr);
    loaded.Resolve("SQLDataSourcesW", f.DataSources);
    return f;
  }();
  return library;
}

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
  if (!Succeeded(OdbcLibrary::Get().AllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
}

// The target starts null, so the Reset inside the assignment frees nothing.
OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept { *this = std::move(other); }

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
  if (this != &other) {
    // Frees what this handle held before taking the other's; the other is left null and not
    // connected, so its destructor frees nothing.
    Reset();
    type_ = other.type_;
    handle_ = std::exchange(other.handle_, SQLHANDLE{});
    connected_ = std::exchange(other.connected_, false);
  }
  return *this;
}

void OdbcHandle::Reset() {
  if (handle_ == SQL_NULL_HANDLE) return;
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  // A connection handle must be disconnected before SQLFreeHandle will free it.
  if (connected_) odbc.Disconnect(handle_);
  odbc.FreeHandle(type_, handle_);
  handle_ = SQL_NULL_HANDLE;
  connected_ = false;
}

OdbcHandle NewStatement(const OdbcHandle& dbc, long timeout_s) {
  OdbcHandle statement(SQL_HANDLE_STMT, dbc.get());
  // A timeout of 0 or less leaves the driver's own default.
  if (statement && timeout_s > 0) {
    OdbcLibrary::Get().SetStmtAttr(statement.get(), SQL_ATTR_QUERY_TIMEOUT,
                                   AttributeValue(timeout_s), 0);
  }
  return statement;
}

SQLRETURN CallWithText(SQLHSTMT statement, std::string_view sql, bool narrow,
                       decltype(&::SQLExecDirect) narrow_call,
                       decltype(&::SQLExecDirectW) wide_call) {
  if (narrow) {
    // Copied because the calls take a non-const pointer; the length is passed, so no terminator is
    // needed.
    std::string text(sql);
    return narrow_call(statement, reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLINTEGER>(text.size()));
  }
  std::basic_string<SQLWCHAR> text = ToOdbcText(sql);
  return wide_call(statement, text.data(), static_cast<SQLINTEGER>(text.size()));
}

std::basic_string<SQLWCHAR> ToOdbcText(std::string_view text) {
  std::basic_string<SQLWCHAR> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Continuation bytes the lead byte announces: 0 for ASCII, 1 for 110xxxxx, 2 for 1110xxxx, 3
    // for 11110xxx, and -1 for a stray continuation byte or anything above.
    const int extra = b < 0x80         ? 0
                      : (b >> 5) == 6  ? 1
                      : (b >> 4) == 14 ? 2
                      : (b >> 3) == 30 ? 3
                                       : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // The last continuation byte must lie inside the text; for "é" (C3 A9) at 0 of 2 bytes, 0+1<2
    // holds and c becomes 0x3<<6 | 0x29 = 0xE9.
    bool valid = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (cont & 0x3F);
    }
    // One U+FFFD per bad lead byte, stepping a single byte so that the bytes after it are read
    // again as starts of their own.
    if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    // Above the 16-bit range a surrogate pair is written: U+1F600 leaves 0xF600, giving 0xD83D
    // then 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<SQLWCHAR>(0xD800 + (c >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(c));
    }
  }
  return out;
}

std::string FromOdbcText(const SQLWCHAR* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is joined back into one code point; either half
    // standing alone becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // One to four UTF-8 bytes, depending on how many bits the code point needs.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace zelkor
