/*
 * Forwards service notifications to the page script by calling the script method of the same name
 * through IDispatch. String arguments are copied into variants owned by the call. Operations and
 * notifications are first wrapped in dispatch wrappers for script. DisconnectCompleted drops the
 * script reference, after which CallScript fails with E_POINTER. Progress and data events are
 * accepted without reaching the script.
 */
#include <windows.h>
#include <algorithm>
#include <vector>
#include "COrvexDialixCallBack.h"
#include "ComBSTR.h"
#include "ComVariant.h"
#include "OperationWrappers.h"
#include "ZCLFrame.h"

namespace {

// A string variant that owns a fresh copy of text.
CComVariant TextArg(BSTR text) {
  CComVariant v;
  v.vt = VT_BSTR;
  // Length comes from the BSTR's prefix, so embedded nulls survive; a null text gives length 0 and
  // an empty string.
  v.bstrVal = ::SysAllocStringLen(text, ::SysStringLen(text));
  // Throws only for non-null input whose copy failed.
  if (text && !v.bstrVal) throw std::bad_alloc();
  return v;
}

}  // namespace

COrvexDialixCallBack::COrvexDialixCallBack(IDispatch* script) : m_script(script) {}

COrvexDialixCallBack::~COrvexDialixCallBack() {}

HRESULT COrvexDialixCallBack::CallScript(LPCOLESTR method, VARIANT* args, UINT count) {
  // Held for the call: the script may end its client or the control, and
  // with it this callback's reference, from inside.
  CComPtr<IDispatch> script = m_script;
  if (!script) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(method);
  // The name is looked up on every call. A script without the method returns the lookup error and
  // nothing is invoked.
  HRESULT hr = script->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // The dispatch convention wants the last argument first.
  std::vector<VARIANT> reversed(args, args + count);
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params = {reversed.data(), nullptr, count, 0};
  CComVariant result;
  // The script's return value is discarded when result goes out of scope.
  return script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                        nullptr, nullptr);
}

STDMETHODIMP COrvexDialixCallBack::ConnectCompleted(BSTR clientId) {
  return ZCLComMethod("COrvexDialixCallBack::ConnectCompleted", ZCL_SITE, [&]() -> HRESULT {
    // Only an id that TakeClientId accepts reaches the script; the service gets S_OK either way.
    if (!TakeClientId(clientId)) return S_OK;
    CComVariant args[] = {TextArg(clientId)};
    CallScript(L"ConnectCompleted", args, 1);
    return S_OK;
  });
}

STDMETHODIMP COrvexDialixCallBack::DisconnectCompleted(BSTR clientId) {
  return ZCLComMethod("COrvexDialixCallBack::DisconnectCompleted", ZCL_SITE, [&]() -> HRESULT {
    // The client is ended before the script hears of it.
    ClientEnded();
    CComVariant args[] = {TextArg(clientId)};
    CallScript(L"DisconnectCompleted", args, 1);
    // The last call the page is due for this client.
    DropScript();
    return S_OK;
  });
}

STDMETHODIMP COrvexDialixCallBack::OperationCompleted(BSTR clientId, BSTR operationId,
                                                      IOperation* operation) {
  return ZCLComMethod("COrvexDialixCallBack::OperationCompleted", ZCL_SITE, [&]() -> HRESULT {
    // A fresh wrapper is made for every completed operation.
    CComPtr<IOrvexDialixOperation> wrapper = COrvexDialixOperation::MakeWrapper(operation);
    CComVariant args[] = {TextArg(clientId), TextArg(operationId),
                          CComVariant(static_cast<IDispatch*>(wrapper.p))};
    return CallScript(L"OperationCompleted", args, 3);
  });
}

