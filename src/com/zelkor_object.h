#pragma once

#include "com/feed_object.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "zelkor.h"

namespace zelkor::com {

// Zelkor: the Norwegian feed. Answers to _Zelkor and to the identity of its version 1.0.
class ZelkorObject final : public FeedObject<_Zelkor, NorwegianFeed> {
 public:
  ZelkorObject();
  static HRESULT Create(REFIID riid, void** out);

  STDMETHODIMP get_m_error(BSTR* text) override;
  STDMETHODIMP put_m_error(BSTR text) override;

 protected:
  bool AnswersTo(REFIID riid) const override;
};

}  // namespace zelkor::com
