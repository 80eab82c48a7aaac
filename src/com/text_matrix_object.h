#pragma once

#include <memory>

#include "com/dispatch_object.h"
#include "core/host/text_matrix.h"
#include "grix.h"

namespace zelkor::com {

// c_grix: the COM face of a text matrix. The matrix may be shared with a feed (dkZelkor's
// Matrix), in which case the host sees the feed's own rows.
class TextMatrixObject final : public DispatchObject<_c_grix> {
 public:
  explicit TextMatrixObject(std::shared_ptr<TextMatrix> matrix);

  // A new object over the matrix, handed out for riid.
  static HRESULT Create(std::shared_ptr<TextMatrix> matrix, REFIID riid, void** out);
  // The class factory's creator: a new empty matrix.
  static HRESULT CreateEmpty(REFIID riid, void** out);

  STDMETHODIMP get_TextArray(short column, short row, BSTR* text) override;
  STDMETHODIMP put_TextArray(short column, short row, BSTR text) override;
  STDMETHODIMP FindColumn(BSTR text, short row, short start, short* column) override;
  STDMETHODIMP FindRow(BSTR text, short start, short column, short* row) override;
  STDMETHODIMP get_RowCount(short* count) override;
  STDMETHODIMP get_ColumnCount(short* count) override;
  STDMETHODIMP Clear() override;
  STDMETHODIMP get_MatrixText(BSTR* text) override;
  STDMETHODIMP put_MatrixText(BSTR text) override;
  STDMETHODIMP get_ColumnSeparator(short* code) override;
  STDMETHODIMP put_ColumnSeparator(short code) override;
  STDMETHODIMP get_RowSeparator(short* code) override;
  STDMETHODIMP put_RowSeparator(short code) override;

 private:
  std::shared_ptr<TextMatrix> matrix_;
};

}  // namespace zelkor::com
