/*
 * Tests the control's scripting surface against fakes. A fake service is registered as the
 * local-server class object of the service's class, and the service's ProgID in HKEY_CLASSES_ROOT
 * is pointed at a class ID for the control to create. PluginTest's SetUp registers that factory
 * and creates a fresh control. TearDown releases the control first, revokes the factory, and then
 * clears what the fake service still holds before COM is left. The tests cover callbacks into
 * script, notification and operation wrappers, the page's lifetime against the service's, registry
 * and file helpers, the URL lock, starting the wizard, and module lock counts.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include "COrvexDialix.h"
#include "CCallBack.h"
#include "COrvexDialixCallBack.h"
#include "CieOrvexDialixModule.h"
#include "NumberFinder.h"
#include "OperationWrappers.h"
#include "PageLock.h"
#include "ScriptFakes.h"
#include "ServiceFakes.h"
#include "SutrelRegistry.h"
#include "ZCLHandle.h"

namespace {

// Reads the thread's error object left by the last failing call, and GetErrorInfo clears it, so
// each failure's text can be read only once; the result is empty when no error is set or its
// description is null.
std::wstring ErrorText() {
  CComPtr<IErrorInfo> info;
  CComBSTR text;
  if (::GetErrorInfo(0, &info) == S_OK) info->GetDescription(&text);
  return text ? std::wstring(text) : std::wstring();
}

// A folder under the user's temp path; if CreateDirectoryW fails because the folder already
// exists, that failure is ignored, so repeated runs reuse the folder.
std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + name;
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// Creates the key under HKEY_LOCAL_MACHINE if it is missing, so the tests need write rights there;
// an ASSERT failing here returns only from this helper, not from the calling test.
void SetSutrelValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  CRegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSutrelKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.Put(), nullptr));
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Get(), name, 0, type,
                                            static_cast<const BYTE*>(data), bytes));
}
// The byte count includes the terminating null, as REG_SZ expects: a 4-character text gives
// (4+1)*2 = 10 bytes.
void SetSutrelText(const wchar_t* name, const std::wstring& text) {
  SetSutrelValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}
// Does nothing when the key can't be opened or the value is already absent.
void DeleteSutrelValue(const wchar_t* name) {
  CRegistryKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSutrelKey, 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS)
    ::RegDeleteValueW(key.Get(), name);
}

// Hands the fake service to every local-server creation of the service's class.
class CFakeServiceFactory : public IClassFactory {
public:
  // Keeps a raw pointer; TearDown revokes the registration before it releases the fixture's
  // m_service.
  explicit CFakeServiceFactory(IZembra* service) : m_service(service) {}
  // Returns itself without counting, matching AddRef and Release that return constants: the
  // fixture's unique_ptr owns the factory, not COM references.
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IClassFactory)) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  // Ignores the outer unknown and hands out the one fake service for every creation, so every
  // control in a test talks to the same m_service.
  STDMETHOD(CreateInstance)(IUnknown*, REFIID iid, void** ppv) override {
    return m_service->QueryInterface(iid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
  IZembra* m_service;
};

class PluginTest : public ::testing::Test {
protected:
  // The ProgID and the class object are both in place before the control is created.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    PointServiceProgIdAt(L"{D9077386-C5C7-4BEF-923F-8B41DA44FF5E}");
    m_service.Attach(new CFakeZembra);
    m_factory.reset(new CFakeServiceFactory(m_service));
    // REGCLS_MULTIPLEUSE lets every creation request made in the process reach this one factory.
    ASSERT_EQ(S_OK, ::CoRegisterClassObject(CLSID_Zembra, m_factory.get(), CLSCTX_LOCAL_SERVER,
                                            REGCLS_MULTIPLEUSE, &m_cookie));
    ASSERT_EQ(S_OK, COrvexDialix::CreateInstance(&m_control));
  }
  void TearDown() override {
    // Restores the ProgID that ControlWithoutServiceSaysSo points elsewhere.
    PointServiceProgIdAt(L"{D9077386-C5C7-4BEF-923F-8B41DA44FF5E}");
    // The control goes first, so the disconnects its release makes reach the fake service while
    // that service is still registered.
    m_control.Release();
    ::CoRevokeClassObject(m_cookie);
    // The service goes, and its clients with it: a callback still waiting
    // for its client id holds the service.
    m_service->m_duringDisconnect.Clear();
    m_service->m_callback.Release();
    m_service->m_connected.clear();
    m_service.Release();
    ::CoUninitialize();
  }
  // The service's ProgID names the class the control creates.
  static void PointServiceProgIdAt(const std::wstring& clsid) {
    // Writes the class ID as the key's default value, with the terminator counted in the byte
    // size.
    CRegistryKey progId;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CLASSES_ROOT, L"SZembra.Zembra\\CLSID", 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, progId.Put(), nullptr));
    ::RegSetValueExW(progId.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                     static_cast<DWORD>((clsid.size() + 1) * sizeof(wchar_t)));
  }
  // Connects script and has the service name the client; the callback as
  // the service keeps it.
  CComPtr<IZembraCallback> ConnectAs(IDispatch* script, const wchar_t* clientId) {
    // Plays the service: Connect must leave a callback in m_callback, and that latest callback is
    // completed with the given id, so each call gets its own connection.
    EXPECT_EQ(S_OK, m_control->Connect(script));
    CComPtr<IZembraCallback> callback = m_service->m_callback;
    EXPECT_EQ(S_OK, callback->ConnectCompleted(CComBSTR(clientId)));
    return callback;
  }
  // Every operation is created for client id "client"; when creation fails the EXPECT records it
  // and a null pointer comes back.
  CComPtr<IDispatch> Create(const wchar_t* name) {
    CComPtr<IDispatch> op;
    EXPECT_EQ(S_OK, m_control->CreateOperation(CComBSTR(L"client"), CComBSTR(name), &op));
    return op;
  }

  CComPtr<CFakeZembra> m_service;
  std::unique_ptr<CFakeServiceFactory> m_factory;
  DWORD m_cookie = 0;
  CComPtr<IOrvexDialix> m_control;
};

// --- The callback object: script methods by name, arguments last first.

TEST_F(PluginTest, CallbackCallsScriptByNameWithArgumentsLastFirst) {
  // The fake script answers only the method names listed; other names fail their lookup.
  CFakeScript* script = new CFakeScript({L"OperationFailed", L"Notification"});
  CComPtr<IDispatch> hold;
  // The test holds the script's only reference of its own, which later Refs checks count on.
  hold.Attach(script);
  ASSERT_EQ(S_OK, m_control->Connect(script));
  ASSERT_TRUE(m_service->m_callback);
  CComPtr<IErrorInfo> error;
  AtlCreateErrorInfo(L"why", &error);
  // The service reports a failed operation with an error object that carries the description
  // "why".
  EXPECT_EQ(S_OK, m_service->m_callback->OperationFailed(CComBSTR(L"c1"), CComBSTR(L"o1"), E_ABORT, error));
  ASSERT_EQ(1u, script->m_calls.size());
  const auto& args = script->m_calls[0].args;
  ASSERT_EQ(4u, args.size());
  // Arguments arrive in DISPPARAMS order, last first: the error object at 0, the HRESULT at 1, the
  // operation id at 2 and the client id at 3.
  EXPECT_EQ(VT_UNKNOWN, args[0].vt);
  EXPECT_EQ(VT_I4, args[1].vt);
  EXPECT_EQ(E_ABORT, args[1].lVal);
  EXPECT_STREQ(L"o1", args[2].bstrVal);
  EXPECT_STREQ(L"c1", args[3].bstrVal);

  // A notification of another kind calls nothing.
  EXPECT_EQ(E_FAIL, m_service->m_callback->Notification(CComBSTR(L"c1"), IID_IZembra, nullptr));
  EXPECT_EQ(1u, script->m_calls.size());
  // A missing method: the lookup's failure, except for ConnectCompleted.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, m_service->m_callback->NewDevice(CComBSTR(L"c1"), nullptr));
  EXPECT_EQ(S_OK, m_service->m_callback->ConnectCompleted(CComBSTR(L"c1")));
}

// Each kind reaches script under its script name as a wrapper of its own,
// which forwards to the service's notification.
TEST_F(PluginTest, NotificationsReachScriptAsTheirOwnWrappers) {
  CFakeScript* script = new CFakeScript({L"Notification"});
  CComPtr<IDispatch> hold;
  hold.Attach(script);
  ASSERT_EQ(S_OK, m_control->Connect(script));
  // deliver adopts the new fake and sends it for client c1. It checks for exactly one new script
  // call Notification(client, script interface name, wrapper), read reversed as args[2], args[1],
  // args[0], then queries the wrapper for the expected script interface.
  auto deliver = [&](REFIID kind, ISNotification* notification, const wchar_t* name, REFIID scriptItf,
                     void** wrapper) {
    CComPtr<ISNotification> owned;
    owned.Attach(notification);
    size_t before = script->m_calls.size();
    ASSERT_EQ(S_OK, m_service->m_callback->Notification(CComBSTR(L"c1"), kind, notification));
    ASSERT_EQ(before + 1, script->m_calls.size());
    const auto& args = script->m_calls.back().args;
    ASSERT_EQ(3u, args.size());
    EXPECT_STREQ(L"c1", args[2].bstrVal);
    EXPECT_STREQ(name, args[1].bstrVal);
    ASSERT_EQ(VT_DISPATCH, args[0].vt);
    // An ASSERT failing inside the lambda returns only from the lambda, so each caller checks the
    // wrapper pointer afterwards.
    ASSERT_EQ(S_OK, args[0].pdispVal->QueryInterface(scriptItf, wrapper));
  };
  CComBSTR text;
  CComPtr<IOrvexDialixCallNotification> call;
  deliver(IID_ICallNotification, new CFakeCallNotification, L"IOrvexDialixCallNotification",
          IID_IOrvexDialixCallNotification, reinterpret_cast<void**>(&call));
  ASSERT_TRUE(call);
  ECallState state = CallStateIdle;
  EXPECT_EQ(S_OK, call->get_State(&state));
  // The wrapper forwards the fake's incoming state and its number +358401.
  EXPECT_EQ(CallStateIncoming, state);
  EXPECT_EQ(S_OK, call->get_Number(&text));
  EXPECT_STREQ(L"+358401", text);

  CFakeMessageNotification* message = new CFakeMessageNotification;
  // Taken before delivery so its identity can be compared with what the wrapper returns.
  CComPtr<ISms> sms = message->m_sms;
  CComPtr<IOrvexDialixMessageReceivedNotification> received;
  deliver(IID_IMessageReceivedNotification, message, L"IOrvexDialixMessageReceivedNotification",
          IID_IOrvexDialixMessageReceivedNotification, reinterpret_cast<void**>(&received));
  ASSERT_TRUE(received);
  // The service's message itself, not a wrapper.
  CComPtr<ISms> got;
  EXPECT_EQ(S_OK, received->get_Message(&got));
  EXPECT_EQ(sms.p, got.p);
  text.Empty();
  EXPECT_EQ(S_OK, received->get_SerialNumber(&text));
  EXPECT_STREQ(L"SN-1", text);

  CComPtr<IOrvexDialixEventsUpdatedNotification> events;
  deliver(IID_IEventsUpdatedNotification, new CFakeEventsNotification, L"IOrvexDialixEventsUpdatedNotification",
          IID_IOrvexDialixEventsUpdatedNotification, reinterpret_cast<void**>(&events));
  ASSERT_TRUE(events);
  CComPtr<IEvent> event;
  // The wrapper passes the E_NOINTERFACE through and leaves the out pointer null.
  EXPECT_EQ(E_NOINTERFACE, events->get_Event(&event));
  EXPECT_FALSE(event);

  // A notification without the interface its kind names reaches no script.
  CComPtr<ISNotification> mismatched;
  // A call notification sent as the message-received kind: the call fails and adds no script call.
  mismatched.Attach(new CFakeCallNotification);
  size_t calls = script->m_calls.size();
  EXPECT_TRUE(FAILED(m_service->m_callback->Notification(CComBSTR(L"c1"), IID_IMessageReceivedNotification,
                                                         mismatched)));
  EXPECT_EQ(calls, script->m_calls.size());
}

TEST_F(PluginTest, ConnectWithoutScriptObjectIsRefused) {
  EXPECT_EQ(E_POINTER, m_control->Connect(nullptr));
}

TEST_F(PluginTest, ControlWithoutServiceSaysSo) {
  // A class nobody serves, so no registered server starts; TearDown points back.
  PointServiceProgIdAt(L"{9E1D0C5B-0000-4000-8000-000000000001}");
  CComPtr<IOrvexDialix> lonely;
  ASSERT_EQ(S_OK, COrvexDialix::CreateInstance(&lonely));
  CFakeScript* script = new CFakeScript({});
  CComPtr<IDispatch> hold;
  hold.Attach(script);
  HRESULT hr = lonely->Connect(script);
  EXPECT_TRUE(FAILED(hr));
  // The description comes from the control's error object, read here once.
  EXPECT_EQ(L"Orvex Dialix service is not available.", ErrorText());
  // Without a service, Disconnect fails with the same HRESULT that Connect got.
  EXPECT_EQ(hr, lonely->Disconnect(CComBSTR(L"c")));
  // What needs no service still works.
  EXPECT_EQ(S_OK, lonely->Trace(CComBSTR(L"x")));
}

// --- A page that leaves: the service keeps the callback, not the script.

TEST_F(PluginTest, ReleasedControlDisconnectsItsClientsAndLetsTheScriptGo) {
  CFakeScript* script = new CFakeScript({L"ConnectCompleted", L"DisconnectCompleted"});
  CComPtr<IDispatch> hold;
  hold.Attach(script);
  // Kept so the test can play the service through c1's callback after the control is gone.
  CComPtr<IZembraCallback> first = ConnectAs(script, L"c1");
  // A second connection replaces the first; the page ends neither.
  ConnectAs(script, L"c2");
  // Releasing the control disconnects each client it connected, in connection order, and drops its
  // hold on the script.
  m_control.Release();
  EXPECT_EQ((std::vector<std::wstring>{L"c1", L"c2"}), m_service->m_disconnected);
  // Only the test's own reference remains: neither the control nor the callbacks the service still
  // holds keep the script.
  EXPECT_EQ(1u, script->Refs());  // the test's own
  // What the service still sends calls no script.
  size_t calls = script->m_calls.size();
  // The service may still call a callback it kept; the call returns S_OK but reaches no script.
  EXPECT_EQ(S_OK, first->DisconnectCompleted(CComBSTR(L"c1")));
  EXPECT_EQ(calls, script->m_calls.size());
}

// While one client's Disconnect is in flight the service may still call
// the others: none of them reaches the page that is going.
TEST_F(PluginTest, ReleasedControlCallsNoScriptWhileItsClientsAreDisconnected) {
  CFakeScript* script = new CFakeScript({L"NewDevice"});
  CComPtr<IDispatch> hold;
  hold.Attach(script);
  // Three connections; the fake service keeps each callback in m_connected.
  for (const wchar_t* id : {L"c1", L"c2", L"c3"}) ConnectAs(script, id);
  // During a disconnect, the hook makes the service call NewDevice on every connected callback for
  // that id.
  m_service->m_duringDisconnect.Set(
      [this](const std::wstring& id) {
        for (auto& callback : m_service->m_connected) callback->NewDevice(CComBSTR(id.c_str()), nullptr);
        return S_OK;
      },
      3);
  m_control.Release();
  EXPECT_EQ((std::vector<std::wstring>{L"c1", L"c2", L"c3"}), m_service->m_disconnected);
  // NewDevice is in the script's list, yet no call got through while the control was going.
  EXPECT_TRUE(script->m_calls.empty());
  EXPECT_EQ(1u, script->Refs());
}

// The page hears DisconnectCompleted for a client it ended while the control
// still keeps that client; once a later Connect has let the client go,
// nothing the service sends for it reaches the script, which may be gone.
TEST_F(PluginTest, AClientThePageEndedCallsNoScriptOnceTheControlLetItGo) {
  CFakeScript* first = new CFakeScript({L"DisconnectCompleted"});
  CComPtr<IDispatch> holdFirst;
  holdFirst.Attach(first);
  CComPtr<IZembraCallback> c1 = ConnectAs(first, L"c1");
  CComPtr<IZembraCallback> c2 = ConnectAs(first, L"c2");

  // Completed while the Disconnect is in flight: the page is there to hear it.
  m_service->m_duringDisconnect.Set([&](const std::wstring&) {
    c2->DisconnectCompleted(CComBSTR(L"c2"));
    return S_OK;
  });
  // The hook completes c2 before Disconnect returns, so the page hears DisconnectCompleted once
  // while the control still keeps c2.
  ASSERT_EQ(S_OK, m_control->Disconnect(CComBSTR(L"c2")));
  ASSERT_EQ(1u, first->m_calls.size());
  EXPECT_EQ(L"DisconnectCompleted", first->m_calls[0].method);

  // Not completed before the page connects again.
  ASSERT_EQ(S_OK, m_control->Disconnect(CComBSTR(L"c1")));
  // c1 was disconnected without completing; connecting a new script makes the control let c1 go.
  CFakeScript* second = new CFakeScript({});
  CComPtr<IDispatch> holdSecond;
  holdSecond.Attach(second);
  ASSERT_EQ(S_OK, m_control->Connect(second));
  // A completion arriving now reaches neither script: first still has its single earlier call.
  EXPECT_EQ(S_OK, c1->DisconnectCompleted(CComBSTR(L"c1")));
  EXPECT_EQ(1u, first->m_calls.size());
  EXPECT_EQ(1u, first->Refs());  // neither ended client keeps it
}

TEST_F(PluginTest, ControlReleasedBeforeItsClientIdCameDisconnectsWhenItComes) {
  CFakeScript* script = new CFakeScript({L"ConnectCompleted"});
  CComPtr<IDispatch> hold;
  hold.Attach(script);
  // Connected without ConnectCompleted, so the callback has no client id yet.
  ASSERT_EQ(S_OK, m_control->Connect(script));
  m_control.Release();
  EXPECT_EQ(1u, script->Refs());
  // With no id, there is nothing to disconnect at release.
  EXPECT_TRUE(m_service->m_disconnected.empty());
  // As the helper object's: a name that comes again meanwhile ends nothing more.
  m_service->m_duringDisconnect.Set([this](const std::wstring& id) {
    // The hook sends the same id again while the disconnect is running; the single c3 below shows
    // that the repeat ends nothing more.
    m_service->m_callback->ConnectCompleted(CComBSTR(id.c_str()));
    return S_OK;
  });
  // The id arriving after the control is gone triggers the deferred disconnect of c3.
  ASSERT_EQ(S_OK, m_service->m_callback->ConnectCompleted(CComBSTR(L"c3")));
  EXPECT_EQ(std::vector<std::wstring>{L"c3"}, m_service->m_disconnected);
  EXPECT_TRUE(script->m_calls.empty());
}

// The page's own Disconnect counts, so releasing the control sends no second one and c4 appears
// once.
TEST_F(PluginTest, ClientThePageDisconnectedIsNotDisconnectedAgain) {
  CFakeScript* script = new CFakeScript({});
  CComPtr<IDispatch> hold;
  hold.Attach(script);
  ConnectAs(script, L"c4");
  ASSERT_EQ(S_OK, m_control->Disconnect(CComBSTR(L"c4")));
  m_control.Release();
  EXPECT_EQ(std::vector<std::wstring>{L"c4"}, m_service->m_disconnected);
}

// --- Operations by the name of their script interface.

TEST_F(PluginTest, CreateOperationMatchesTheNameExactly) {
  // The lookup is case-sensitive: the all-lowercase name is refused with E_INVALIDARG, and the
  // message quotes the name.
  CComPtr<IDispatch> op;
  EXPECT_EQ(E_INVALIDARG, m_control->CreateOperation(CComBSTR(L"client"),
                                                     CComBSTR(L"iorvexdialixgetdevicesoperation"), &op));
  EXPECT_EQ(L"Unknown operation: iorvexdialixgetdevicesoperation", ErrorText());
  EXPECT_FALSE(op);
  op = Create(L"IOrvexDialixGetDevicesOperation");
  ASSERT_TRUE(op);
  // The fake service records which kind was created: the script name maps to
  // IID_IGetDevicesOperation.
  EXPECT_TRUE(::IsEqualIID(IID_IGetDevicesOperation, m_service->m_createdKind));
  CComPtr<IOrvexDialixGetDevicesOperation> typed;
  EXPECT_EQ(S_OK, op->QueryInterface(IID_IOrvexDialixGetDevicesOperation, reinterpret_cast<void**>(&typed)));
  // A specific wrapper is not the generic one.
  CComPtr<IOrvexDialixOperation> generic;
  EXPECT_EQ(E_NOINTERFACE, op->QueryInterface(IID_IOrvexDialixOperation, reinterpret_cast<void**>(&generic)));
}

TEST_F(PluginTest, OperationWithoutItsOwnInterfaceIsNotWrapped) {
  // With m_answerKind cleared, creation returns E_POINTER and no object, and the message says the
  // interface could not be obtained.
  m_service->m_answerKind = false;
  CComPtr<IDispatch> op;
  EXPECT_EQ(E_POINTER, m_control->CreateOperation(CComBSTR(L"client"),
                                                  CComBSTR(L"IOrvexDialixGetContactsOperation"), &op));
  EXPECT_EQ(L"Failed to get interface", ErrorText());
  EXPECT_FALSE(op);
}

TEST_F(PluginTest, SpecificWrapperCanBeBegunAndCancelled) {
  CComPtr<IDispatch> op = Create(L"IOrvexDialixGetContactsOperation");
  ASSERT_TRUE(op);
  // Begin and Cancel both hand the service the wrapped operation; the two are compared by COM
  // identity.
  EXPECT_EQ(S_OK, m_control->BeginOperation(op));
  EXPECT_TRUE(m_service->m_begun);
  EXPECT_EQ(S_OK, m_control->CancelOperation(op));
  EXPECT_TRUE(m_service->m_cancelled.IsEqualObject(m_service->m_begun));

  CFakeScript* notWrapper = new CFakeScript({});
  CComPtr<IDispatch> hold;
  hold.Attach(notWrapper);
  // A dispatch that is not an operation wrapper is refused with E_INVALIDARG, for Begin and Cancel
  // alike.
  EXPECT_EQ(E_INVALIDARG, m_control->BeginOperation(notWrapper));
  EXPECT_EQ(L"Unable to obtain given interface", ErrorText());
  EXPECT_EQ(E_INVALIDARG, m_control->CancelOperation(notWrapper));
}

// A put takes only a wrapper of its own kind and never hands the service
// anything else.
TEST_F(PluginTest, ContactPutTakesOnlyContactWrappers) {
  CComPtr<IDispatch> op = Create(L"IOrvexDialixUpdateContactOperation");
  CComPtr<IOrvexDialixUpdateContactOperation> update;
  ASSERT_EQ(S_OK, op->QueryInterface(IID_IOrvexDialixUpdateContactOperation, reinterpret_cast<void**>(&update)));
  CFakeScript* foreign = new CFakeScript({});
  CComPtr<IDispatch> hold;
  hold.Attach(foreign);
  // The reinterpret_cast only satisfies the parameter type; put_Contact refuses the object with
  // E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, update->put_Contact(reinterpret_cast<IOrvexDialixContact*>(foreign)));
  EXPECT_EQ(L"Failed to set contact for update", ErrorText());
  // Null gives E_POINTER but the same message.
  EXPECT_EQ(E_POINTER, update->put_Contact(nullptr));
  EXPECT_EQ(L"Failed to set contact for update", ErrorText());
}

TEST_F(PluginTest, SubscriptionsGoByScriptName) {
  // Script interface names map to notification kinds: IOrvexDialixCallNotification subscribes to
  // IID_ICallNotification.
  EXPECT_EQ(S_OK, m_control->SubscribeNotification(CComBSTR(L"c"), CComBSTR(L"IOrvexDialixCallNotification")));
  EXPECT_TRUE(::IsEqualIID(IID_ICallNotification, m_service->m_subscribed));
  // A name outside the mapping gives E_INVALIDARG, and the message names it.
  EXPECT_EQ(E_INVALIDARG, m_control->SubscribeNotification(CComBSTR(L"c"), CComBSTR(L"Calls")));
  EXPECT_EQ(L"Failed to subscribe to: Calls", ErrorText());
}

// --- Files and the installation's registry values.

TEST_F(PluginTest, ReadFileReadsTextUpToAZeroByte) {
  std::wstring folder = TempFolder(L"iectl-read");
  std::wstring empty = folder + L"\\empty.txt", zero = folder + L"\\zero.txt";
  // An empty file, and a 5-byte file with a zero byte after "ab".
  std::ofstream(empty.c_str(), std::ios::binary).flush();
  std::ofstream(zero.c_str(), std::ios::binary).write("ab\0cd", 5);
  CComBSTR text;
  // The empty file gives E_FAIL; in the other, reading stops at the zero byte and gives "ab".
  EXPECT_EQ(E_FAIL, m_control->ReadFile(CComBSTR(empty.c_str()), &text));
  EXPECT_EQ(S_OK, m_control->ReadFile(CComBSTR(zero.c_str()), &text));
  EXPECT_STREQ(L"ab", text);
  text.Empty();
  std::wstring missing = folder + L"\\missing.txt";
  // A missing file's Win32 error comes back as its HRESULT, and the message puts the path right
  // after the colon.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), m_control->ReadFile(CComBSTR(missing.c_str()), &text));
  EXPECT_EQ(L"ReadFile failed:" + missing, ErrorText());
}

TEST_F(PluginTest, RegistryFailuresAreFailuresExceptAFirstRun) {
  // Setting and then deleting the value leaves the key present but the value absent.
  SetSutrelText(kSerialNumberValue, L"");
  DeleteSutrelValue(kSerialNumberValue);
  CComBSTR value;
  // A missing value on an existing key is a first run: S_FALSE and an empty string, with both name
  // arguments null.
  EXPECT_EQ(S_FALSE, m_control->RegGetCharPref(nullptr, nullptr, &value));
  EXPECT_STREQ(L"", value);
  value.Empty();
  // The two name arguments do not pick the value: writing with "any" and "key" and reading with
  // nulls gives SN-7 back.
  EXPECT_EQ(S_OK, m_control->RegSetCharPref(CComBSTR(L"any"), CComBSTR(L"key"), CComBSTR(L"SN-7")));
  EXPECT_EQ(S_OK, m_control->RegGetCharPref(nullptr, nullptr, &value));
  EXPECT_STREQ(L"SN-7", value);
  value.Empty();
  // A 260-character value is too long for the read, which fails with ERROR_MORE_DATA and sets a
  // message.
  SetSutrelText(kSerialNumberValue, std::wstring(260, L'9'));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MORE_DATA), m_control->RegGetCharPref(nullptr, nullptr, &value));
  EXPECT_EQ(L"Failed to read registry key.", ErrorText());
  DWORD number = 7;
  // A REG_DWORD where text is expected gives ERROR_INVALID_DATA.
  SetSutrelValue(kSerialNumberValue, REG_DWORD, &number, sizeof(number));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), m_control->RegGetCharPref(nullptr, nullptr, &value));
  DeleteSutrelValue(kApplicationPathValue);
  // GetTrayExeDir reads the application path value; when it is absent, the result is
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), m_control->GetTrayExeDir(&value));
  DeleteSutrelValue(kSerialNumberValue);
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSutrelKey);
  // With the key itself gone, reading is a failure, not a first run.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), m_control->RegGetCharPref(nullptr, nullptr, &value));
  // The plug-in never makes the key: writing without it fails.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            m_control->RegSetCharPref(nullptr, nullptr, CComBSTR(L"SN-8")));
  EXPECT_EQ(L"Failed to set registry key.", ErrorText());
}

// --- The page lock.

TEST(PageLock, OnlyLocalFilesInsideTheFolderPass) {
  const std::wstring folder = L"C:\\Program Files\\Orvex Dialix";
  // Percent escapes are decoded and case is ignored; the query and fragment are not part of the
  // path, so their .. does not count.
  EXPECT_TRUE(IsUrlInsideFolder(L"file:///C:/Program%20Files/Orvex%20Dialix/html/a.html", folder));
  EXPECT_TRUE(IsUrlInsideFolder(L"file:///c:/program%20files/orvex%20dialix/a.html?x=/../..#..", folder));
  // A sibling folder whose name only starts with the same text fails: the match is on whole path
  // segments.
  EXPECT_FALSE(IsUrlInsideFolder(L"file:///C:/Program%20Files/Orvex%20Dialix2/a.html", folder));
  // Leaving the folder with .. fails, also when the backslashes are written as escapes.
  EXPECT_FALSE(IsUrlInsideFolder(L"file:///C:/Program%20Files/Orvex%20Dialix/../evil.html", folder));
  EXPECT_FALSE(IsUrlInsideFolder(L"file:///C:/Program%20Files/Orvex%20Dialix%5c..%5cevil.html", folder));
  // Only local file URLs pass: a UNC share or an http URL fails even with the right path text.
  EXPECT_FALSE(IsUrlInsideFolder(L"file://server/share/Orvex%20Dialix/a.html", folder));
  EXPECT_FALSE(IsUrlInsideFolder(L"http://example.com/C:/Program%20Files/Orvex%20Dialix/a.html", folder));
  // The folder itself is not a file inside it.
  EXPECT_FALSE(IsUrlInsideFolder(L"file:///C:/Program%20Files/Orvex%20Dialix", folder));
}

TEST_F(PluginTest, ContainedControlServesOnlyPagesOfTheInstallation) {
  // The lock compares page URLs with the installation path kept in this registry value.
  SetSutrelText(kApplicationPathValue, L"C:\\Program Files\\Orvex Dialix");
  CComPtr<IOleObject> object;
  ASSERT_EQ(S_OK, m_control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)));
  CComBSTR text;
  {
    CComPtr<IOleClientSite> outside;
    // A page outside the installation: methods that touch the installation are denied, while Trace
    // still runs.
    outside.Attach(new CFakeContainer(L"http://example.com/page.html"));
    object->SetClientSite(outside);
    EXPECT_EQ(E_ACCESSDENIED, m_control->GetTrayExeDir(&text));
    EXPECT_EQ(L"Access denied", ErrorText());
    EXPECT_EQ(S_OK, m_control->Trace(CComBSTR(L"still fine")));
  }
  {
    CComPtr<IOleClientSite> inside;
    // A query string on the page's URL does not stop the match.
    inside.Attach(new CFakeContainer(L"file:///C:/Program%20Files/Orvex%20Dialix/html/ui.html?action=x"));
    object->SetClientSite(inside);
    EXPECT_EQ(S_OK, m_control->GetTrayExeDir(&text));
    EXPECT_STREQ(L"C:\\Program Files\\Orvex Dialix", text);
  }
  // Without a site, a host that asked for safety is not trusted.
  object->SetClientSite(nullptr);
  CComPtr<IObjectSafety> safety;
  ASSERT_EQ(S_OK, m_control->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)));
  // Options set while no site is present do not open access; the call is still denied.
  EXPECT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3));
  text.Empty();
  EXPECT_EQ(E_ACCESSDENIED, m_control->GetTrayExeDir(&text));
}

// --- Starting the wizard.

TEST_F(PluginTest, LaunchStartsTheWizardNotAProgramNamedByThePathsFirstWord) {
  std::wstring base = TempFolder(L"iectl-launch");
  std::wstring folder = base + L"\\Orvex Dialix";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring recorder = self;
  // Copies of the recorder are told apart by the .launch file beside each one, and those files are
  // deleted before the run.
  recorder = recorder.substr(0, recorder.rfind(L'\\')) + L"\\launch_recorder.exe";
  ASSERT_TRUE(::CopyFileW(recorder.c_str(), (folder + L"\\Pairwell.exe").c_str(), FALSE));
  // Orvex.exe sits where the first word of the unquoted path "...\Orvex Dialix\Pairwell.exe" would
  // point, so a launch of it would show.
  ASSERT_TRUE(::CopyFileW(recorder.c_str(), (base + L"\\Orvex.exe").c_str(), FALSE));
  ::DeleteFileW((folder + L"\\Pairwell.exe.launch").c_str());
  ::DeleteFileW((base + L"\\Orvex.exe.launch").c_str());
  SetSutrelText(kApplicationPathValue, folder);
  ASSERT_EQ(S_OK, m_control->LaunchPWZ());
  bool started = false;
  // Up to 200 polls 50 ms apart, about 10 seconds for the started process to leave its file.
  for (int i = 0; i < 200 && !started; ++i) {
    started = ::GetFileAttributesW((folder + L"\\Pairwell.exe.launch").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!started) ::Sleep(50);  // polls, bounded by the count
  }
  EXPECT_TRUE(started);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((base + L"\\Orvex.exe.launch").c_str()));

  // In a folder that does not exist the launch fails with DISP_E_EXCEPTION, and the message begins
  // with the program's name.
  SetSutrelText(kApplicationPathValue, base + L"\\nowhere");
  EXPECT_EQ(DISP_E_EXCEPTION, m_control->LaunchPWZ());
  EXPECT_EQ(0u, ErrorText().find(L"Failed to run Pairwell.exe :"));
}

// --- Wrappers.

TEST_F(PluginTest, WrapperHoldsOneReferenceWhateverIsSetTwice) {
  CFakeContact* contact = new CFakeContact(L"7");
  CComObject<COrvexDialixContact>* wrapper = nullptr;
  ASSERT_EQ(S_OK, CComObject<COrvexDialixContact>::CreateInstance(&wrapper));
  CComPtr<IUnknown> hold(wrapper->GetUnknown());
  // Setting the same contact twice keeps one reference: the 2 is the test's reference plus the
  // wrapper's.
  EXPECT_EQ(S_OK, wrapper->SetComInstance(contact));
  EXPECT_EQ(S_OK, wrapper->SetComInstance(contact));
  EXPECT_EQ(2u, contact->Refs());
  // Null throws instead of returning an HRESULT.
  EXPECT_THROW(wrapper->SetComInstance(nullptr), ZCLComException);
  // Drops the test's reference; the wrapper's own reference keeps the contact for the read-back.
  contact->Release();
  CComPtr<IContact> back;
  EXPECT_EQ(S_OK, wrapper->_GetComInstance(&back));
  EXPECT_EQ(static_cast<IContact*>(contact), back.p);
}

TEST_F(PluginTest, EmptyWrapperAnswersUnexpected) {
  CComPtr<IOrvexDialixContact> empty;
  ASSERT_EQ(S_OK, COrvexDialixContact::CreateInstance(&empty));
  CComBSTR id;
  // A wrapper with nothing set answers E_UNEXPECTED and sets some error text.
  EXPECT_EQ(E_UNEXPECTED, empty->get_DbId(&id));
  EXPECT_FALSE(ErrorText().empty());
}

TEST_F(PluginTest, DataIsWrappedOnlyByItsOwnKind) {
  CComPtr<IDispatch> out(reinterpret_cast<IDispatch*>(0));
  IDispatch* untouched = reinterpret_cast<IDispatch*>(0x1234);
  IDispatch* result = untouched;
  // Data of another kind, or null, is refused with E_FAIL, and the out pointer keeps the marker
  // value it had before.
  EXPECT_EQ(E_FAIL, TryWrapData<COrvexDialixContactList>(new CFakeSmsList, &result));
  EXPECT_EQ(untouched, result);
  EXPECT_EQ(E_FAIL, TryWrapData<COrvexDialixContactList>(nullptr, &result));
  EXPECT_EQ(untouched, result);

  // The generic wrapper finds the kind; a specific one takes only its own.
  CFakeOperation* op = new CFakeOperation(IID_IGetDevicesOperation);
  op->m_data.Attach(new CFakeContactList);
  CComPtr<IOperation> holdOp;
  holdOp.Attach(op);
  // The generic wrapper finds the data's kind, so a contact list comes back as a contact list
  // wrapper even from a get-devices operation.
  CComPtr<IOrvexDialixOperation> generic = COrvexDialixOperation::MakeWrapper(op);
  CComPtr<IDispatch> data;
  ASSERT_EQ(S_OK, generic->get_OperationData(&data));
  CComPtr<IOrvexDialixContactList> list;
  EXPECT_EQ(S_OK, data->QueryInterface(IID_IOrvexDialixContactList, reinterpret_cast<void**>(&list)));
  CComPtr<IGetDevicesOperation> devicesOp;
  op->QueryInterface(IID_IGetDevicesOperation, reinterpret_cast<void**>(&devicesOp));
  // The specific get-devices wrapper takes only its own data kind, so the contact list is refused
  // with E_FAIL and a null result.
  CComPtr<IOrvexDialixGetDevicesOperation> devices = COrvexDialixGetDevicesOperation::MakeWrapper(devicesOp);
  data.Release();
  EXPECT_EQ(E_FAIL, devices->get_OperationData(&data));
  EXPECT_FALSE(data);
}

TEST_F(PluginTest, ContactListWrapsItemsAndTakesOnlyContactWrappers) {
  CFakeContactList* fake = new CFakeContactList;
  fake->Add(L"first");
  CComPtr<IContactList> holdList;
  holdList.Attach(fake);
  CComPtr<IOrvexDialixContactList> list = COrvexDialixContactList::MakeWrapper(fake);
  CComPtr<IOrvexDialixContact> item;
  // Items count from 1: index 0 gives E_INVALIDARG with the method's name as message, and index 2
  // is past the single item and gives E_FAIL.
  EXPECT_EQ(E_INVALIDARG, list->get_Item(0, &item));
  EXPECT_EQ(L"COrvexDialixContactList::get_Item", ErrorText());
  EXPECT_EQ(E_FAIL, list->get_Item(2, &item));
  ASSERT_EQ(S_OK, list->get_Item(1, &item));
  CComBSTR id;
  item->get_DbId(&id);
  EXPECT_STREQ(L"first", id);

  CComPtr<IOrvexDialixContact> made;
  ASSERT_EQ(S_OK, list->CreateContact(&made));
  LONG index = 0, count = 0;
  // A new contact added after "first" gets index 2, which equals the new count.
  EXPECT_EQ(S_OK, list->AddContact(made, &index));
  list->get_Count(&count);
  EXPECT_EQ(2, index);
  EXPECT_EQ(count, index);

  // Something that is no contact wrapper is refused before the service sees it.
  CFakeScript* foreign = new CFakeScript({});
  CComPtr<IDispatch> holdForeign;
  holdForeign.Attach(foreign);
  EXPECT_EQ(E_INVALIDARG, list->AddContact(reinterpret_cast<IOrvexDialixContact*>(foreign), &index));
  EXPECT_EQ(L"COrvexDialixContactList::AddContact", ErrorText());
  EXPECT_EQ(E_POINTER, list->AddContact(nullptr, &index));

  // The script-side QueryInterface ignores the name.
  CComPtr<IDispatch> self;
  // The script-side QueryInterface returns this list for any name, even another list's name.
  EXPECT_EQ(S_OK, list->QueryInterface(CComBSTR(L"IOrvexDialixSmsList"), &self));
  EXPECT_TRUE(AtlIsSameObject(self, list));
}

TEST_F(PluginTest, LibraryStaysLoadedWhileAWrapperLives) {
  // The control goes first, so only the wrapper holds a module lock.
  m_control.Release();
  CFakeContact* contact = new CFakeContact(L"1");
  CComPtr<IOrvexDialixContact> wrapper = COrvexDialixContact::MakeWrapper(contact);
  // The wrapper keeps its own reference to the contact after the test drops its reference.
  contact->Release();
  // Unloading is refused while the wrapper lives and allowed once it is released.
  EXPECT_EQ(S_FALSE, _AtlModule.DllCanUnloadNow());
  wrapper.Release();
  EXPECT_EQ(S_OK, _AtlModule.DllCanUnloadNow());
}

// The service keeps the control's and the helper object's callbacks, and the
// document the click handler, after their owners have gone: each keeps the
// library loaded until its last release.
TEST_F(PluginTest, LibraryStaysLoadedWhileACallbackOrClickHandlerLives) {
  m_control.Release();
  ASSERT_EQ(S_OK, _AtlModule.DllCanUnloadNow());
  CFakeScript* script = new CFakeScript({});
  CComPtr<IDispatch> hold;
  hold.Attach(script);
  CComPtr<IZembraCallback> pageCallback, helperCallback;
  // Each of the three objects takes one lock on the module: 3 in all, then 2 after the page's
  // callback goes, and none after the last.
  pageCallback.Attach(new COrvexDialixCallBack(script));
  helperCallback.Attach(new CCallBack());
  CComPtr<IDispatch> clicks(new CEventHandler([](void*) {}, nullptr));
  EXPECT_EQ(3, _AtlModule.GetLockCount());
  pageCallback.Release();
  EXPECT_EQ(2, _AtlModule.GetLockCount());
  helperCallback.Release();
  EXPECT_EQ(S_FALSE, _AtlModule.DllCanUnloadNow());
  clicks.Release();
  EXPECT_EQ(S_OK, _AtlModule.DllCanUnloadNow());
}

// An aggregated wrapper counts in its outer object.
class CCountingOuter : public IUnknown {
public:
  // Outer object for aggregation: it refuses every interface and only counts references, starting
  // at 1 for this stack object.
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  ULONG refs = 1;
};

TEST_F(PluginTest, WrapperCanBeAggregated) {
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, _AtlModule.DllGetClassObject(CLSID_OrvexDialixContact, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory)));
  CCountingOuter outer;
  CComPtr<IUnknown> inner;
  // An aggregated object must be asked for IUnknown; asking for IDispatch is refused with
  // CLASS_E_NOAGGREGATION.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IDispatch, reinterpret_cast<void**>(&inner)));
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
  IDispatch* dispatch = nullptr;
  // The inner object's other interfaces count on the outer: taking IDispatch raises the outer's
  // count to 2, and releasing it brings the count back to 1.
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  EXPECT_EQ(2u, outer.refs);
  dispatch->Release();
  EXPECT_EQ(1u, outer.refs);
}

}  // namespace
