/*
 * Exposes a shared TextMatrix through the _c_grix dispatch interface. It converts between BSTR and
 * the matrix's UTF-8 text, and between short and the matrix's int results. The text and find
 * methods run inside Call, while the count, Clear and separator methods use the matrix directly.
 * The separator setters accept only codes 1 to 127 and otherwise report E_INVALIDARG through Fail
 * with kBadSeparator.
 */
#include "com/text_matrix_object.h"

#include <new>

#include "win32/wide_text.h"

namespace zelkor::com {
namespace {

// Separators are single characters of the text, which the matrix keeps as UTF-8: only the
// ASCII codes can stand alone there.
bool IsSeparatorCode(short code) { return code > 0 && code < 128; }
constexpr char kBadSeparator[] = "Skilletegnet må være et ASCII-tegn.";

// A null out pointer gives E_POINTER and nothing is written.
HRESULT PutShort(int value, short* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<short>(value);
  return S_OK;
}

}  // namespace

TextMatrixObject::TextMatrixObject(std::shared_ptr<TextMatrix> matrix)
    : DispatchObject(IID__c_grix), matrix_(std::move(matrix)) {}

// Clears *out first, so every failure leaves the caller with null. The nothrow allocation turns a
// lack of memory into E_OUTOFMEMORY instead of an exception.
HRESULT TextMatrixObject::Create(std::shared_ptr<TextMatrix> matrix, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) TextMatrixObject(std::move(matrix));
  if (object == nullptr) return E_OUTOFMEMORY;
  return HandOut(object, riid, out);
}

HRESULT TextMatrixObject::CreateEmpty(REFIID riid, void** out) {
  try {
    // std::make_shared can throw std::bad_alloc, which is turned into E_OUTOFMEMORY here rather
    // than crossing the COM boundary.
    return Create(std::make_shared<TextMatrix>(), riid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP TextMatrixObject::get_TextArray(short column, short row, BSTR* text) {
  return Call([&] { return win32::ToBstr(matrix_->TextArray(column, row), text); });
}

STDMETHODIMP TextMatrixObject::put_TextArray(short column, short row, BSTR text) {
  return Call([&] {
    matrix_->SetTextArray(column, row, win32::Utf8(text));
    return S_OK;
  });
}

STDMETHODIMP TextMatrixObject::FindColumn(BSTR text, short row, short start, short* column) {
  return Call([&] { return PutShort(matrix_->FindColumn(win32::Utf8(text), row, start), column); });
}

STDMETHODIMP TextMatrixObject::FindRow(BSTR text, short start, short column, short* row) {
  return Call([&] { return PutShort(matrix_->FindRow(win32::Utf8(text), start, column), row); });
}

STDMETHODIMP TextMatrixObject::get_RowCount(short* count) {
  return PutShort(matrix_->RowCount(), count);
}

STDMETHODIMP TextMatrixObject::get_ColumnCount(short* count) {
  return PutShort(matrix_->ColumnCount(), count);
}

STDMETHODIMP TextMatrixObject::Clear() {
  matrix_->Clear();
  return S_OK;
}

STDMETHODIMP TextMatrixObject::get_MatrixText(BSTR* text) {
  return Call([&] { return win32::ToBstr(matrix_->MatrixText(), text); });
}

STDMETHODIMP TextMatrixObject::put_MatrixText(BSTR text) {
  return Call([&] {
    matrix_->SetMatrixText(win32::Utf8(text));
    return S_OK;
  });
}

STDMETHODIMP TextMatrixObject::get_ColumnSeparator(short* code) {
  // The cast through unsigned char keeps a byte above 127 positive, so it reads as 128 to 255
  // rather than a negative number.
  return PutShort(static_cast<unsigned char>(matrix_->ColumnSeparator()), code);
}

STDMETHODIMP TextMatrixObject::put_ColumnSeparator(short code) {
  // Code 44 (',') is accepted, while 0, negatives and 200 are all rejected before the matrix is
  // touched.
  if (!IsSeparatorCode(code)) return Fail(E_INVALIDARG, kBadSeparator);
  matrix_->SetColumnSeparator(static_cast<char>(code));
  return S_OK;
}

STDMETHODIMP TextMatrixObject::get_RowSeparator(short* code) {
  return PutShort(static_cast<unsigned char>(matrix_->RowSeparator()), code);
}

STDMETHODIMP TextMatrixObject::put_RowSeparator(short code) {
  if (!IsSeparatorCode(code)) return Fail(E_INVALIDARG, kBadSeparator);
  matrix_->SetRowSeparator(static_cast<char>(code));
  return S_OK;
}

}  // namespace zelkor::com
