/*
 * Implements the dkZelkor members not shared with the other feed. These are creation, the error
 * message as a BSTR VARIANT, and the rate matrix handed out as a c_grix over the feed's matrix.
 */
#include "com/dk_zelkor_object.h"

#include <new>

#include "com/text_matrix_object.h"
#include "win32/wide_text.h"

namespace zelkor::com {

HRESULT DkZelkorObject::Create(REFIID riid, void** out) {
  try {
    // HandOut drops the creation reference. A failed new throws bad_alloc, which becomes
    // E_OUTOFMEMORY.
    return HandOut(new DkZelkorObject, riid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP DkZelkorObject::get_Errormessage(VARIANT* text) {
  if (text == nullptr) return E_POINTER;
  VariantInit(text);
  return Call([&] {
    HRESULT hr = win32::ToBstr(feed_.Errormessage(), &V_BSTR(text));
    // The type is set only after the conversion succeeds; on failure the VARIANT stays empty from
    // VariantInit.
    if (SUCCEEDED(hr)) V_VT(text) = VT_BSTR;
    return hr;
  });
}

STDMETHODIMP DkZelkorObject::get_Matrix(_c_grix** matrix) {
  if (matrix == nullptr) return E_POINTER;
  *matrix = nullptr;
  // A failed creation leaves matrix_ empty, so the next read tries again.
  if (!matrix_) {
    HRESULT hr = TextMatrixObject::Create(feed_.Matrix(), IID__c_grix,
                                          reinterpret_cast<void**>(matrix_.GetAddressOf()));
    if (FAILED(hr)) return hr;
  }
  // The caller gets its own reference; matrix_ keeps the object's.
  matrix_->AddRef();
  *matrix = matrix_.Get();
  return S_OK;
}

}  // namespace zelkor::com
