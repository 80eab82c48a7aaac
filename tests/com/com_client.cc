// A compiled COM client of Zelkor.dll and grix.dll under Wine: it reads the registered type
// libraries (and the product's 32-bit one from its file) against the published tables, calls
// both classes early-bound through the vtable and late-bound by DISPID, checks the error
// information, the progress window an import shows, calls from a second apartment through the
// type library's proxies, and DllCanUnloadNow. Built for either kind of Windows.
//
//   com_client BASE_URL CLOSED_PORT I686_ZELKOR_DLL
//
// BASE_URL is the fixture server ("http://127.0.0.1:PORT"); CLOSED_PORT a port nobody listens
// on. Prints "ok ..." / "FAIL ..." lines and "done N"; the exit code is the number of failures.

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <wrl/client.h>

#include <initguid.h>

#include "zelkor.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "host_object.h"
#include "win32/wide_text.h"

namespace {

using Microsoft::WRL::ComPtr;
using zelkor::testing::Arguments;
using zelkor::testing::HostError;
using zelkor::testing::HostObject;
using zelkor::win32::Bstr;
using zelkor::win32::Utf8;

// Count of failed checks. Check and CheckEq add to it, wmain prints it in the "done N" line and
// returns it as the exit code, so zero means every check passed.
int failures = 0;

// The kind of Windows this client is built for, and so the one the libraries register for.
constexpr SYSKIND kThisSystem = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// Every check prints exactly one line, "ok" or "FAIL" followed by its label, so the output can be
// read line by line even if the run stops early.
void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Compares as text so that a failure shows both values. HRESULTs, DISPIDs, GUIDs, sizes and
// versions are all turned into strings before they reach here.
void CheckEq(const std::string& expected, const std::string& actual, const std::string& what) {
  if (expected == actual) {
    std::printf("ok %s\n", what.c_str());
  } else {
    std::printf("FAIL %s:\n  expected [%s]\n  got      [%s]\n", what.c_str(), expected.c_str(),
                actual.c_str());
    ++failures;
  }
}

// The cast to unsigned long prints a negative HRESULT as its bit pattern, so E_NOINTERFACE comes
// out as "0x80004002". The buffer holds "0x", eight digits and the terminator.
std::string Hex(long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// StringFromGUID2 writes the braced, upper-case form of 38 characters plus a terminator, so 40 is
// enough. The same text is used for comparisons and to build registry key paths under CLSID and
// Interface.
std::string GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return Utf8(std::wstring_view(text));
}

// ---- type libraries ---------------------------------------------------------------------------

std::string Name(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  // With MEMBERID_NIL this asks for the name of the type itself, and with a member id it asks for
  // that member's name. A failure yields "?", which then shows up as a mismatch in the caller's
  // CheckEq.
  Bstr name;
  if (FAILED(info->GetDocumentation(id, name.Receive(), nullptr, nullptr, nullptr))) return "?";
  return name.ToUtf8();
}

// Renders a TYPEDESC the way IDL writes it, recursing through pointers. A pointer to a pointer to
// the user-defined _c_grix becomes "_c_grix**". A vt that is not listed comes out as "vt" plus its
// number, so an unexpected type is visible in the failure text.
std::string TypeText(ITypeInfo* info, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_PTR:
      return TypeText(info, *type.lptdesc) + "*";
    case VT_USERDEFINED: {
      ComPtr<ITypeInfo> referenced;
      // This is the "?" that DkZelkorMembers expects for Matrix when the reference to GRIXLib
      // cannot be followed.
      if (FAILED(info->GetRefTypeInfo(type.hreftype, &referenced))) return "?";
      return Name(referenced.Get());
    }
    case VT_BSTR:
      return "BSTR";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_VARIANT:
      return "VARIANT";
    case VT_DISPATCH:  // an interface pointer, as VT_USERDEFINED of an interface is not
      return "IDispatch*";
    case VT_UNKNOWN:
      return "IUnknown*";
    case VT_HRESULT:
      return "HRESULT";
    case VT_I2:
      return "short";
    case VT_I4:
      return "long";
    case VT_VOID:
      return "void";
    default:
      return "vt" + std::to_string(type.vt);
  }
}

// Gives the parameter flags, joined by commas in the fixed order of the add calls, then a space
// and the type, for example "out,retval BSTR*". The expected member strings rely on this order.
std::string ParamText(ITypeInfo* info, const ELEMDESC& element) {
  const USHORT flags = element.paramdesc.wParamFlags;
  std::string text;
  auto add = [&](USHORT flag, const char* name) {
    // The first flag found goes in without a comma, and each later one gets a leading comma.
    if (flags & flag) text += text.empty() ? name : std::string(",") + name;
  };
  add(PARAMFLAG_FIN, "in");
  add(PARAMFLAG_FOUT, "out");
  add(PARAMFLAG_FRETVAL, "retval");
  add(PARAMFLAG_FOPT, "opt");
  add(PARAMFLAG_FLCID, "lcid");
  add(PARAMFLAG_FHASDEFAULT, "default");
  return text + " " + TypeText(info, element.tdesc);
}

// Names the invoke kind with the IDL attribute word, so the expected rows read like the
// interface's definition.
const char* InvokeKind(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC:
      return "method";
    case INVOKE_PROPERTYGET:
      return "propget";
    case INVOKE_PROPERTYPUT:
      return "propput";
    case INVOKE_PROPERTYPUTREF:
      return "propputref";
  }
  return "?";
}

// "slot kind name dispid (params) result", with anything unusual appended. The loader gives
// vtable offsets in this process's pointer size, whatever the library was built for.
std::string FuncText(ITypeInfo* info, const FUNCDESC& f) {
  // The slot index is the byte offset divided by the pointer size. The seven methods of IUnknown
  // and IDispatch take slots 0 to 6, so a dual interface's first member shows as 7: an offset of
  // 56 divided by 8, or 28 divided by 4.
  std::string text = std::to_string(f.oVft / static_cast<int>(sizeof(void*))) + " " +
                     InvokeKind(f.invkind) + " " + Name(info, f.memid) + " " + Hex(f.memid) + " (";
  // Parameters are separated by "; " so that commas stay reserved for the flag lists.
  for (SHORT i = 0; i < f.cParams; ++i) {
    if (i > 0) text += "; ";
    text += ParamText(info, f.lprgelemdescParam[i]);
  }
  text += ") " + TypeText(info, f.elemdescFunc.tdesc);
  // Only departures from the usual (optional parameters, function flags, a calling convention
  // other than stdcall, a kind other than pure virtual) are appended. Any of them therefore makes
  // the row differ from its expected string.
  if (f.cParamsOpt != 0) text += " optional=" + std::to_string(f.cParamsOpt);
  if (f.wFuncFlags != 0) text += " flags=" + Hex(f.wFuncFlags);
  if (f.callconv != CC_STDCALL) text += " callconv=" + std::to_string(f.callconv);
  if (f.funckind != FUNC_PUREVIRTUAL) text += " funckind=" + std::to_string(f.funckind);
  return text;
}

