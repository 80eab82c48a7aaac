#pragma once

#include <wrl/client.h>

#include "com/feed_object.h"
#include "core/feeds/danish/danish_feed.h"
#include "zelkor.h"

namespace zelkor::com {

// dkZelkor: the XML rate file feed, handing its parsed rates out as a c_grix (Matrix).
class DkZelkorObject final : public FeedObject<_dkZelkor, DanishFeed> {
 public:
  DkZelkorObject() : FeedObject(IID__dkZelkor) {}
  static HRESULT Create(REFIID riid, void** out);

  STDMETHODIMP get_Errormessage(VARIANT* text) override;
  STDMETHODIMP get_Matrix(_c_grix** matrix) override;

 private:
  // The one c_grix over the feed's matrix, made on first read and kept for the object's life.
  Microsoft::WRL::ComPtr<_c_grix> matrix_;
};

}  // namespace zelkor::com
