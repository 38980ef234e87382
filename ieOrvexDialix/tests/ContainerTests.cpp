/*
 * Hosts the control in a window the test owns and drives it through OLE in-place activation, as a
 * browser page would. CFakeInPlaceSite adds IOleInPlaceSite to the script fakes' container. It
 * gives out the test's window as parent and a fixed position, and counts activation and
 * deactivation calls. The test sets the site, activates the control, checks the control's child
 * window and its style, can save a screenshot, queries IObjectSafety and IProvideClassInfo2, then
 * deactivates. COM is entered as a single-threaded apartment first and left only after the inner
 * block has released every CComPtr.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include "COrvexDialix.h"
#include "CieOrvexDialixModule.h"
#include "ScriptFakes.h"
#include "WindowProbe.h"

namespace {

// The page's client site that also offers in-place activation into a window
// of the test's own.
class CFakeInPlaceSite : public CFakeContainer, public IOleInPlaceSite {
public:
  // Keeps the parent window for GetWindow; the URL goes unchanged to the base fake.
  CFakeInPlaceSite(const wchar_t* url, HWND window) : CFakeContainer(url), m_window(window) {}
  // Answers IOleInPlaceSite and its base IOleWindow from this object and passes every other
  // interface to the base fake, so the client site and the in-place site share one COM identity.
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (::IsEqualIID(iid, IID_IOleInPlaceSite) || ::IsEqualIID(iid, IID_IOleWindow)) {
      *ppv = static_cast<IOleInPlaceSite*>(this);
      AddRef();
      return S_OK;
    }
    return CFakeContainer::QueryInterface(iid, ppv);
  }
  // Both bases declare AddRef and Release; these overrides send both to the base fake's single
  // count.
  STDMETHOD_(ULONG, AddRef)() override { return CFakeContainer::AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return CFakeContainer::Release(); }
  // The test's page window, which the test then expects to be the parent of the control's window.
  STDMETHOD(GetWindow)(HWND* window) override {
    *window = m_window;
    return S_OK;
  }
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
  STDMETHOD(CanInPlaceActivate)() override { return S_OK; }
  // Counted so the test can check that one DoVerb gave exactly one activation.
  STDMETHOD(OnInPlaceActivate)() override {
    ++activations;
    return S_OK;
  }
  STDMETHOD(OnUIActivate)() override { return S_OK; }
  // No frame or document window is given; position and clip are the same 320 by 120 rectangle at
  // (40,40) in the page's client area.
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                              LPRECT clip, LPOLEINPLACEFRAMEINFO) override {
    *frame = nullptr;
    *document = nullptr;
    *position = RECT{40, 40, 360, 160};
    *clip = *position;
    return S_OK;
  }
  STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
  STDMETHOD(OnUIDeactivate)(BOOL) override { return S_OK; }
  // Counted so the test can expect exactly one after InPlaceDeactivate.
  STDMETHOD(OnInPlaceDeactivate)() override {
    ++deactivations;
    return S_OK;
  }
  STDMETHOD(DiscardUndoState)() override { return E_NOTIMPL; }
  STDMETHOD(DeactivateAndUndo)() override { return E_NOTIMPL; }
  STDMETHOD(OnPosRectChange)(LPCRECT) override { return S_OK; }

  int activations = 0, deactivations = 0;

private:
  HWND m_window;
};

// Dispatches every message queued for this thread and returns once the queue is empty, so messages
// left by activation and painting are handled before the screenshot.
void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

TEST(ControlInContainer, ActivatesInPlaceAsAChildWindowAndDraws) {
  // Window-owning OLE objects need a single-threaded apartment; the inner block makes every
  // CComPtr release before CoUninitialize.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    // STATIC is a predefined class, so no class has to be registered; the window is visible so the
    // screenshot shows the control.
    HWND page = ::CreateWindowExW(0, L"STATIC", L"Orvex Dialix page", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  100, 100, 420, 260, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(page);
    CComPtr<IOrvexDialix> control;
    ASSERT_EQ(S_OK, COrvexDialix::CreateInstance(&control));
    CComPtr<IOleObject> object;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)));
    // holdSite adopts the new fake without an AddRef, so the raw pointer stays usable for reading
    // the counters while holdSite lives.
    CFakeInPlaceSite* site = new CFakeInPlaceSite(L"file:///C:/page.html", page);
    CComPtr<IOleClientSite> holdSite;
    holdSite.Attach(static_cast<IOleClientSite*>(site));
    ASSERT_EQ(S_OK, object->SetClientSite(holdSite));
    // The page window is passed as parent; the count below shows the control reported its
    // activation to the site once.
    ASSERT_EQ(S_OK, object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, holdSite, 0, page, nullptr));
    EXPECT_EQ(1, site->activations);

    CComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)));
    HWND window = nullptr;
    ASSERT_EQ(S_OK, inPlace->GetWindow(&window));
    // The control's window must be a child of the page, not a top-level window.
    EXPECT_EQ(page, ::GetParent(window));
    LONG style = ::GetWindowLongW(window, GWL_STYLE);
    LONG wanted = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // Only the wanted bits are compared, so the control may set other style bits as well.
    EXPECT_EQ(wanted, style & wanted);
    ::UpdateWindow(page);
    ::UpdateWindow(window);
    Pump();
    // An empty folder skips saving, so the test runs without a screenshot folder set up.
    std::wstring folder = WindowProbe::ScreenshotFolder();
    if (!folder.empty()) {
      EXPECT_TRUE(WindowProbe::SaveScreen(folder + L"\\ie-control.png", page));
    }

    // The container asks for safe options; nothing is stored.
    CComPtr<IObjectSafety> safety;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)));
    DWORD supported = 0, enabled = 0;
    // Options are asked about for IID_IDispatch; the test expects the supported mask to be 3.
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(3u, supported);
    CComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info)));
    CComPtr<ITypeInfo> coclass;
    EXPECT_EQ(S_OK, info->GetClassInfo(&coclass));

    // Deactivation must destroy the control's window and report once to the site; clearing the
    // client site then drops the control's hold on the site before the page window and COM go.
    EXPECT_EQ(S_OK, inPlace->InPlaceDeactivate());
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(1, site->deactivations);
    object->SetClientSite(nullptr);
    ::DestroyWindow(page);
  }
  ::CoUninitialize();
}

}  // namespace