// Joins the names of the set flags in table order. The flag strings in TypeRow must follow this
// order, for example "hidden,dual,nonextensible,oleautomation".
std::string TypeFlags(WORD flags) {
  static const struct {
    WORD flag;
    const char* name;
  } kNames[] = {{TYPEFLAG_FAPPOBJECT, "appobject"},
                {TYPEFLAG_FCANCREATE, "cancreate"},
                {TYPEFLAG_FLICENSED, "licensed"},
                {TYPEFLAG_FPREDECLID, "predeclid"},
                {TYPEFLAG_FHIDDEN, "hidden"},
                {TYPEFLAG_FCONTROL, "control"},
                {TYPEFLAG_FDUAL, "dual"},
                {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"},
                {TYPEFLAG_FOLEAUTOMATION, "oleautomation"},
                {TYPEFLAG_FRESTRICTED, "restricted"},
                {TYPEFLAG_FAGGREGATABLE, "aggregatable"},
                {TYPEFLAG_FREPLACEABLE, "replaceable"},
                {TYPEFLAG_FREVERSEBIND, "reversebind"},
                {TYPEFLAG_FPROXY, "proxy"}};
  std::string text;
  for (const auto& entry : kNames) {
    if (flags & entry.flag) text += text.empty() ? entry.name : std::string(",") + entry.name;
  }
  return text;
}

// What a type says of itself: kind, name, GUID, version (interfaces), flags (dispatchable left
// out: the library sets it on every dual interface).
struct TypeRow {
  // TKIND_DISPATCH for the dual interfaces, TKIND_COCLASS for the classes and TKIND_ALIAS for the
  // version 1.0 identity.
  TYPEKIND kind;
  const char* name;
  // Points at the IID or CLSID constant that the header declares for the type.
  const GUID* guid;
  // Compared only for dispatch rows. The coclass and alias rows carry 0.0, and that value is never
  // checked.
  WORD major, minor;
  // Written the way TypeFlags prints them, without dispatchable.
  const char* flags;
};

// Checks one type's name, kind, GUID, version, flags and the absence of help text. The label gets
// the row's name appended so every line says which type failed.
void CheckType(ITypeInfo* info, const TypeRow& row, const std::string& where) {
  TYPEATTR* attr = nullptr;
  // Returning the void result of Check ends the function after reporting the failure.
  if (FAILED(info->GetTypeAttr(&attr))) return Check(false, where + " type attributes");
  std::string what = where + " " + row.name;
  CheckEq(row.name, Name(info), what + ": name");
  Check(attr->typekind == row.kind, what + ": kind " + std::to_string(attr->typekind));
  CheckEq(GuidText(*row.guid), GuidText(attr->guid), what + ": GUID");
  // Only the dispatch interfaces carry a version number worth comparing.
  if (row.kind == TKIND_DISPATCH) {
    CheckEq(std::to_string(row.major) + "." + std::to_string(row.minor),
            std::to_string(attr->wMajorVerNum) + "." + std::to_string(attr->wMinorVerNum),
            what + ": version");
  }
  WORD flags = attr->wTypeFlags;
  // A dual interface has two sides; the library's loader spreads the flags over them.
  ComPtr<ITypeInfo> vtable;
  HREFTYPE ref = 0;
  TYPEATTR* vtable_attr = nullptr;
  // Index -1 on a dual dispatch interface gives the reference to its vtable side. ORing that
  // side's flags in makes the row describe the union, whichever side a flag was placed on.
  if ((flags & TYPEFLAG_FDUAL) && SUCCEEDED(info->GetRefTypeOfImplType(-1, &ref)) &&
      SUCCEEDED(info->GetRefTypeInfo(ref, &vtable)) &&
      SUCCEEDED(vtable->GetTypeAttr(&vtable_attr))) {
    flags |= vtable_attr->wTypeFlags;
    vtable->ReleaseTypeAttr(vtable_attr);
  }
  CheckEq(row.flags, TypeFlags(flags & ~TYPEFLAG_FDISPATCHABLE), what + ": flags");
  Bstr help_string, help_file;
  info->GetDocumentation(MEMBERID_NIL, nullptr, help_string.Receive(), nullptr,
                         help_file.Receive());
  // Both help strings must come back as null BSTRs.
  Check(help_string.get() == nullptr && help_file.get() == nullptr, what + ": no help");
  info->ReleaseTypeAttr(attr);
}

// The members of a dual interface in slot order, from its vtable side.
void CheckMembers(ITypeInfo* dispatch, const std::vector<std::string>& expected, int pointer_size,
                  const std::string& what) {
  // GetRefTypeOfImplType(-1) followed by GetRefTypeInfo gives the interface whose functions carry
  // vtable slots. The dispatch side alone has no vtable offsets beyond IDispatch's own.
  ComPtr<ITypeInfo> vtable;
  HREFTYPE ref = 0;
  if (FAILED(dispatch->GetRefTypeOfImplType(-1, &ref)) ||
      FAILED(dispatch->GetRefTypeInfo(ref, &vtable))) {
    return Check(false, what + ": vtable side of the dual interface");
  }
  TYPEATTR* attr = nullptr;
  vtable->GetTypeAttr(&attr);
  Check(attr->typekind == TKIND_INTERFACE, what + ": vtable side is an interface");
  // Three IUnknown and four IDispatch slots come before the members. _Zelkor, with five members,
  // needs 12 slots, which is 96 bytes at a pointer size of 8 and 48 at 4.
  const int slots = 7 + attr->cFuncs;
  Check(attr->cbSizeVft == slots * pointer_size, what + ": " + std::to_string(slots) + " slots");
  std::vector<std::string> actual;
  // Functions are read by index in the order the library stores them, which is the order of the
  // expected rows.
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    vtable->GetFuncDesc(i, &f);
    actual.push_back(FuncText(vtable.Get(), *f));
    vtable->ReleaseFuncDesc(f);
  }
  ComPtr<ITypeInfo> base;
  // The vtable side must have exactly one base interface, and that base must be named IDispatch.
  if (attr->cImplTypes == 1 && SUCCEEDED(vtable->GetRefTypeOfImplType(0, &ref)) &&
      SUCCEEDED(vtable->GetRefTypeInfo(ref, &base))) {
    CheckEq("IDispatch", Name(base.Get()), what + ": derives from IDispatch");
  } else {
    Check(false, what + ": derives from IDispatch");
  }
  vtable->ReleaseTypeAttr(attr);
  Check(actual.size() == expected.size(),
        what + ": " + std::to_string(expected.size()) + " members");
  // Comparing only up to the shorter list keeps the index in range. A difference in count has
  // already been reported by the size check.
  for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    CheckEq(expected[i], actual[i], what + ": member " + std::to_string(i + 1));
  }

  // Late-bound names reach the same DISPIDs through the dispatch side.
  for (const std::string& row : expected) {
    // Splits an expected row at its first three spaces. For "7 propget m_error 0x40030000 (...)"
    // the spaces fall at 1, 9 and 17, so the name is "m_error" and the ten characters after index
    // 17 are "0x40030000".
    size_t first = row.find(' '), second = row.find(' ', first + 1);
    size_t third = row.find(' ', second + 1);
    std::wstring name = zelkor::win32::Wide(row.substr(second + 1, third - second - 1));
    LPOLESTR names[] = {name.data()};
    MEMBERID id = MEMBERID_NIL;
    // If the name is unknown, id stays MEMBERID_NIL and prints as 0xFFFFFFFF, which fails the
    // comparison. A propget and propput pair looks up the same name twice and expects the same
    // DISPID both times.
    dispatch->GetIDsOfNames(names, 1, &id);
    CheckEq(row.substr(third + 1, 10), Hex(id), what + ": DISPID of " + Utf8(name));
  }
}

// The get and put of m_error share one DISPID. The by-reference setters take IDispatch** marked
// in,out.
const std::vector<std::string> kZelkorMembers = {
    "7 propget m_error 0x40030000 (out,retval BSTR*) HRESULT",
    "8 propput m_error 0x40030000 (in BSTR) HRESULT",
    "9 propputref us 0x68030000 (in,out IDispatch**) HRESULT",
    "10 method DownloadNew 0x60030001 (out,retval VARIANT_BOOL*) HRESULT",
    "11 propputref parentForm 0x68030002 (in,out IDispatch**) HRESULT",
};
// matrix_type: how the imported text matrix interface reads.
std::vector<std::string> DkZelkorMembers(const std::string& matrix_type) {
  // matrix_type is "_c_grix" when the reference into GRIXLib resolves. Otherwise it is "?", which
  // TypeText gives when GetRefTypeInfo fails.
  return {
      "7 propputref parentForm 0x68030004 (in,out IDispatch**) HRESULT",
      "8 propputref us 0x68030003 (in,out IDispatch**) HRESULT",
      "9 propget Errormessage 0x68030001 (out,retval VARIANT*) HRESULT",
      "10 propget Matrix 0x68030000 (out,retval " + matrix_type + "**) HRESULT",
      "11 method DownloadNew 0x60030005 (out,retval VARIANT_BOOL*) HRESULT",
  };
}

// A coclass here must implement exactly one interface, flagged only as default (not as an event
// source), and that interface must carry the given name.
void CheckCoclass(ITypeInfo* info, const char* interface_name, const std::string& what) {
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  Check(attr->cImplTypes == 1, what + ": one interface");
  INT flags = 0;
  info->GetImplTypeFlags(0, &flags);
  Check(flags == IMPLTYPEFLAG_FDEFAULT, what + ": default interface, no event source");
  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> interface_info;
  info->GetRefTypeOfImplType(0, &ref);
  info->GetRefTypeInfo(ref, &interface_info);
  // If either lookup failed, interface_info is empty and an empty name is compared, so the check
  // fails instead of dereferencing null.
  CheckEq(interface_name, interface_info ? Name(interface_info.Get()) : "", what + ": interface");
  info->ReleaseTypeAttr(attr);
}