STDMETHODIMP COrvexDialixCallBack::OperationFailed(BSTR clientId, BSTR operationId, HRESULT hr,
                                                   IErrorInfo* errorInfo) {
  return ZCLComMethod("COrvexDialixCallBack::OperationFailed", ZCL_SITE, [&]() -> HRESULT {
    // The HRESULT reaches the script as a signed 32-bit number.
    CComVariant code(static_cast<LONG>(hr));
    CComVariant args[] = {TextArg(clientId), TextArg(operationId), code,
                          CComVariant(static_cast<IUnknown*>(errorInfo))};
    return CallScript(L"OperationFailed", args, 4);
  });
}

// Acknowledged without reaching the script.
STDMETHODIMP COrvexDialixCallBack::OperationProgress(BSTR, BSTR, IProgressInfo*) { return S_OK; }

STDMETHODIMP COrvexDialixCallBack::OperationData(BSTR, BSTR, IOperation*) { return S_OK; }

STDMETHODIMP COrvexDialixCallBack::NewDevice(BSTR clientId, IDevice* device) {
  return ZCLComMethod("COrvexDialixCallBack::NewDevice", ZCL_SITE, [&]() -> HRESULT {
    CComVariant args[] = {TextArg(clientId), CComVariant(static_cast<IDispatch*>(device))};
    return CallScript(L"NewDevice", args, 2);
  });
}

STDMETHODIMP COrvexDialixCallBack::DeviceStateChanged(BSTR clientId, IDevice* device) {
  return ZCLComMethod("COrvexDialixCallBack::DeviceStateChanged", ZCL_SITE, [&]() -> HRESULT {
    CComVariant args[] = {TextArg(clientId), CComVariant(static_cast<IDispatch*>(device))};
    return CallScript(L"DeviceStateChanged", args, 2);
  });
}

namespace {

// The notification's own interface, wrapped for script.
template <class W>
CComPtr<IDispatch> WrapNotification(ISNotification* notification) {
  CComPtr<typename W::_ServiceItf> own;
  // A null notification yields E_POINTER, which goes with a failed query to ZCLComQIThrowOnFail.
  ZCLComQIThrowOnFail(notification ? notification->QueryInterface(
                                         __uuidof(typename W::_ServiceItf),
                                         reinterpret_cast<void**>(&own))
                                   : E_POINTER,
                      __uuidof(typename W::_ServiceItf), "Notification without its interface");
  CComPtr<typename W::_ScriptItf> wrapper = W::MakeWrapper(own);
  return CComPtr<IDispatch>(static_cast<IDispatch*>(wrapper.p));
}

}  // namespace

STDMETHODIMP COrvexDialixCallBack::Notification(BSTR clientId, REFIID riid,
                                                ISNotification* notification) {
  return ZCLComMethod("COrvexDialixCallBack::Notification", ZCL_SITE, [&]() -> HRESULT {
    CComPtr<IDispatch> wrapper;
    LPCOLESTR name;
    // Maps the three known notification ids to wrappers. Any other id returns E_FAIL before the
    // script is called.
    if (::InlineIsEqualGUID(riid, IID_IMessageReceivedNotification)) {
      wrapper = WrapNotification<COrvexDialixMessageReceivedNotification>(notification);
      name = L"IOrvexDialixMessageReceivedNotification";
    } else if (::InlineIsEqualGUID(riid, IID_ICallNotification)) {
      wrapper = WrapNotification<COrvexDialixCallNotification>(notification);
      name = L"IOrvexDialixCallNotification";
    } else if (::InlineIsEqualGUID(riid, IID_IEventsUpdatedNotification)) {
      wrapper = WrapNotification<COrvexDialixEventsUpdatedNotification>(notification);
      name = L"IOrvexDialixEventsUpdatedNotification";
    } else {
      return E_FAIL;
    }
    // Copied into a real BSTR because TextArg reads the length prefix, which a string literal
    // lacks.
    CComBSTR nameText(name);
    CComVariant args[] = {TextArg(clientId), TextArg(nameText),
                          CComVariant(wrapper.p)};
    return CallScript(L"Notification", args, 3);
  });
}
