/*
 * Fake COM objects that stand in for the service's objects, so the control can be tested within
 * the test's own apartment. CFakeUnknown supplies each fake's reference count and a QueryInterface
 * over a list of interface ids. Each fake then implements one interface with fixed answers, or
 * with answers the test can set and read. CFakeZembra records what the control asks of it
 * (connects, disconnects, created and subscribed kinds, begun and cancelled operations) in public
 * fields for tests to inspect. Through CDuringCall, a test can run code while Disconnect is still
 * in progress.
 */
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "ComBSTR.h"
#include "ComPtr.h"
#include "ieOrvexDialix.h"

// Stand-ins for the service's objects, in the test's own apartment.

#define FAKE_NO_DISPATCH                                                                 \
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }                      \
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }         \
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {            \
    return E_NOTIMPL;                                                                    \
  }                                                                                      \
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) \
  override {                                                                             \
    return E_NOTIMPL;                                                                    \
  }

// Reference counting and QueryInterface over a list of interface ids that
// all map to the one vtable of Itf.
template <class Itf>
class CFakeUnknown : public Itf {
public:
  // m_iids lists the interface ids answered in addition to IUnknown and IDispatch, and every one
  // of them returns the same Itf pointer.
  explicit CFakeUnknown(std::vector<IID> iids) : m_iids(std::move(iids)) {}
  virtual ~CFakeUnknown() {}
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch)) {
      *ppv = static_cast<Itf*>(this);
    } else {
      for (const IID& known : m_iids)
        if (::IsEqualIID(iid, known)) *ppv = static_cast<Itf*>(this);
    }
    // A successful query adds a reference, so the caller must Release the returned pointer; after
    // a failure *ppv stays null.
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  // The count is returned from the local copy because m_refs no longer exists once the object has
  // deleted itself at zero.
  STDMETHOD_(ULONG, Release)() override {
    ULONG count = --m_refs;
    if (!count) delete this;
    return count;
  }
  // For example, right after new and one successful QueryInterface this reads 2.
  ULONG Refs() const { return m_refs; }

private:
  // Starts at 1, so the creator holds the first reference: new followed by one Release frees the
  // object, and CComPtr::Attach takes over that reference without adding another.
  ULONG m_refs = 1;
  std::vector<IID> m_iids;
};

// What the service's side does while a call to a fake service is in flight
// (COM lets its calls into the caller's apartment meanwhile): it runs on the
// next `calls` calls, is given the client the call names, and its result is
// the call's. Run at most once by default, so that a fault that makes the
// call again inside it shows as a count, not as endless recursion.
class CDuringCall {
public:
  typedef std::function<HRESULT(const std::wstring& clientId)> Action;
  // calls is how many of the following Run calls fire the action; for example, Set(f, 2) runs f on
  // the next two Runs and then drops it.
  void Set(Action action, int calls = 1) {
    m_action = std::move(action);
    m_calls = calls;
  }
  void Clear() { Set(nullptr, 0); }
  HRESULT Run(const std::wstring& clientId) {
    // With no action, or with the count used up, the call simply succeeds.
    if (!m_action || m_calls <= 0) return S_OK;
    // The copy keeps the callable alive while it runs, even if m_action is reassigned or cleared,
    // including by the action itself.
    Action now = m_action;  // it may set another or clear this one
    // The count drops before the action runs, so with the default of 1 a nested Run from inside
    // the action finds nothing left and returns S_OK instead of recursing.
    if (--m_calls == 0) m_action = nullptr;
    return now(clientId);
  }

private:
  Action m_action;
  int m_calls = 0;
};

class CFakeContact : public CFakeUnknown<IContact> {
public:
  // The one id answers DbId, PhoneId and FormattedName.
  explicit CFakeContact(const wchar_t* id) : CFakeUnknown({IID_IContact}), m_id(id) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get_DbId)(BSTR* out) override { return m_id.CopyTo(out); }
  STDMETHOD(get_PhoneId)(BSTR* out) override { return m_id.CopyTo(out); }
  STDMETHOD(get_VCard)(BSTR* out) override { return m_vcard.CopyTo(out); }
  STDMETHOD(put_VCard)(BSTR in) override { m_vcard = in; return S_OK; }
  STDMETHOD(get_TopContact)(VARIANT_BOOL* out) override { *out = m_top; return S_OK; }
  // Only VARIANT_TRUE is kept as true; any other value, such as 1, is stored as VARIANT_FALSE.
  STDMETHOD(put_TopContact)(VARIANT_BOOL in) override { m_top = in == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
  STDMETHOD(get_PhotoPath)(BSTR* out) override { return CComBSTR(L"").CopyTo(out); }
  STDMETHOD(get_FormattedName)(BSTR* out) override { return m_id.CopyTo(out); }
  // The object's own address serves as its internal pointer.
  STDMETHOD(_GetInternalPointer)(hyper* out) override { *out = reinterpret_cast<hyper>(this); return S_OK; }

  CComBSTR m_id, m_vcard;
  VARIANT_BOOL m_top = VARIANT_FALSE;
};