// Runs both on the registered library and on the one read from the 32-bit DLL. syskind is the kind
// of Windows the library under test must say it was built for.
void CheckZelkorLibrary(ITypeLib* library, SYSKIND syskind, const std::string& where) {
  TLIBATTR* attr = nullptr;
  library->GetLibAttr(&attr);
  CheckEq(GuidText(LIBID_ZelkorLib), GuidText(attr->guid), where + ": LIBID");
  CheckEq("1.2", std::to_string(attr->wMajorVerNum) + "." + std::to_string(attr->wMinorVerNum),
          where + ": version");
  // An lcid of 0 means the library is language-neutral, which is also what the LoadRegTypeLib
  // calls ask for.
  Check(attr->lcid == 0, where + ": language-neutral");
  // Maps SYS_WIN32 and SYS_WIN64 to words, and any other value to "other", so a wrong kind prints
  // readably.
  auto system = [](SYSKIND kind) {
    return kind == SYS_WIN32 ? std::string("32-bit") : kind == SYS_WIN64 ? "64-bit" : "other";
  };
  CheckEq(system(syskind) + " Windows", system(attr->syskind) + " Windows", where + ": built for");
  library->ReleaseTLibAttr(attr);
  Bstr name, help_string, help_file;
  // Index -1 asks for the library's own name and help instead of one type's.
  library->GetDocumentation(-1, name.Receive(), help_string.Receive(), nullptr,
                            help_file.Receive());
  CheckEq("ZelkorLib", name.ToUtf8(), where + ": name");
  Check(help_string.get() == nullptr && help_file.get() == nullptr, where + ": no help");

  // The rows are in the order the library holds its types. Type i is checked against rows[i], so
  // reordering either side fails every row after the change.
  const TypeRow rows[] = {
      {TKIND_DISPATCH, "_Zelkor", &IID__Zelkor, 1, 1, "hidden,dual,nonextensible,oleautomation"},
      {TKIND_COCLASS, "Zelkor", &CLSID_Zelkor, 0, 0, "cancreate"},
      {TKIND_ALIAS, "Zelkor___v0", &IID_Zelkor___v0, 0, 0, "hidden"},
      {TKIND_DISPATCH, "_dkZelkor", &IID__dkZelkor, 1, 0,
       "hidden,dual,nonextensible,oleautomation"},
      {TKIND_COCLASS, "dkZelkor", &CLSID_dkZelkor, 0, 0, "cancreate"},
  };
  Check(library->GetTypeInfoCount() == 5, where + ": five types");
  // Bounded by both 5 and the real count, so a smaller library cannot be indexed past its end.
  for (UINT i = 0; i < 5 && i < library->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    library->GetTypeInfo(i, &info);
    CheckType(info.Get(), rows[i], where);
  }

  // GRIXLib is registered for this process's kind of Windows only: a library built for the
  // other kind cannot follow its reference to it here.
  const bool grix_resolves = syskind == kThisSystem;
  // A library built for 64-bit Windows has 8-byte vtable slots, and any other has 4-byte slots.
  const int pointer_size = syskind == SYS_WIN64 ? 8 : 4;
  ComPtr<ITypeInfo> info;
  library->GetTypeInfoOfGuid(IID__Zelkor, &info);
  // Each lookup reuses info, and the member check after it runs only if a type came back.
  if (info) CheckMembers(info.Get(), kZelkorMembers, pointer_size, where + " _Zelkor");
  library->GetTypeInfoOfGuid(IID__dkZelkor, &info);
  if (info) {
    CheckMembers(info.Get(), DkZelkorMembers(grix_resolves ? "_c_grix" : "?"), pointer_size,
                 where + " _dkZelkor");
  }
  library->GetTypeInfoOfGuid(CLSID_Zelkor, &info);
  if (info) CheckCoclass(info.Get(), "_Zelkor", where + " Zelkor");
  library->GetTypeInfoOfGuid(CLSID_dkZelkor, &info);
  if (info) CheckCoclass(info.Get(), "_dkZelkor", where + " dkZelkor");

  // The alias stands for _Zelkor.
  ComPtr<ITypeInfo> alias;
  // Index 2 is Zelkor___v0 in the row order above.
  library->GetTypeInfo(2, &alias);
  TYPEATTR* alias_attr = nullptr;
  if (alias && SUCCEEDED(alias->GetTypeAttr(&alias_attr))) {
    // tdescAlias is a user-defined reference, so TypeText resolves it to the name of the type it
    // stands for.
    CheckEq("_Zelkor", TypeText(alias.Get(), alias_attr->tdescAlias),
            where + ": Zelkor___v0 is an alias of _Zelkor");
    alias->ReleaseTypeAttr(alias_attr);
  }

  // Matrix is GRIXLib's own interface, imported.
  library->GetTypeInfoOfGuid(IID__dkZelkor, &info);
  ComPtr<ITypeInfo> vtable, matrix;
  HREFTYPE ref = 0;
  FUNCDESC* f = nullptr;
  // Function 3 of the vtable side is the propget of Matrix, slot 10. Its first parameter is
  // out,retval _c_grix**, so the loop strips both pointer levels to reach the reference.
  if (info && SUCCEEDED(info->GetRefTypeOfImplType(-1, &ref)) &&
      SUCCEEDED(info->GetRefTypeInfo(ref, &vtable)) && SUCCEEDED(vtable->GetFuncDesc(3, &f))) {
    const TYPEDESC* type = &f->lprgelemdescParam[0].tdesc;
    while (type->vt == VT_PTR) type = type->lptdesc;
    if (type->vt == VT_USERDEFINED) vtable->GetRefTypeInfo(type->hreftype, &matrix);
    vtable->ReleaseFuncDesc(f);
  }
  // For a library built for the other kind of Windows, matrix stays empty, so the GRIXLib origin
  // is not checked there.
  if (!grix_resolves) return;
  ComPtr<ITypeLib> grix;
  UINT index = 0;
  TLIBATTR* grix_attr = nullptr;
  // GetContainingTypeLib on the imported type yields the library that defines it, which must be
  // GRIXLib 1.0.
  if (matrix && SUCCEEDED(matrix->GetContainingTypeLib(&grix, &index)) &&
      SUCCEEDED(grix->GetLibAttr(&grix_attr))) {
    CheckEq(GuidText(LIBID_GRIXLib) + " 1.0",
            GuidText(grix_attr->guid) + " " + std::to_string(grix_attr->wMajorVerNum) + "." +
                std::to_string(grix_attr->wMinorVerNum),
            where + ": Matrix comes from GRIXLib 1.0");
    grix->ReleaseTLibAttr(grix_attr);
  } else {
    Check(false, where + ": Matrix comes from GRIXLib 1.0");
  }
}

// GRIXLib has the text matrix interface and its class. Its expected rows list TextArray with
// column and row as short parameters.
void CheckGrixLibrary() {
  ComPtr<ITypeLib> library;
  // Asks for version 1.0, language-neutral.
  HRESULT hr = LoadRegTypeLib(LIBID_GRIXLib, 1, 0, 0, &library);
  Check(SUCCEEDED(hr), "GRIXLib 1.0 is registered");
  if (FAILED(hr)) return;
  TLIBATTR* attr = nullptr;
  library->GetLibAttr(&attr);
  Check(attr->lcid == 0 && attr->wMajorVerNum == 1 && attr->wMinorVerNum == 0,
        "GRIXLib: version 1.0, language-neutral");
  library->ReleaseTLibAttr(attr);
  Check(library->GetTypeInfoCount() == 2, "GRIXLib: two types");
  ComPtr<ITypeInfo> info;
  library->GetTypeInfoOfGuid(IID__c_grix, &info);
  if (info) {
    CheckType(
        info.Get(),
        {TKIND_DISPATCH, "_c_grix", &IID__c_grix, 1, 0, "hidden,dual,nonextensible,oleautomation"},
        "GRIXLib");
    // This process's pointer size, since GRIXLib is only registered for this kind of Windows.
    // DISPIDs here are small numbers, and each property get and put share one.
    CheckMembers(info.Get(),
                 {"7 propget TextArray 0x00000001 (in short; in short; out,retval BSTR*) HRESULT",
                  "8 propput TextArray 0x00000001 (in short; in short; in BSTR) HRESULT",
                  "9 method FindColumn 0x00000002 (in BSTR; in short; in short; out,retval "
                  "short*) HRESULT",
                  "10 method FindRow 0x00000003 (in BSTR; in short; in short; out,retval short*) "
                  "HRESULT",
                  "11 propget RowCount 0x00000004 (out,retval short*) HRESULT",
                  "12 propget ColumnCount 0x00000005 (out,retval short*) HRESULT",
                  "13 method Clear 0x00000006 () HRESULT",
                  "14 propget MatrixText 0x00000007 (out,retval BSTR*) HRESULT",
                  "15 propput MatrixText 0x00000007 (in BSTR) HRESULT",
                  "16 propget ColumnSeparator 0x00000008 (out,retval short*) HRESULT",
                  "17 propput ColumnSeparator 0x00000008 (in short) HRESULT",
                  "18 propget RowSeparator 0x00000009 (out,retval short*) HRESULT",
                  "19 propput RowSeparator 0x00000009 (in short) HRESULT"},
                 sizeof(void*), "GRIXLib _c_grix");
  }
  library->GetTypeInfoOfGuid(CLSID_c_grix, &info);
  if (info) CheckCoclass(info.Get(), "_c_grix", "GRIXLib c_grix");
}

