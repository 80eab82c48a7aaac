#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor {

// The ODBC driver manager's functions, from libodbc opened when the first ODBC database is:
// the runs on SQLite or PostgreSQL never map it.
struct OdbcLibrary {
  decltype(&::SQLAllocHandle) AllocHandle;
  decltype(&::SQLFreeHandle) FreeHandle;
  decltype(&::SQLSetEnvAttr) SetEnvAttr;
  decltype(&::SQLSetConnectAttrW) SetConnectAttr;
  decltype(&::SQLDriverConnectW) DriverConnect;
  decltype(&::SQLDisconnect) Disconnect;
  decltype(&::SQLGetInfoW) GetInfo;
  decltype(&::SQLGetDiagRecW) GetDiagRec;
  decltype(&::SQLExecDirectW) ExecDirect;
  decltype(&::SQLExecDirect) ExecDirectNarrow;  // for a driver of 8-bit calls only
  decltype(&::SQLPrepareW) Prepare;
  decltype(&::SQLPrepare) PrepareNarrow;  // for a driver of 8-bit calls only
  decltype(&::SQLBindParameter) BindParameter;
  decltype(&::SQLExecute) Execute;
  decltype(&::SQLFreeStmt) FreeStmt;
  decltype(&::SQLNumResultCols) NumResultCols;
  decltype(&::SQLDescribeColW) DescribeCol;
  decltype(&::SQLFetch) Fetch;
  decltype(&::SQLGetData) GetData;
  decltype(&::SQLMoreResults) MoreResults;
  decltype(&::SQLEndTran) EndTran;
  decltype(&::SQLSetStmtAttrW) SetStmtAttr;
  decltype(&::SQLDataSourcesW) DataSources;

  // The library, opened and resolved on the first call. Throws Failure (kNoObject) when
  // libodbc is not installed.
  static const OdbcLibrary& Get();
};

// One ODBC handle, freed with its owner; a connection handle is disconnected first.
class OdbcHandle {
 public:
  OdbcHandle() = default;
  // Allocates a handle of type under parent (SQL_NULL_HANDLE for an environment); null when
  // the driver manager refuses.
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
  ~OdbcHandle() { Reset(); }
  OdbcHandle(OdbcHandle&& other) noexcept;
  OdbcHandle& operator=(OdbcHandle&& other) noexcept;
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
  // Marks a connection handle as connected, so that it is disconnected before it is freed.
  void set_connected() { connected_ = true; }
  void Reset();

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
  bool connected_ = false;
};

// UTF-8 to the driver manager's 16-bit characters and back; a malformed byte becomes U+FFFD.
std::basic_string<SQLWCHAR> ToOdbcText(std::string_view text);
std::string FromOdbcText(const SQLWCHAR* text, size_t length);

// A new statement on the connection dbc, with a query timeout of timeout_s (0 for none); null
// when the driver manager refuses.
OdbcHandle NewStatement(const OdbcHandle& dbc, long timeout_s);
// Hands sql to a call that takes a statement's text (SQLExecDirect, SQLPrepare): as UTF-8 bytes
// to the 8-bit call when narrow, else as 16-bit characters to the other.
SQLRETURN CallWithText(SQLHSTMT statement, std::string_view sql, bool narrow,
                       decltype(&::SQLExecDirect) narrow_call,
                       decltype(&::SQLExecDirectW) wide_call);

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }
// An integer attribute value, which ODBC passes in the place of a pointer.
inline SQLPOINTER AttributeValue(long value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(value));
}

}  // namespace zelkor