// Takes only its own contacts, as the service does.
class CFakeContactList : public CFakeUnknown<IContactList> {
public:
  CFakeContactList() : CFakeUnknown({IID_IContactList}) {}
  // Only m_items holds counted references; contacts found only in m_made are not released here.
  ~CFakeContactList() override {
    for (IContact* c : m_items) c->Release();
  }
  FAKE_NO_DISPATCH
  STDMETHOD(get__NewEnum)(IUnknown**) override { return E_NOTIMPL; }
  // Indexes are 1-based: 1 gives m_items[0]. Zero or a negative index gives E_INVALIDARG, and one
  // past the count gives E_FAIL. A returned contact carries an added reference.
  STDMETHOD(get_Item)(LONG index, IContact** out) override {
    if (index < 1) return E_INVALIDARG;
    if (index > static_cast<LONG>(m_items.size())) return E_FAIL;
    *out = m_items[index - 1];
    (*out)->AddRef();
    return S_OK;
  }
  STDMETHOD(get_Count)(LONG* out) override { *out = static_cast<LONG>(m_items.size()); return S_OK; }
  // The caller receives the new contact's initial reference. Recording it in m_made, without
  // counting it, is what lets AddContact accept it later.
  STDMETHOD(CreateContact)(IContact** out) override {
    CFakeContact* made = new CFakeContact(L"new");
    m_made.push_back(made);
    *out = made;
    return S_OK;
  }
  // Only contacts this list made or already holds are accepted; any other pointer, or null, gives
  // E_INVALIDARG. A contact already held is appended again with one more reference. *index is the
  // new 1-based position, so adding to two items gives 3.
  STDMETHOD(AddContact)(IContact* contact, LONG* index) override {
    bool ours = false;
    for (IContact* c : m_made) ours |= c == contact;
    for (IContact* c : m_items) ours |= c == contact;
    if (!contact || !ours) return E_INVALIDARG;
    contact->AddRef();
    m_items.push_back(contact);
    *index = static_cast<LONG>(m_items.size());
    return S_OK;
  }
  STDMETHOD(RemoveContact)(LONG) override { return E_NOTIMPL; }
  // The contact's initial reference becomes the single reference that m_items holds for it.
  void Add(const wchar_t* id) {
    CFakeContact* c = new CFakeContact(id);
    m_made.push_back(c);
    m_items.push_back(c);
  }

  std::vector<IContact*> m_items;  // one reference each
  std::vector<IContact*> m_made;   // not counted
};

class CFakeSmsList : public CFakeUnknown<ISmsList> {
public:
  CFakeSmsList() : CFakeUnknown({IID_ISmsList}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get__NewEnum)(IUnknown**) override { return E_NOTIMPL; }
  // The list is always empty, so every index fails.
  STDMETHOD(get_Item)(LONG index, ISms**) override { return index < 1 ? E_INVALIDARG : E_FAIL; }
  STDMETHOD(get_Count)(LONG* out) override { *out = 0; return S_OK; }
};

// One operation of any kind whose vtable is IOperation plus a SerialNumber
// (get-devices, get-contacts, get-messages, get-call-log).
class CFakeOperation : public CFakeUnknown<IGetContactsOperation> {
public:
  // Besides IUnknown and IDispatch, answers IOperation and the given kind.
  explicit CFakeOperation(REFIID kind) : CFakeUnknown({IID_IOperation, kind}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get_ClientId)(BSTR* out) override { return CComBSTR(L"client").CopyTo(out); }
  STDMETHOD(get_OperationId)(BSTR* out) override { return CComBSTR(L"op-1").CopyTo(out); }
  STDMETHOD(get_OperationState)(EOperationState* out) override { *out = OperationCompleted; return S_OK; }
  // A null m_data gives a null *out and still S_OK; otherwise the caller gets an added reference.
  STDMETHOD(get_OperationData)(IUnknown** out) override {
    *out = m_data;
    if (m_data) m_data->AddRef();
    return S_OK;
  }
  STDMETHOD(get_SerialNumber)(BSTR* out) override { return m_serial.CopyTo(out); }
  STDMETHOD(put_SerialNumber)(BSTR in) override { m_serial = in; return S_OK; }

  CComBSTR m_serial;
  CComPtr<IUnknown> m_data;
};