// Checks, for each class, that ProgID and CLSID map both ways and that the threading model is
// Apartment. Then, for each interface, it checks its marshaller and the library that describes it.
void CheckRegistration() {
  struct {
    const wchar_t* prog_id;
    const CLSID* clsid;
  } classes[] = {{L"ZelkorLib.Zelkor", &CLSID_Zelkor},
                 {L"ZelkorLib.dkZelkor", &CLSID_dkZelkor},
                 {L"c_grix.c_grix.1", &CLSID_c_grix}};
  for (const auto& c : classes) {
    std::string what = "registry " + Utf8(std::wstring_view(c.prog_id));
    CLSID clsid{};
    // CLSIDFromProgID reads the ProgID's CLSID from the registry.
    Check(SUCCEEDED(CLSIDFromProgID(c.prog_id, &clsid)) && IsEqualCLSID(clsid, *c.clsid),
          what + ": ProgID names the class");
    LPOLESTR prog_id = nullptr;
    Check(SUCCEEDED(ProgIDFromCLSID(*c.clsid, &prog_id)) && prog_id &&
              std::wcscmp(prog_id, c.prog_id) == 0,
          what + ": the class names its ProgID");
    // ProgIDFromCLSID allocates the returned string with the task allocator, and freeing a null
    // pointer does nothing.
    CoTaskMemFree(prog_id);
    wchar_t model[32] = {};
    // RegGetValueW takes the buffer size in bytes. If the value is missing, model stays empty and
    // the comparison shows an empty string.
    DWORD size = sizeof model;
    std::wstring key = L"CLSID\\" + zelkor::win32::Wide(GuidText(*c.clsid)) + L"\\InprocServer32";
    RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, nullptr, model,
                 &size);
    CheckEq("Apartment", Utf8(std::wstring_view(model)), what + ": threading model");
  }
  // The alias IID is included because a caller may ask for the version 1.0 identity, which must
  // then marshal like _Zelkor.
  for (const IID* iid : {&IID__Zelkor, &IID_Zelkor___v0, &IID__dkZelkor, &IID__c_grix}) {
    const std::string what = "registry interface " + GuidText(*iid);
    const std::wstring key = L"Interface\\" + zelkor::win32::Wide(GuidText(*iid));
    wchar_t stub[48] = {}, libid_text[48] = {}, version[16] = {};
    DWORD size = sizeof stub;
    RegGetValueW(HKEY_CLASSES_ROOT, (key + L"\\ProxyStubClsid32").c_str(), nullptr, RRF_RT_REG_SZ,
                 nullptr, stub, &size);
    CheckEq("{00020424-0000-0000-C000-000000000046}", Utf8(std::wstring_view(stub)),
            what + ": marshalled through the type library");
    // The marshaller builds its proxy from what the registered library holds under the IID:
    // that must be an interface with a vtable, not an alias.
    size = sizeof libid_text;
    // The TypeLib subkey's default value is the LIBID text, and its Version value is
    // "major.minor".
    RegGetValueW(HKEY_CLASSES_ROOT, (key + L"\\TypeLib").c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                 libid_text, &size);
    size = sizeof version;
    RegGetValueW(HKEY_CLASSES_ROOT, (key + L"\\TypeLib").c_str(), L"Version", RRF_RT_REG_SZ,
                 nullptr, version, &size);
    GUID libid{};
    unsigned major = 0, minor = 0;
    ComPtr<ITypeLib> library;
    ComPtr<ITypeInfo> info;
    TYPEATTR* attr = nullptr;
    // Each step depends on the one before. "1.2" parses to 1 and 2, and LoadRegTypeLib then opens
    // that registered version. Failure at any step is reported as one failed check.
    if (SUCCEEDED(CLSIDFromString(libid_text, &libid)) &&
        std::swscanf(version, L"%u.%u", &major, &minor) == 2 &&
        SUCCEEDED(LoadRegTypeLib(libid, major, minor, 0, &library)) &&
        SUCCEEDED(library->GetTypeInfoOfGuid(*iid, &info)) && SUCCEEDED(info->GetTypeAttr(&attr))) {
      // A vtable interface or a dual dispatch interface passes. An alias fails, and its kind
      // number appears in the label.
      Check(attr->typekind == TKIND_INTERFACE || (attr->wTypeFlags & TYPEFLAG_FDUAL),
            what + ": its library holds it as an interface (kind " +
                std::to_string(attr->typekind) + ")");
      info->ReleaseTypeAttr(attr);
    } else {
      Check(false, what + ": its registered library holds it");
    }
  }
}

// ---- calls ------------------------------------------------------------------------------------

VARIANT Text(const wchar_t* text) {
  // The returned variant owns a new BSTR. Passed to Invoke below, it is freed there.
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text);
  return v;
}

// A tab-separated table with a header row and two data rows. The given address becomes the second
// column of the last row, and the Zelkor tests pass an empty one.
std::wstring Layout(const std::wstring& address) {
  return L"name\tlabel\nerr_updating_line\tFeil ved oppdatering av linje %1\ndkvalultaurl\t" +
         address + L"\n";
}

// us with stdlib.getlayout giving the layout and a gateway that takes every statement.
struct Host {
  // us is the object handed to the classes, and stdlib and db are reached as its members.
  ComPtr<HostObject> us, stdlib, db;
  // Holds the text of each execute call, in order.
  std::vector<std::wstring> statements;
  // When set, runs inside the first execute call, while DownloadNew is still in progress.
  std::function<void()> on_first_execute;

  // Attach adopts each new object without adding a reference, so the ComPtrs hold the only ones
  // made here.
  explicit Host(const std::wstring& address) {
    us.Attach(new HostObject);
    stdlib.Attach(new HostObject);
    db.Attach(new HostObject);
    std::wstring layout = Layout(address);
    // The layout is captured by value. Any first argument other than "valuta" gets
    // DISP_E_BADINDEX.
    stdlib->Add(L"getlayout", [layout](const Arguments& args, VARIANT* result) {
      if (args.Text(0) != L"valuta") return DISP_E_BADINDEX;
      V_VT(result) = VT_BSTR;
      V_BSTR(result) = SysAllocString(layout.c_str());
      return S_OK;
    });
    // Every query answers with its default: no rows anywhere, nothing stored yet.
    db->Add(L"getsql", [](const Arguments& args, VARIANT* result) {
      // The third argument is copied back as the result.
      return VariantCopy(result, const_cast<VARIANT*>(&args[2]));
    });
    // The lambda captures this, so the Host must stay in place and alive while its objects can
    // still be called.
    db->Add(L"execute", [this](const Arguments& args, VARIANT* result) {
      statements.push_back(args.Text(0));
      // Runs the hook only once, when the statement count reaches 1.
      if (statements.size() == 1 && on_first_execute) on_first_execute();
      V_VT(result) = VT_BOOL;
      V_BOOL(result) = VARIANT_TRUE;
      return S_OK;
    });
    db->AddText(L"m_error", L"");
    db->AddText(L"dateQualifier", L"'");
    // Every record set opens and is empty.
    db->Add(L"RunSql", [](const Arguments&, VARIANT* result) {
      V_VT(result) = VT_BOOL;
      V_BOOL(result) = VARIANT_TRUE;
      return S_OK;
    });
    db->AddText(L"getString", L"");
    db->Add(L"CloseRS", [](const Arguments&, VARIANT*) { return S_OK; });
    us->AddObject(L"stdlib", stdlib.Get());
    us->AddObject(L"db", db.Get());
    us->AddText(L"Textdateformat", L"dmy");
  }
};

// GetErrorInfo takes the thread's current error object, and returns S_FALSE when there is none. It
// has to be called right after the failing call, before anything else can replace that object.
std::string ErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "<no error info>";
  Bstr description;
  info->GetDescription(description.Receive());
  return description.ToUtf8();
}

// Arguments are given in natural order and reversed, because DISPPARAMS holds the rightmost first:
// {column, row, value} becomes {value, row, column}. For property puts, rgvarg[0] is named
// DISPID_PROPERTYPUT, as IDispatch requires.
HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> arguments,
               VARIANT* result, EXCEPINFO* exception = nullptr) {
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
  DISPID named = DISPID_PROPERTYPUT;
  bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()),
                    put ? 1u : 0u};
  EXCEPINFO local{};
  UINT bad = 0;
  // A call that fails then leaves an empty variant behind, never garbage.
  if (result) VariantInit(result);
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                              exception ? exception : &local, &bad);
  // The arguments are copies taken by value, and clearing them releases the BSTRs and references
  // they own. Integer variants that the caller keeps and reuses are unaffected.
  for (VARIANT& v : arguments) VariantClear(&v);
  // When the caller passes no EXCEPINFO, the strings a failure put in the local one are freed
  // here. Otherwise the caller frees them.
  if (!exception) {
    SysFreeString(local.bstrSource);
    SysFreeString(local.bstrDescription);
    SysFreeString(local.bstrHelpFile);
  }
  return hr;
}

// The AddRef gives the variant its own reference, which VariantClear in Invoke later releases.
VARIANT Object(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = object;
  object->AddRef();
  return v;
}

