#include "win32/xml_http_request.h"

#include <windows.h>

#include <msxml2.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/failure.h"
#include "win32/system_message.h"
#include "win32/wide_text.h"

// libuuid carries this interface's identity under its older spelling.
extern "C" const IID IID_IXMLHttpRequest;

namespace zelkor::win32 {
namespace {

using Microsoft::WRL::ComPtr;

void Check(HRESULT hr) {
  if (FAILED(hr)) throw FailureFrom(hr);
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string BaseName(IXMLDOMNode* node) {
  Bstr name;
  Check(node->get_baseName(name.Receive()));
  return name.ToUtf8();
}

std::string NodeValue(IXMLDOMNode* node) {
  VARIANT value;
  VariantInit(&value);
  Check(node->get_nodeValue(&value));
  std::string text;
  if (V_VT(&value) == VT_BSTR) text = Utf8(V_BSTR(&value));
  VariantClear(&value);
  return text;
}

// Reports the node and everything below it, in document order, as a read of the document
// would: the DOM is already whole, so this walks it.
void Report(IXMLDOMNode* node, XmlEvents& events) {
  DOMNodeType type = NODE_INVALID;
  Check(node->get_nodeType(&type));
  switch (type) {
    case NODE_ELEMENT:
      break;
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
      if (!IsBlank(NodeValue(node))) events.NonElement(XmlEvents::Content::kText);
      return;
    case NODE_COMMENT:
      events.NonElement(XmlEvents::Content::kComment);
      return;
    default:
      events.NonElement(XmlEvents::Content::kOther);
      return;
  }

  const std::string name = BaseName(node);
  std::vector<std::pair<std::string, std::string>> texts;
  ComPtr<IXMLDOMNamedNodeMap> attribute_map;
  Check(node->get_attributes(&attribute_map));
  if (attribute_map) {
    long count = 0;
    Check(attribute_map->get_length(&count));
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> attribute;
      // Wine's MSXML cannot hand out a default namespace declaration (xmlns="...") as a node;
      // declarations are no values of the file, so one that does not come is passed over.
      if (attribute_map->get_item(i, &attribute) != S_OK || !attribute) continue;
      Bstr text;
      Check(attribute->get_text(text.Receive()));
      texts.emplace_back(BaseName(attribute.Get()), text.ToUtf8());
    }
  }
  std::vector<XmlAttribute> attributes;
  for (const auto& [base_name, text] : texts) attributes.push_back({base_name, text});
  events.StartElement(name, attributes);

  ComPtr<IXMLDOMNodeList> children;
  Check(node->get_childNodes(&children));
  if (children) {
    long count = 0;
    Check(children->get_length(&count));
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> child;
      Check(children->get_item(i, &child));
      Report(child.Get(), events);
    }
  }
  events.EndElement();
}

class XmlHttpRequest final : public HttpRequest {
 public:
  explicit XmlHttpRequest(ComPtr<IXMLHTTPRequest> request) : request_(std::move(request)) {}

  void Open(std::string_view method, std::string_view url) override {
    VARIANT async, missing;
    VariantInit(&async);
    V_VT(&async) = VT_BOOL;
    V_BOOL(&async) = VARIANT_FALSE;
    VariantInit(&missing);
    V_VT(&missing) = VT_ERROR;
    V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;
    Bstr wide_method(method), wide_url(url);
    Check(request_->open(wide_method.get(), wide_url.get(), async, missing, missing));
  }

  void Send() override {
    VARIANT body;
    VariantInit(&body);
    Check(request_->send(body));
  }

  int Status() const override {
    long status = 0;
    return SUCCEEDED(request_->get_status(&status)) ? static_cast<int>(status) : 0;
  }

  std::string StatusText() const override {
    Bstr text;
    return SUCCEEDED(request_->get_statusText(text.Receive())) ? text.ToUtf8() : std::string();
  }

  std::string TakeResponseText() override {
    Bstr text;
    Check(request_->get_responseText(text.Receive()));
    return text.ToUtf8();
  }

  void ReadXml(XmlEvents& events) const override {
    ComPtr<IDispatch> response;
    Check(request_->get_responseXML(&response));
    ComPtr<IXMLDOMDocument> document;
    if (!response || FAILED(response->QueryInterface(
                         IID_IXMLDOMDocument, reinterpret_cast<void**>(document.GetAddressOf())))) {
      throw NotXml(nullptr);
    }
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(&root)) || !root) throw NotXml(document.Get());
    Report(root.Get(), events);
  }

 private:
  // The parser's own reason when it gives one.
  static Failure NotXml(IXMLDOMDocument* document) {
    std::string reason;
    ComPtr<IXMLDOMParseError> error;
    if (document != nullptr && SUCCEEDED(document->get_parseError(&error)) && error) {
      Bstr text;
      if (SUCCEEDED(error->get_reason(text.Receive()))) reason = text.ToUtf8();
    }
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    if (reason.empty()) reason = "Svaret er ikke et XML-dokument.";
    return Failure(codes::kXmlParse, reason);
  }

  ComPtr<IXMLHTTPRequest> request_;
};

}  // namespace

std::unique_ptr<HttpRequest> CreateXmlHttpRequest() {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"MSXML2.XMLHTTP", &clsid);
  if (FAILED(hr)) throw Failure(hr, SystemMessageText(hr));
  ComPtr<IXMLHTTPRequest> request;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLHttpRequest,
                        reinterpret_cast<void**>(request.GetAddressOf()));
  if (FAILED(hr)) throw Failure(hr, SystemMessageText(hr));
  return std::make_unique<XmlHttpRequest>(std::move(request));
}

}  // namespace zelkor::win32