// The service's main object: records what the control asks of it.
class CFakeZembra : public CFakeUnknown<IZembra> {
public:
  CFakeZembra() : CFakeUnknown({IID_IZembra}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(Connect)(IZembraCallback* callback) override {
    m_callback = callback;
    m_connected.push_back(callback);
    return S_OK;
  }
  STDMETHOD(Disconnect)(BSTR clientId) override {
    // The id is recorded before the during-call action runs, so a nested Disconnect made by that
    // action appears after it, and the action's result becomes this call's result.
    m_disconnected.push_back(BstrText(clientId));
    return m_duringDisconnect.Run(BstrText(clientId));
  }
  STDMETHOD(CreateOperation)(BSTR, REFIID kind, IOperation** out) override {
    m_createdKind = kind;
    // When m_answerKind is false, querying the operation for the requested kind gives
    // E_NOINTERFACE. The caller receives the new operation's initial reference.
    CFakeOperation* made = new CFakeOperation(m_answerKind ? kind : IID_IOperation);
    *out = made;
    return S_OK;
  }
  STDMETHOD(BeginOperation)(IOperation* op) override {
    m_begun = op;
    return S_OK;
  }
  STDMETHOD(CancelOperation)(IOperation* op) override {
    m_cancelled = op;
    return S_OK;
  }
  STDMETHOD(SubscribeNotification)(BSTR, REFIID kind) override {
    m_subscribed = kind;
    return S_OK;
  }
  STDMETHOD(UnsubscribeNotification)(BSTR, REFIID) override { return S_OK; }

  CComPtr<IZembraCallback> m_callback;  // the last one connected
  std::vector<CComPtr<IZembraCallback>> m_connected;  // every one, in order
  std::vector<std::wstring> m_disconnected;
  CDuringCall m_duringDisconnect;
  bool m_answerKind = true;  // false: operations answer only IOperation
  // Stays GUID_NULL until the first CreateOperation; m_subscribed likewise waits for the first
  // SubscribeNotification.
  IID m_createdKind = GUID_NULL;
  IID m_subscribed = GUID_NULL;
  CComPtr<IOperation> m_begun, m_cancelled;
};

class CFakeSms : public CFakeUnknown<ISms> {
public:
  CFakeSms() : CFakeUnknown({IID_ISms}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get_DbId)(BSTR* out) override { return CComBSTR(L"sms-1").CopyTo(out); }
  STDMETHOD(get_PhoneId)(BSTR* out) override { return CComBSTR(L"sms-1").CopyTo(out); }
  STDMETHOD(get_Message)(BSTR* out) override { return CComBSTR(L"Hello").CopyTo(out); }
  STDMETHOD(get_TimeStamp)(BSTR* out) override { return CComBSTR(L"").CopyTo(out); }
  STDMETHOD(get_Status)(LONG* out) override { *out = 0; return S_OK; }
  STDMETHOD(put_Status)(LONG) override { return S_OK; }
  STDMETHOD(get_Folder)(LONG* out) override { *out = 1; return S_OK; }
  STDMETHOD(get_Addresses)(IAddressList**) override { return E_NOTIMPL; }
  STDMETHOD(_GetInternalPointer)(hyper*) override { return E_NOTIMPL; }
};

// The three notification kinds of one phone, "SN-1".
class CFakeCallNotification : public CFakeUnknown<ICallNotification> {
public:
  CFakeCallNotification() : CFakeUnknown({IID_ISNotification, IID_ICallNotification}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get_SerialNumber)(BSTR* out) override { return CComBSTR(L"SN-1").CopyTo(out); }
  STDMETHOD(get_Number)(BSTR* out) override { return CComBSTR(L"+358401").CopyTo(out); }
  STDMETHOD(get_State)(LONG* out) override { *out = 6; return S_OK; }
};

class CFakeMessageNotification : public CFakeUnknown<IMessageReceivedNotification> {
public:
  CFakeMessageNotification() : CFakeUnknown({IID_ISNotification, IID_IMessageReceivedNotification}) {
    // Attach takes over the new Sms's initial reference without adding one, so the Sms is freed
    // along with this notification's m_sms.
    m_sms.Attach(new CFakeSms);
  }
  FAKE_NO_DISPATCH
  STDMETHOD(get_SerialNumber)(BSTR* out) override { return CComBSTR(L"SN-1").CopyTo(out); }
  // CopyTo gives the caller its own added reference.
  STDMETHOD(get_Message)(ISms** out) override { return m_sms.CopyTo(out); }
  CComPtr<ISms> m_sms;
};

// Carries no call-log entry, as the service's may not.
class CFakeEventsNotification : public CFakeUnknown<IEventsUpdatedNotification> {
public:
  CFakeEventsNotification() : CFakeUnknown({IID_ISNotification, IID_IEventsUpdatedNotification}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get_SerialNumber)(BSTR* out) override { return CComBSTR(L"SN-1").CopyTo(out); }
  // Always fails, with *out set to null, so code that reads the event must handle a notification
  // that has none.
  STDMETHOD(get_Event)(IEvent** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
};