void CheckZelkorCalls(const std::wstring& base, const std::wstring& closed) {
  // Early-bound, through the vtable.
  SetEnvironmentVariableW(L"ZELKOR_NOK_URL", closed.c_str());
  ComPtr<_Zelkor> z;
  HRESULT hr = CoCreateInstance(CLSID_Zelkor, nullptr, CLSCTX_INPROC_SERVER, IID__Zelkor,
                                reinterpret_cast<void**>(z.GetAddressOf()));
  Check(SUCCEEDED(hr), "Zelkor: created for _Zelkor");
  if (FAILED(hr)) return;
  Bstr text;
  z->get_m_error(text.Receive());
  CheckEq("", text.ToUtf8(), "Zelkor vtable: new m_error");
  // The UTF-8 text with a non-ASCII letter checks that m_error keeps characters outside ASCII
  // through a BSTR.
  z->put_m_error(Bstr(std::string_view("f\xC3\xB8r")).get());
  z->get_m_error(text.Receive());
  CheckEq("f\xC3\xB8r", text.ToUtf8(), "Zelkor vtable: m_error written");

  ComPtr<IUnknown> old_identity, unknown, other;
  // The old identity must return the very pointer of _Zelkor, since both share one vtable.
  Check(SUCCEEDED(z->QueryInterface(IID_Zelkor___v0,
                                    reinterpret_cast<void**>(old_identity.GetAddressOf()))) &&
            old_identity.Get() == static_cast<IUnknown*>(z.Get()),
        "Zelkor: answers to the identity of version 1.0");
  Check(z->QueryInterface(IID__dkZelkor, reinterpret_cast<void**>(other.GetAddressOf())) ==
            E_NOINTERFACE,
        "Zelkor: is no dkZelkor");
  ComPtr<ISupportErrorInfo> support;
  z.As(&support);
  Check(support && support->InterfaceSupportsErrorInfo(IID__Zelkor) == S_OK &&
            support->InterfaceSupportsErrorInfo(IID_Zelkor___v0) == S_OK,
        "Zelkor: reports errors through error information");

  Host host(L"");
  IDispatch* us = host.us.Get();
  // Setting us must make exactly one call to getlayout.
  Check(SUCCEEDED(z->putref_us(&us)) && host.stdlib->calls() == 1,
        "Zelkor vtable: us set, layout asked");
  VARIANT_BOOL ok = VARIANT_TRUE;
  hr = z->DownloadNew(&ok);
  Check(SUCCEEDED(hr) && ok == VARIANT_FALSE, "Zelkor vtable: DownloadNew False without server");
  z->get_m_error(text.Receive());
  // After the failed download, m_error must hold a new text, different from the one written
  // earlier.
  Check(!text.ToUtf8().empty() && text.ToUtf8() != "f\xC3\xB8r",
        "Zelkor vtable: m_error is the system's text: " + text.ToUtf8());
  Check(host.db->calls() == 0, "Zelkor vtable: no database call after a failed download");

  // A host whose layout call raises: the assignment fails with the host's error.
  ComPtr<HostObject> raising_stdlib;
  raising_stdlib.Attach(new HostObject);
  // The thrown HostError carries the code and description that putref_us must hand back: the code
  // as its result, and the description in the error information.
  raising_stdlib->Add(L"getlayout", [](const Arguments&, VARIANT*) -> HRESULT {
    throw HostError{static_cast<HRESULT>(0x80040321), L"Ingen layout"};
  });
  ComPtr<HostObject> raising_us;
  raising_us.Attach(new HostObject);
  raising_us->AddObject(L"stdlib", raising_stdlib.Get());
  IDispatch* raising = raising_us.Get();
  hr = z->putref_us(&raising);
  CheckEq(Hex(0x80040321), Hex(hr), "Zelkor vtable: us fails with the host's code");
  CheckEq("Ingen layout", ErrorDescription(), "Zelkor vtable: and the host's description");

  // Late-bound, by DISPID, on a second object.
  ComPtr<IDispatch> d;
  // A fresh object asked for IDispatch only, so every call below goes by DISPID.
  CoCreateInstance(CLSID_Zelkor, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                   reinterpret_cast<void**>(d.GetAddressOf()));
  VARIANT result;
  // DISPIDs come from the expected rows: 0x40030000 is m_error, 0x68030000 is us, 0x68030002 is
  // parentForm and 0x60030001 is DownloadNew.
  Check(Invoke(d.Get(), 0x40030000, DISPATCH_PROPERTYPUT, {Text(L"sen")}, nullptr) == S_OK &&
            Invoke(d.Get(), 0x40030000, DISPATCH_PROPERTYGET, {}, &result) == S_OK &&
            V_VT(&result) == VT_BSTR && std::wcscmp(V_BSTR(&result), L"sen") == 0,
        "Zelkor DISPID: m_error written and read");
  VariantClear(&result);
  Check(Invoke(d.Get(), 0x68030000, DISPATCH_PROPERTYPUTREF, {Object(host.us.Get())}, nullptr) ==
            S_OK,
        "Zelkor DISPID: us set by reference");
  Check(Invoke(d.Get(), 0x68030002, DISPATCH_PROPERTYPUTREF, {Object(host.us.Get())}, nullptr) ==
            S_OK,
        "Zelkor DISPID: parentForm set by reference");
  hr = Invoke(d.Get(), 0x60030001, DISPATCH_METHOD, {}, &result);
  Check(hr == S_OK && V_VT(&result) == VT_BOOL && V_BOOL(&result) == VARIANT_FALSE,
        "Zelkor DISPID: DownloadNew False without server");

  // Without us, against a server with rates: the import's first database call fails the call.
  std::wstring series = base + L"/nok/series";
  // A fresh object made while the variable points at the fixture's series, with no us set.
  SetEnvironmentVariableW(L"ZELKOR_NOK_URL", series.c_str());
  ComPtr<_Zelkor> bare;
  CoCreateInstance(CLSID_Zelkor, nullptr, CLSCTX_INPROC_SERVER, IID__Zelkor,
                   reinterpret_cast<void**>(bare.GetAddressOf()));
  hr = bare->DownloadNew(&ok);
  // The same failure reached through IDispatch must come back as DISP_E_EXCEPTION, with this code
  // in scode.
  CheckEq(Hex(0x800401E3), Hex(hr), "Zelkor vtable: DownloadNew without us fails");
  CheckEq("Object variable not set", ErrorDescription(), "Zelkor vtable: with its description");
  ComPtr<IDispatch> bare_late;
  bare.As(&bare_late);
  EXCEPINFO exception{};
  hr = Invoke(bare_late.Get(), 0x60030001, DISPATCH_METHOD, {}, &result, &exception);
  Check(hr == DISP_E_EXCEPTION && exception.scode == static_cast<SCODE>(0x800401E3) &&
            exception.bstrDescription &&
            std::wcscmp(exception.bstrDescription, L"Object variable not set") == 0,
        "Zelkor DISPID: the failure arrives as an exception with its code and description");
  // The caller's EXCEPINFO was filled, so its strings are freed here.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  Check(FindWindowW(L"ZelkorStatus1", nullptr) == nullptr, "Zelkor: window closed on failure");
  // A null value deletes the variable, so objects made later do not see it.
  SetEnvironmentVariableW(L"ZELKOR_NOK_URL", nullptr);
}

// Text longer than the buffer is cut off by GetWindowTextW, which then fails the comparison.
std::string WindowText(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return Utf8(std::wstring_view(text));
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return Utf8(std::wstring_view(name));
}

// The progress window as Status1 draws it, while an import runs.
void CheckProgressWindow(HWND owner, const std::string& what) {
  // The window is looked up by class name, so this only finds it while an import runs. It is
  // called from on_first_execute.
  HWND window = FindWindowW(L"ZelkorStatus1", nullptr);
  Check(window != nullptr && IsWindowVisible(window), what + ": shown");
  if (window == nullptr) return;
  CheckEq("Oppdaterer Valuta", WindowText(window), what + ": caption");
  Check(GetWindow(window, GW_OWNER) == owner, what + ": owner");
  LONG style = GetWindowLongW(window, GWL_STYLE), ex = GetWindowLongW(window, GWL_EXSTYLE);
  // A caption without a system menu means the window has no close box.
  Check((style & WS_CAPTION) == WS_CAPTION && !(style & WS_SYSMENU), what + ": no control box");
  // An owned window stays off the task bar by not being an app window. An unowned one also needs
  // the tool window style.
  Check(!(ex & WS_EX_APPWINDOW) && (owner != nullptr || (ex & WS_EX_TOOLWINDOW)),
        what + ": not in the task bar");

  // The screen's DPI converts the twip sizes to pixels.
  HDC screen = GetDC(nullptr);
  const int dpi_x = GetDeviceCaps(screen, LOGPIXELSX), dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // There are 1440 twips to the inch, so at 96 DPI the 4545 x 1305 twip client area comes to 303 x
  // 87 pixels.
  auto x = [&](int twips) { return MulDiv(twips, dpi_x, 1440); };
  auto y = [&](int twips) { return MulDiv(twips, dpi_y, 1440); };
  RECT client{};
  GetClientRect(window, &client);
  CheckEq(std::to_string(x(4545)) + "x" + std::to_string(y(1305)),
          std::to_string(client.right) + "x" + std::to_string(client.bottom),
          what + ": client area 4545 x 1305 twips");
  RECT outer{};
  GetWindowRect(window, &outer);
  // The expected corner centres the outer frame. The one-pixel tolerance allows for the halving of
  // odd differences.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2;
  Check(std::abs(outer.left - left) <= 1 && std::abs(outer.top - top) <= 1,
        what + ": centred on the screen");

  struct Child {
    const char* kind;
    const char* text;
    int left, top, width, height;
  };
  // Positions and sizes are in twips, relative to the client area, listed in the order the
  // children appear.
  const Child children[] = {{"msctls_progress32", "", 0, 60, 4515, 495},
                            {"Button", "Avbryt", 1800, 660, 1215, 375},
                            {"msctls_statusbar32", "", 0, 1065, 4545, 240}};
  // GW_CHILD and then GW_HWNDNEXT walk the children in Z order, so the controls must appear in the
  // order listed.
  HWND child = GetWindow(window, GW_CHILD);
  for (const Child& expected : children) {
    if (child == nullptr) return Check(false, what + ": control " + expected.kind);
    RECT r{};
    GetWindowRect(child, &r);
    // A RECT is two POINTs, so both corners move from screen coordinates to the window's client
    // coordinates.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    char place[64];
    std::snprintf(place, sizeof place, "%d,%d %dx%d", x(expected.left), y(expected.top),
                  x(expected.width), y(expected.height));
    char actual[64];
    std::snprintf(actual, sizeof actual, "%ld,%ld %ldx%ld", r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    CheckEq(std::string(expected.kind) + " " + expected.text + " " + place,
            ClassOf(child) + " " + WindowText(child) + " " + actual,
            what + ": control " + expected.kind);
    if (ClassOf(child) == "msctls_progress32") {
      // PBM_GETRANGE with TRUE returns the low limit and with FALSE the high limit.
      CheckEq("0-100",
              std::to_string(SendMessageW(child, PBM_GETRANGE, TRUE, 0)) + "-" +
                  std::to_string(SendMessageW(child, PBM_GETRANGE, FALSE, 0)),
              what + ": bar from 0 to 100");
    }
    if (ClassOf(child) == "msctls_statusbar32") {
      Check(SendMessageW(child, SB_GETPARTS, 0, 0) == 1, what + ": one panel");
      // The status bar's bottom must lie on the client area's bottom edge.
      Check(r.bottom == client.bottom, what + ": status line at the bottom edge");
    }
    child = GetWindow(child, GW_HWNDNEXT);
  }
}

// Checks dkZelkor through the vtable and by DISPID: its Matrix, the matrix's error for column 0, a
// failed download, and two full runs with the progress window.
void CheckDkZelkorCalls(const std::wstring& base, const std::wstring& closed) {
  ComPtr<_dkZelkor> d;
  HRESULT hr = CoCreateInstance(CLSID_dkZelkor, nullptr, CLSCTX_INPROC_SERVER, IID__dkZelkor,
                                reinterpret_cast<void**>(d.GetAddressOf()));
  Check(SUCCEEDED(hr), "dkZelkor: created for _dkZelkor");
  if (FAILED(hr)) return;
  ComPtr<IUnknown> other;
  // Only _dkZelkor is accepted, not the old Zelkor identity.
  Check(d->QueryInterface(IID_Zelkor___v0, reinterpret_cast<void**>(other.GetAddressOf())) ==
            E_NOINTERFACE,
        "dkZelkor: answers to _dkZelkor only");
  VARIANT message;
  VariantInit(&message);
  d->get_Errormessage(&message);
  Check(V_VT(&message) == VT_BSTR && SysStringLen(V_BSTR(&message)) == 0,
        "dkZelkor vtable: new Errormessage is an empty string");
  VariantClear(&message);

  ComPtr<_c_grix> matrix, again;
  // Two reads must return the same Matrix object.
  d->get_Matrix(&matrix);
  d->get_Matrix(&again);
  Check(matrix && matrix.Get() == again.Get(), "dkZelkor vtable: Matrix is one object");
  short rows = -1, columns = -1;
  matrix->get_RowCount(&rows);
  matrix->get_ColumnCount(&columns);
  Check(rows == 0 && columns == 0, "dkZelkor vtable: new Matrix is empty");
  // The first argument is the column and the second the row. Writing (3, 5) grows the matrix to 3
  // columns and 5 rows, and cells never written read as empty.
  matrix->put_TextArray(3, 5, Bstr(std::string_view("x")).get());
  matrix->get_RowCount(&rows);
  matrix->get_ColumnCount(&columns);
  Bstr cell;
  matrix->get_TextArray(1, 1, cell.Receive());
  Check(rows == 5 && columns == 3 && cell.ToUtf8().empty(), "c_grix: writing (3, 5) grows it");
  // Columns count from 1, so column 0 is refused with DISP_E_OVERFLOW and error information is
  // set.
  hr = matrix->put_TextArray(0, 1, Bstr(std::string_view("y")).get());
  Check(hr == DISP_E_OVERFLOW, "c_grix vtable: column 0 refused as overflow");
  Check(ErrorDescription().size() > 0, "c_grix vtable: with a description");

  // Late-bound: the same Matrix object, Errormessage as a variant, cells by DISPID.
  ComPtr<IDispatch> late;
  d.As(&late);
  VARIANT result;
  Check(Invoke(late.Get(), 0x68030000, DISPATCH_PROPERTYGET, {}, &result) == S_OK &&
            V_VT(&result) == VT_DISPATCH,
        "dkZelkor DISPID: Matrix");
  ComPtr<IUnknown> late_identity, early_identity;
  if (V_VT(&result) == VT_DISPATCH) {
    // COM identity is compared through IUnknown, because an IDispatch pointer and a _c_grix
    // pointer to one object may differ.
    V_DISPATCH(&result)->QueryInterface(IID_IUnknown,
                                        reinterpret_cast<void**>(late_identity.GetAddressOf()));
  }
  matrix.As(&early_identity);
  Check(late_identity && late_identity.Get() == early_identity.Get(),
        "dkZelkor DISPID: Matrix is the same object as through the vtable");
  VariantClear(&result);
  Check(Invoke(late.Get(), 0x68030001, DISPATCH_PROPERTYGET, {}, &result) == S_OK &&
            V_VT(&result) == VT_BSTR,
        "dkZelkor DISPID: Errormessage is a string variant");
  VariantClear(&result);
  ComPtr<IDispatch> grid;
  matrix.As(&grid);
  // These integer variants are reused later for the cell read in each run.
  VARIANT column, row;
  VariantInit(&column);
  V_VT(&column) = VT_I4;
  V_I4(&column) = 0;
  VariantInit(&row);
  V_VT(&row) = VT_I4;
  V_I4(&row) = 1;
  EXCEPINFO exception{};
  // DISPID 1 is TextArray. Through IDispatch, the overflow arrives as an exception that carries
  // the code.
  hr = Invoke(grid.Get(), 1, DISPATCH_PROPERTYPUT, {column, row, Text(L"z")}, nullptr, &exception);
  Check(hr == DISP_E_EXCEPTION && exception.scode == DISP_E_OVERFLOW && exception.bstrDescription,
        "c_grix DISPID: column 0 refused as an exception");
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);

  // A download that fails: the address came from the layout set through the vtable.
  Host unreachable(closed + L"/dk/dk_rates.xml");
  IDispatch* us = unreachable.us.Get();
  d->putref_us(&us);
  VARIANT_BOOL ok = VARIANT_TRUE;
  d->DownloadNew(&ok);
  d->get_Errormessage(&message);
  std::string text = V_VT(&message) == VT_BSTR ? Utf8(V_BSTR(&message)) : "";
  VariantClear(&message);
  // rfind with position 0 is a prefix test on the error text.
  Check(ok == VARIANT_FALSE && text.rfind("Feil ved nedlasting av filer fra Internet : ", 0) == 0,
        "dkZelkor vtable: failed download: " + text);

  // Whole runs with the progress window checked from inside the gateway's first execute:
  // owned by the host's window, then without one.
  HWND form = CreateWindowExW(0, L"STATIC", L"Vert", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500,
                              300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The first pass gives the run an owner through parentForm, and the second gives none.
  for (HWND owner : {form, static_cast<HWND>(nullptr)}) {
    std::string what = owner ? "window owned by parentForm" : "window without owner";
    ComPtr<_dkZelkor> run;
    CoCreateInstance(CLSID_dkZelkor, nullptr, CLSCTX_INPROC_SERVER, IID__dkZelkor,
                     reinterpret_cast<void**>(run.GetAddressOf()));
    Host host(base + L"/dk/dk_rates.xml");
    // Captured by value, since the lambda runs later inside the gateway's first execute.
    host.on_first_execute = [owner, what] { CheckProgressWindow(owner, what); };
    ComPtr<HostObject> parent;
    parent.Attach(new HostObject);
    VARIANT handle;
    VariantInit(&handle);
    V_VT(&handle) = VT_I4;
    // Window handles keep their value in 32 bits, so a VT_I4 can carry the handle on either kind
    // of Windows.
    V_I4(&handle) = static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner));
    parent->AddValue(L"hWnd", handle);
    IDispatch* parent_form = parent.Get();
    // The unowned pass never sets parentForm.
    if (owner) run->putref_parentForm(&parent_form);
    us = host.us.Get();
    run->putref_us(&us);
    ok = VARIANT_FALSE;
    hr = run->DownloadNew(&ok);
    VARIANT error;
    VariantInit(&error);
    run->get_Errormessage(&error);
    Check(SUCCEEDED(hr) && ok == VARIANT_TRUE,
          what + ": DownloadNew True " + (V_VT(&error) == VT_BSTR ? Utf8(V_BSTR(&error)) : ""));
    VariantClear(&error);
    // The fixture's rates must produce exactly six execute statements.
    Check(host.statements.size() == 6, what + ": six rows written");
    Check(FindWindowW(L"ZelkorStatus1", nullptr) == nullptr, what + ": closed at the end");
    ComPtr<_c_grix> rates;
    run->get_Matrix(&rates);
    ComPtr<IDispatch> rates_late;
    rates.As(&rates_late);
    // Column 3, row 2 must hold "EUR" after a full run against the fixture.
    V_I4(&column) = 3;
    V_I4(&row) = 2;
    Check(Invoke(rates_late.Get(), 1, DISPATCH_PROPERTYGET, {column, row}, &result) == S_OK &&
              V_VT(&result) == VT_BSTR && std::wcscmp(V_BSTR(&result), L"EUR") == 0,
          what + ": Matrix cell (3, 2) read by DISPID");
    VariantClear(&result);
  }
  DestroyWindow(form);
}

// ---- another apartment -----------------------------------------------------------------------

// The objects of the main thread as a second single-threaded apartment sees them: one entry of
// the global interface table for each interface identity that is registered, and IDispatch.
struct Handed {
  // Cookies from this table are turned back into proxies in the second apartment.
  IGlobalInterfaceTable* table;
  // Compared with the thread that owns the progress window.
  DWORD object_thread;  // the thread that made the objects
  // The fixture server's base URL, used to build the dkZelkor download address in the second
  // apartment.
  std::wstring base;
  // One cookie for each interface registered in CheckOtherApartment. All are filled in there
  // before the thread starts.
  DWORD zelkor = 0, zelkor_v0 = 0, zelkor_dispatch = 0, dk = 0, dk_dispatch = 0, grix = 0;
};

template <typename Interface>
ComPtr<Interface> Unmarshal(const Handed& handed, DWORD cookie, REFIID iid,
                            const std::string& what) {
  // GetInterfaceFromGlobal gives this apartment a proxy for the registered interface. On failure,
  // the HRESULT is reported and an empty pointer is returned, which callers test before use.
  ComPtr<Interface> object;
  HRESULT hr = handed.table->GetInterfaceFromGlobal(
      cookie, iid, reinterpret_cast<void**>(object.GetAddressOf()));
  CheckEq(Hex(S_OK), Hex(hr), what + ": unmarshaled in the second apartment");
  return object;
}

// A whole run called from this apartment: the host's members run here, where the host lives,
// and the progress window belongs to the thread of the object.
template <typename Interface>
void CheckRunFromHere(Interface* object, const std::wstring& address, DWORD object_thread,
                      const std::string& what) {
  // The host is made on this thread, so its objects belong to this apartment and calls on them
  // from the object must come back here.
  Host host(address);
  DWORD callback_thread = 0, window_thread = 0;
  // Captures the locals by reference. They are read only after DownloadNew has returned.
  host.on_first_execute = [&] {
    callback_thread = GetCurrentThreadId();
    // (Only calls that send the window no message: its thread waits in a call to this one.)
    HWND window = FindWindowW(L"ZelkorStatus1", nullptr);
    // GetWindowThreadProcessId reads the owner thread without sending the window a message.
    if (window) window_thread = GetWindowThreadProcessId(window, nullptr);
  };
  IDispatch* us = host.us.Get();
  HRESULT hr = object->putref_us(&us);
  Check(SUCCEEDED(hr) && host.stdlib->calls() == 1, what + ": us set, layout asked");
  // us is in,out. Coming back through the proxy, it must be this apartment's own object again, not
  // a proxy of it.
  Check(us == host.us.Get(), what + ": us comes back as the same object");
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = object->DownloadNew(&ok);
  Check(SUCCEEDED(hr) && ok == VARIANT_TRUE, what + ": DownloadNew True");
  Check(!host.statements.empty(), what + ": rows written through the host");
  Check(callback_thread == GetCurrentThreadId(),
        what + ": the host's members run on the host's thread");
  // The object's thread must differ from this one, otherwise the check would pass trivially.
  Check(window_thread == object_thread && object_thread != GetCurrentThreadId(),
        what + ": the progress window is on the object's own thread");
}

DWORD WINAPI SecondApartment(void* parameter) {
  // handed lives on the main thread's stack. It stays valid because that thread waits for this one
  // to end.
  const Handed& handed = *static_cast<const Handed*>(parameter);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    struct {
      const char* name;
      const IID* iid;
      DWORD cookie;
    } zelkor_ids[] = {{"_Zelkor", &IID__Zelkor, handed.zelkor},
                      {"Zelkor___v0", &IID_Zelkor___v0, handed.zelkor_v0}};
    // Both identities are tried in turn, and each must carry the full _Zelkor vtable across.
    for (const auto& id : zelkor_ids) {
      const std::string what = std::string("other apartment, Zelkor as ") + id.name;
      // Both identities have the vtable of _Zelkor.
      ComPtr<_Zelkor> z = Unmarshal<_Zelkor>(handed, id.cookie, *id.iid, what);
      if (!z) continue;
      // The text names the identity. Since Zelkor___v0 comes last, its text is the one the later
      // reads expect.
      const std::string text = std::string("fra tr\xC3\xA5") + "d via " + id.name;
      Bstr read;
      Check(SUCCEEDED(z->put_m_error(Bstr(std::string_view(text)).get())) &&
                SUCCEEDED(z->get_m_error(read.Receive())) && read.ToUtf8() == text,
            what + ": m_error written and read through the vtable");
      CheckRunFromHere(z.Get(), L"", handed.object_thread, what);
      for (const auto& other : zelkor_ids) {
        ComPtr<IUnknown> same;
        Check(
            SUCCEEDED(z->QueryInterface(*other.iid, reinterpret_cast<void**>(same.GetAddressOf()))),
            what + ": answers to " + other.name + " too");
      }
      ComPtr<IUnknown> no;
      Check(z->QueryInterface(IID__dkZelkor, reinterpret_cast<void**>(no.GetAddressOf())) ==
                E_NOINTERFACE,
            what + ": is no dkZelkor");
    }

    // The IDispatch proxy must read the last text written through the other proxies.
    ComPtr<IDispatch> late =
        Unmarshal<IDispatch>(handed, handed.zelkor_dispatch, IID_IDispatch, "Zelkor as IDispatch");
    VARIANT result;
    if (late) {
      Check(Invoke(late.Get(), 0x40030000, DISPATCH_PROPERTYGET, {}, &result) == S_OK &&
                V_VT(&result) == VT_BSTR &&
                Utf8(V_BSTR(&result)) ==
                    "fra tr\xC3\xA5"
                    "d via Zelkor___v0",
            "other apartment, Zelkor by DISPID: m_error");
      VariantClear(&result);
    }

    // The host's error comes back with its code and its description.
    ComPtr<_Zelkor> z = Unmarshal<_Zelkor>(handed, handed.zelkor, IID__Zelkor, "Zelkor");
    if (z) {
      ComPtr<HostObject> raising_stdlib, raising_us;
      raising_stdlib.Attach(new HostObject);
      raising_stdlib->Add(L"getlayout", [](const Arguments&, VARIANT*) -> HRESULT {
        throw HostError{static_cast<HRESULT>(0x80040321), L"Ingen layout"};
      });
      raising_us.Attach(new HostObject);
      raising_us->AddObject(L"stdlib", raising_stdlib.Get());
      IDispatch* raising = raising_us.Get();
      HRESULT hr = z->putref_us(&raising);
      CheckEq(Hex(0x80040321), Hex(hr), "other apartment, Zelkor: the host's code");
      // Windows carries the error information of the call back to this apartment; Wine's COM
      // channel does not (the description is checked within one apartment above).
      std::printf("info other apartment, Zelkor: description %s\n", ErrorDescription().c_str());
    }

    // Each tuple is cookie, interface and label. The dkZelkor object is tried through its own
    // interface and through IDispatch.
    for (auto [cookie, iid, what] :
         {std::tuple{handed.dk, &IID__dkZelkor, "other apartment, dkZelkor as _dkZelkor"},
          std::tuple{handed.dk_dispatch, &IID_IDispatch,
                     "other apartment, dkZelkor as IDispatch"}}) {
      // Unmarshaled with the interface it was registered under, held as IUnknown so both cases
      // share the code.
      ComPtr<IUnknown> unknown = Unmarshal<IUnknown>(handed, cookie, *iid, what);
      ComPtr<_dkZelkor> d;
      if (unknown) unknown.As(&d);  // from IDispatch: asked of the object in its apartment
      Check(d != nullptr, std::string(what) + ": answers to _dkZelkor");
      if (!d) continue;
      // The run goes to the fixture's rates, so Matrix is filled afterwards.
      CheckRunFromHere(d.Get(), handed.base + L"/dk/dk_rates.xml", handed.object_thread, what);
      ComPtr<_c_grix> matrix;
      Bstr cell;
      Check(SUCCEEDED(d->get_Matrix(&matrix)) && matrix &&
                SUCCEEDED(matrix->get_TextArray(3, 2, cell.Receive())) && cell.ToUtf8() == "EUR",
            std::string(what) + ": Matrix cell (3, 2) through its own proxy");
    }

    // Writing at column 2, row 3 grows the matrix to 3 rows. The main thread reads this cell back
    // afterwards.
    ComPtr<_c_grix> grid = Unmarshal<_c_grix>(handed, handed.grix, IID__c_grix, "c_grix");
    short rows = 0;
    Check(grid && SUCCEEDED(grid->put_TextArray(2, 3, Bstr(std::string_view("her")).get())) &&
              SUCCEEDED(grid->get_RowCount(&rows)) && rows == 3,
          "other apartment, c_grix as _c_grix: written, grown to 3 rows");
  }
  CoUninitialize();
  return 0;
}

// Both classes (and the text matrix) called from a second single-threaded apartment through
// the proxies that the registered type libraries give, for each registered interface identity.
void CheckOtherApartment(const std::wstring& base) {
  // The global interface table lets the second thread get proxies for objects that live in this
  // apartment.
  ComPtr<IGlobalInterfaceTable> table;
  CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                   IID_IGlobalInterfaceTable, reinterpret_cast<void**>(table.GetAddressOf()));
  Check(table != nullptr, "global interface table");
  if (!table) return;
  std::wstring batch = base + L"/nok/batch";
  // Set only while z is made and removed before d is made, so the variable concerns z alone.
  SetEnvironmentVariableW(L"ZELKOR_NOK_URL", batch.c_str());
  ComPtr<_Zelkor> z;
  CoCreateInstance(CLSID_Zelkor, nullptr, CLSCTX_INPROC_SERVER, IID__Zelkor,
                   reinterpret_cast<void**>(z.GetAddressOf()));
  SetEnvironmentVariableW(L"ZELKOR_NOK_URL", nullptr);
  ComPtr<_dkZelkor> d;
  CoCreateInstance(CLSID_dkZelkor, nullptr, CLSCTX_INPROC_SERVER, IID__dkZelkor,
                   reinterpret_cast<void**>(d.GetAddressOf()));
  ComPtr<_c_grix> grid;
  CoCreateInstance(CLSID_c_grix, nullptr, CLSCTX_INPROC_SERVER, IID__c_grix,
                   reinterpret_cast<void**>(grid.GetAddressOf()));
  Check(z && d && grid, "other apartment: the objects made on the main thread");
  if (!z || !d || !grid) return;

  // The cookies start at 0 and are filled in by the registrations below.
  Handed handed{table.Get(), GetCurrentThreadId(), base};
  table->RegisterInterfaceInGlobal(z.Get(), IID__Zelkor, &handed.zelkor);
  table->RegisterInterfaceInGlobal(z.Get(), IID_Zelkor___v0, &handed.zelkor_v0);
  table->RegisterInterfaceInGlobal(z.Get(), IID_IDispatch, &handed.zelkor_dispatch);
  table->RegisterInterfaceInGlobal(d.Get(), IID__dkZelkor, &handed.dk);
  table->RegisterInterfaceInGlobal(d.Get(), IID_IDispatch, &handed.dk_dispatch);
  table->RegisterInterfaceInGlobal(grid.Get(), IID__c_grix, &handed.grix);

  // This thread serves the calls while it waits (the wait dispatches the apartment's messages).
  HANDLE thread = CreateThread(nullptr, 0, SecondApartment, &handed, 0, nullptr);
  DWORD index = 0;
  // With flags 0 in this single-threaded apartment, the wait dispatches messages, so calls from
  // the other apartment are served here. The 300000 ms limit is five minutes.
  HRESULT hr = CoWaitForMultipleHandles(0, 300000, 1, &thread, &index);
  Check(hr == S_OK, "other apartment: finished within 5 minutes");
  CloseHandle(thread);
  // The registrations are revoked whether or not the thread finished.
  for (DWORD cookie : {handed.zelkor, handed.zelkor_v0, handed.zelkor_dispatch, handed.dk,
                       handed.dk_dispatch, handed.grix}) {
    table->RevokeInterfaceFromGlobal(cookie);
  }
  // The state of the objects is only checked once the thread has ended.
  if (hr != S_OK) return;

  // What the other apartment did is in the objects here.
  Bstr text, cell;
  z->get_m_error(text.Receive());
  CheckEq(
      "fra tr\xC3\xA5"
      "d via Zelkor___v0",
      text.ToUtf8(), "other apartment: m_error here");
  grid->get_TextArray(2, 3, cell.Receive());
  CheckEq("her", cell.ToUtf8(), "other apartment: the matrix cell here");
}

// The counts that let the DLL go: objects and class factory locks.
void CheckUnloading() {
  // GetModuleHandleW finds the DLL that the earlier CoCreateInstance calls loaded, and adds no
  // reference to it.
  HMODULE module = GetModuleHandleW(L"Zelkor.dll");
  Check(module != nullptr, "Zelkor.dll is loaded");
  if (module == nullptr) return;
  // GetProcAddress gives a FARPROC, which is cast through void* to the export's real signature.
  auto can_unload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  auto get_class = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  // This runs after wmain's inner block has released every object and proxy, so nothing may be
  // alive.
  Check(can_unload() == S_OK, "DllCanUnloadNow: nothing alive");

  ComPtr<IClassFactory> factory;
  // An interface ID is not a class, so the DLL must refuse it as an unavailable class.
  Check(get_class(IID__Zelkor, IID_IClassFactory,
                  reinterpret_cast<void**>(factory.GetAddressOf())) == CLASS_E_CLASSNOTAVAILABLE,
        "DllGetClassObject: any other GUID is an unavailable class");
  // A live class factory by itself must keep the DLL loaded.
  get_class(CLSID_dkZelkor, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
  Check(factory && can_unload() == S_FALSE, "DllCanUnloadNow: a class factory is alive");
  ComPtr<IUnknown> aggregate;
  // A non-null outer unknown asks for aggregation, which the factory must refuse.
  Check(factory->CreateInstance(factory.Get(), IID_IUnknown,
                                reinterpret_cast<void**>(aggregate.GetAddressOf())) ==
            CLASS_E_NOAGGREGATION,
        "class factory: no aggregation");
  // With the server locked and an object made, releasing the factory still leaves two reasons to
  // stay loaded.
  factory->LockServer(TRUE);
  ComPtr<_dkZelkor> d;
  factory->CreateInstance(nullptr, IID__dkZelkor, reinterpret_cast<void**>(d.GetAddressOf()));
  factory.Reset();
  Check(can_unload() == S_FALSE, "DllCanUnloadNow: locked");
  // A second factory is fetched only to undo the lock. After it is released, only the object keeps
  // the DLL.
  get_class(CLSID_dkZelkor, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
  factory->LockServer(FALSE);
  factory.Reset();
  Check(can_unload() == S_FALSE, "DllCanUnloadNow: an object is alive");
  ComPtr<_c_grix> matrix;
  // The Matrix counts as its own object, so it keeps the DLL loaded after the dkZelkor that gave
  // it is gone.
  d->get_Matrix(&matrix);
  d.Reset();
  Check(can_unload() == S_FALSE, "DllCanUnloadNow: the Matrix outlives its feed");
  matrix.Reset();
  Check(can_unload() == S_OK, "DllCanUnloadNow: all gone");
}

}  // namespace

// Argument 1 is the fixture URL, argument 2 the closed port, and argument 3 the path of the 32-bit
// DLL. With fewer than three arguments it exits with 2.
int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: com_client BASE_URL CLOSED_PORT I686_ZELKOR_DLL\n", stderr);
    return 2;
  }
  // Every line out at once: a crash must not swallow the lines before it.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::wstring base = argv[1];
  // Only the port is given on the command line, so the URL for the closed port is built here.
  const std::wstring closed = L"http://127.0.0.1:" + std::wstring(argv[2]);
  // The main thread is a single-threaded apartment, matching the classes' Apartment threading
  // model.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    ComPtr<ITypeLib> registered;
    // Version 1.2, language-neutral, as CheckZelkorLibrary then expects of it.
    HRESULT hr = LoadRegTypeLib(LIBID_ZelkorLib, 1, 2, 0, &registered);
    Check(SUCCEEDED(hr), "ZelkorLib 1.2 is registered");
    if (registered) CheckZelkorLibrary(registered.Get(), kThisSystem, "registered ZelkorLib");
    ComPtr<ITypeLib> product;
    // REGKIND_NONE reads the library from the file without registering it, so the registry stays
    // as it was.
    hr = LoadTypeLibEx(argv[3], REGKIND_NONE, &product);
    Check(SUCCEEDED(hr), "the 32-bit Zelkor.dll carries its type library");
    if (product) CheckZelkorLibrary(product.Get(), SYS_WIN32, "32-bit ZelkorLib");
    CheckGrixLibrary();
    CheckRegistration();
    CheckZelkorCalls(base, closed);
    CheckDkZelkorCalls(base, closed);
    CheckOtherApartment(base);
  }
  // Runs outside the block, after everything it made is released but while COM is still
  // initialised.
  CheckUnloading();
  CoUninitialize();
  std::printf("done %d\n", failures);
  return failures;
}
