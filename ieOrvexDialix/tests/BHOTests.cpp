/*
 * Drives the helper object against fakes and checks what it does to the page, the service and the
 * browser. A fake browser and document stand in for the page, a fake service is registered as the
 * class object the helper connects to, and the shared seam for menus and message boxes is swapped
 * for recording functions that play the user. BandTest's SetUp sets the install folder, turns
 * highlighting on, registers the service and builds a page with a body. SiteBand then sites the
 * object and names its client, and LoadPage fires the two events that start the walk. ClickTest
 * adds one wrapped number and a connected phone before each of its tests, and g_seam is reset in
 * each SetUp.
 */
#include <windows.h>
#include <commctrl.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include "CCallBack.h"
#include "CFixedClassFactory.h"
#include "COrvexDialixBHO.h"
#include "CieOrvexDialixModule.h"
#include "FakeBrowser.h"
#include "MenuLines.h"
#include "PluginUi.h"
#include "ServiceFakes.h"
#include "SutrelRegistry.h"
#include "WindowProbe.h"
#include "ZCLHandle.h"

namespace {

// Used only as a value name under kBandsKey, in the test that deletes it and then stores one to
// switch the browser's stored choice off and on.
const wchar_t kBhoClsid[] = L"{15C2DE55-9796-4657-AAA5-EB605D6C5F9A}";
// Per-user key holding the HighlightNumbers DWORD that ReadOption and WriteOption reach.
const wchar_t kOptionKey[] = L"SOFTWARE\\Orvex Dialix";
// Holds one value per toolbar class id once the browser has stored a choice about that toolbar.
const wchar_t kBandsKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser";

// --- The service's side, as the helper object uses it.

class CFakeCallOperation : public CFakeUnknown<ICreateCallOperation> {
public:
  // Answers QueryInterface for both the base operation and the call operation, so the object's
  // query for ICreateCallOperation on what CreateOperation returns succeeds.
  CFakeCallOperation() : CFakeUnknown({IID_IOperation, IID_ICreateCallOperation}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get_ClientId)(BSTR* out) override { return CComBSTR(L"client").CopyTo(out); }
  STDMETHOD(get_OperationId)(BSTR* out) override { return CComBSTR(L"call-1").CopyTo(out); }
  STDMETHOD(get_OperationState)(EOperationState* out) override { *out = OperationNotStarted; return S_OK; }
  STDMETHOD(get_OperationData)(IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(get_SerialNumber)(BSTR* out) override { return m_serial.CopyTo(out); }
  // Serial and number are only stored, so a test can read what the object put before
  // BeginOperation.
  STDMETHOD(put_SerialNumber)(BSTR in) override { m_serial = in; return S_OK; }
  STDMETHOD(get_Number)(BSTR* out) override { return m_number.CopyTo(out); }
  STDMETHOD(put_Number)(BSTR in) override { m_number = in; return S_OK; }
  CComBSTR m_serial, m_number;
};

// Records every call the helper object makes on the service; the three CDuringCall hooks let a
// test run code inside CreateOperation, BeginOperation or Disconnect, as if other work ran while
// the call was out.
class CBandService : public CFakeUnknown<IZembra> {
public:
  CBandService() : CFakeUnknown({IID_IZembra}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(Connect)(IZembraCallback* callback) override {
    // Kept so tests can play the service's side: ConnectCompleted, DeviceStateChanged,
    // OperationCompleted and OperationFailed all go through this callback.
    m_callback = callback;
    return S_OK;
  }
  STDMETHOD(Disconnect)(BSTR client) override {
    // The name is recorded before the hook runs, so a hook that triggers another Disconnect sees
    // the first already listed.
    m_disconnected.push_back(BstrText(client));
    return m_duringDisconnect.Run(BstrText(client));
  }
  STDMETHOD(CreateOperation)(BSTR client, REFIID kind, IOperation** out) override {
    *out = nullptr;
    // An empty client name is refused before anything is recorded, so a request made before
    // ConnectCompleted named the client leaves Created at zero.
    if (!::SysStringLen(client)) return E_INVALIDARG;  // as the service: a client it has named
    m_kinds.push_back(kind);
    m_clients.push_back(BstrText(client));
    if (::IsEqualIID(kind, IID_ICreateCallOperation)) {
      // Kept as a raw pointer so tests can read m_serial and m_number after the click returns.
      CFakeCallOperation* call = new CFakeCallOperation;
      m_calls.push_back(call);
      *out = call;
    } else {
      *out = new CFakeOperation(kind);
    }
    // The hook runs after the operation exists; when it fails the operation is released and the
    // out pointer cleared, so the caller gets only the error and nothing to release.
    HRESULT hr = m_duringCreate.Run(BstrText(client));
    if (FAILED(hr)) {
      (*out)->Release();
      *out = nullptr;
    }
    return hr;
  }
  STDMETHOD(BeginOperation)(IOperation* op) override {
    // Recorded before any refusal, so m_begun counts every attempt, refused ones included.
    m_begun.push_back(op);
    // Counts down: with m_refuseBegin at 1 only the next BeginOperation fails, and later ones run
    // the hook.
    if (m_refuseBegin) {
      --m_refuseBegin;
      return E_FAIL;
    }
    return m_duringBegin.Run(std::wstring());
  }
  STDMETHOD(CancelOperation)(IOperation*) override { return S_OK; }
  STDMETHOD(SubscribeNotification)(BSTR, REFIID) override { return S_OK; }
  STDMETHOD(UnsubscribeNotification)(BSTR, REFIID) override { return S_OK; }

  // Counts creations of one kind; after two device requests and one call,
  // Created(IID_IGetDevicesOperation) is 2 and Created(IID_ICreateCallOperation) is 1.
  size_t Created(REFIID kind) const {
    size_t count = 0;
    for (const IID& made : m_kinds) count += ::IsEqualIID(made, kind);
    return count;
  }

  CDuringCall m_duringCreate, m_duringBegin, m_duringDisconnect;

  CComPtr<IZembraCallback> m_callback;
  std::vector<IID> m_kinds;
  std::vector<std::wstring> m_clients, m_disconnected;
  std::vector<CFakeCallOperation*> m_calls;  // kept alive by m_begun or not at all
  std::vector<CComPtr<IOperation>> m_begun;
  // How many of the next BeginOperation calls return E_FAIL.
  int m_refuseBegin = 0;
};

// Every name getter returns the serial, so whichever field the object reads, the serial is what a
// test sees.
class CFakeDevice : public CFakeUnknown<IDevice> {
public:
  CFakeDevice(const wchar_t* serial, EDeviceState state)
      : CFakeUnknown({IID_IDevice}), m_serial(serial), m_state(state) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get_SerialNumber)(BSTR* out) override { return m_serial.CopyTo(out); }
  STDMETHOD(get_ModelName)(BSTR* out) override { return m_serial.CopyTo(out); }
  STDMETHOD(get_FriendlyName)(BSTR* out) override { return m_serial.CopyTo(out); }
  STDMETHOD(get_Manufacturer)(BSTR* out) override { return m_serial.CopyTo(out); }
  STDMETHOD(get_BluetoothName)(BSTR* out) override { return m_serial.CopyTo(out); }
  STDMETHOD(get_State)(EDeviceState* out) override { *out = m_state; return S_OK; }
  CComBSTR m_serial;
  EDeviceState m_state;
};

// Items are numbered from 1: index 0 gives E_INVALIDARG and an index past the count gives E_FAIL,
// so with three items get_Item(3) is the last one.
class CFakeDeviceList : public CFakeUnknown<IDeviceList> {
public:
  CFakeDeviceList() : CFakeUnknown({IID_IDeviceList}) {}
  FAKE_NO_DISPATCH
  STDMETHOD(get__NewEnum)(IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(get_Item)(LONG index, IDevice** out) override {
    if (index < 1) return E_INVALIDARG;
    if (index > static_cast<LONG>(m_items.size())) return E_FAIL;
    *out = m_items[index - 1];
    (*out)->AddRef();
    return S_OK;
  }
  STDMETHOD(get_Count)(LONG* out) override { *out = static_cast<LONG>(m_items.size()); return S_OK; }
  void Add(const wchar_t* serial, EDeviceState state) { m_items.push_back(new CFakeDevice(serial, state)); }
  // Public so a test can add to or shrink the list between two completions of the same operation.
  std::vector<CComPtr<IDevice>> m_items;
};

// --- The seams: menus and boxes answered by the test.

struct SeamRecord {
  UINT choice = 0;           // the command the user "picks"
  // Counts every popup that reaches the seam, number menus and the toolbar's drop-down alike.
  int menus = 0;
  // Read while the menu is open, before the choice acts, so it shows the state the menu was built
  // from.
  bool highlightChecked = false;
  std::vector<MenuLine> menu;  // the last one shown
  std::vector<std::pair<std::wstring, std::wstring>> boxes;  // text, caption
  UINT boxType = 0;
  std::function<void()> duringMenu;  // what happens while the menu is open, once
};
// Shared by RecordingMenu and RecordingBox; each SetUp, and the CallBack test, replaces it with a
// fresh record.
SeamRecord g_seam;

// Stands in for the menu tracker: reads the menu's lines and check mark, runs duringMenu once,
// then plays the user's choice.
BOOL RecordingMenu(HMENU popup, UINT flags, int, int, HWND owner) {
  ++g_seam.menus;
  g_seam.menu = ReadMenuLines(popup);
  g_seam.highlightChecked = (::GetMenuState(popup, ID_HIGHLIGHT_NUMBERS, MF_BYCOMMAND) & MF_CHECKED) != 0;
  if (g_seam.duringMenu) {
    // Moved out and cleared before it runs, so a menu opened from inside the callback does not run
    // it again.
    std::function<void()> during = std::move(g_seam.duringMenu);
    g_seam.duringMenu = nullptr;
    during();
  }
  // With TPM_RETURNCMD the choice is the return value, and 0 means the menu closed with nothing
  // picked.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(g_seam.choice);
  // Without TPM_RETURNCMD the choice goes to the owner as WM_COMMAND, and a choice of 0 sends
  // nothing.
  if (g_seam.choice) ::SendMessageW(owner, WM_COMMAND, g_seam.choice, 0);
  return TRUE;
}

// Records text and caption of each box, keeps only the last box's type, and always answers IDOK.
int RecordingBox(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
  g_seam.boxes.push_back({text, caption});
  g_seam.boxType = type;
  return IDOK;
}

// Returns the registry result so a test can assert the value exists; with bytes set to one DWORD,
// a longer stored value fails rather than overflowing.
LONG ReadOption(DWORD* value) {
  CRegistryKey key;
  LONG rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, KEY_READ, key.Put());
  if (rc != ERROR_SUCCESS) return rc;
  DWORD bytes = sizeof(*value);
  return ::RegQueryValueExW(key.Get(), L"HighlightNumbers", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes);
}

// Creates the key when missing; failures are not reported.
void WriteOption(DWORD value) {
  CRegistryKey key;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr);
  ::RegSetValueExW(key.Get(), L"HighlightNumbers", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The size counts the terminating null: the 29-character folder set in SetUp is written as 60
// bytes.
void SetInstallFolder(const std::wstring& folder) {
  CRegistryKey key;
  ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSutrelKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr);
  ::RegSetValueExW(key.Get(), kApplicationPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

// Drains queued messages without waiting, so windows are painted before a screenshot.
void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// A browser window with the helper object on its site and a page of the
// test's making; the service is a fake served from this process.
class BandTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The object and the fakes live in a single-threaded apartment, as the helper does on the
    // browser's thread.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Registers the toolbar control classes the band's window is made from.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    g_seam = SeamRecord();
    m_savedUi = PluginUiSeam();
    // The seam is replaced before anything is sited, so no real menu or box can appear; the saved
    // one goes back in TearDown and the pictures test uses it.
    PluginUiSeam() = PluginUi{&RecordingMenu, &RecordingBox};
    // Only a folder that existed before is written back in TearDown; otherwise the test folder
    // stays.
    m_installed = ReadSutrelValue(kApplicationPathValue, &m_savedFolder) == ERROR_SUCCESS;
    SetInstallFolder(L"C:\\Program Files\\Orvex Dialix");
    // Highlighting on, so LoadPage wraps numbers unless a test turns it off.
    WriteOption(1);
    m_service.Attach(new CBandService);
    // The factory always hands out m_service, so every connection the object makes reaches the
    // same fake and its records.
    m_factory.reset(new CFixedClassFactory(static_cast<IZembra*>(m_service.p)));
    ASSERT_EQ(S_OK, ::CoRegisterClassObject(CLSID_Zembra, m_factory.get(), CLSCTX_LOCAL_SERVER,
                                            REGCLS_MULTIPLEUSE, &m_cookie));
    // A visible static window stands in for the browser's frame: it hosts the fake browser and
    // later the band's window.
    m_window = ::CreateWindowExW(0, L"STATIC", L"Browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 640, 300,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(m_window);
    m_browser = FakeBrowser::NewBrowser(m_window);
    m_page = FakeDom::NewDocument();
    FakeBrowser::SetDocument(m_browser, m_page);
    // Paragraph appends under this body, and the walk reaches it from the document element.
    m_body = FakeDom::Append(FakeDom::Root(m_page), FakeDom::Element(m_page, L"body"));
  }
  void TearDown() override {
    // Unsited and released first, while the service is still registered, so its final release can
    // still disconnect.
    if (m_bho) {
      m_bho->SetSite(nullptr);
      m_bho->Release();
      m_bho = nullptr;
    }
    FakeBrowser::Release(m_browser);
    FakeDom::Release(m_page);
    ::DestroyWindow(m_window);
    ::CoRevokeClassObject(m_cookie);
    // Dropped after the class object is revoked, so no later creation can reach it.
    m_service.Release();
    if (m_installed) SetInstallFolder(m_savedFolder);
    PluginUiSeam() = m_savedUi;
    ::CoUninitialize();
  }

  // CreateInstance leaves the count at zero; the AddRef gives the test the one reference it later
  // releases.
  COrvexDialixBHO* MakeBand() {
    CComObject<COrvexDialixBHO>* made = nullptr;
    EXPECT_EQ(S_OK, CComObject<COrvexDialixBHO>::CreateInstance(&made));
    if (made) made->AddRef();
    return made;
  }
  void SiteBand() {
    // Siting makes the object connect, which stores its callback in the fake; naming "client-7"
    // then lets requests carry a client.
    m_bho = MakeBand();
    ASSERT_TRUE(m_bho);
    ASSERT_EQ(S_OK, m_bho->SetSite(FakeBrowser::Site(m_browser)));
    m_service->m_callback->ConnectCompleted(CComBSTR(L"client-7"));
  }
  // The browser's two events that start highlighting.
  void LoadPage() {
    // DocumentComplete comes first: without it the download event alone wraps nothing.
    FakeBrowser::FireDocumentComplete(m_browser);
    FakeBrowser::Fire(m_browser, DISPID_DOWNLOADCOMPLETE);
  }
  // An element of the given tag with one text child, appended to the body and returned for
  // Serialize.
  FakeDom::Node* Paragraph(const wchar_t* tag, const wchar_t* text) {
    FakeDom::Node* element = FakeDom::Append(m_body, FakeDom::Element(m_page, tag));
    FakeDom::Append(element, FakeDom::Text(m_page, text));
    return element;
  }

  PluginUi m_savedUi{};
  std::wstring m_savedFolder;
  bool m_installed = false;
  CComPtr<CBandService> m_service;
  std::unique_ptr<CFixedClassFactory> m_factory;
  DWORD m_cookie = 0;
  HWND m_window = nullptr;
  FakeBrowser::Browser* m_browser = nullptr;
  FakeDom::Document* m_page = nullptr;
  FakeDom::Node* m_body = nullptr;
  COrvexDialixBHO* m_bho = nullptr;
};

// --- Finding and wrapping numbers.

TEST_F(BandTest, NumberInAParagraphIsWrappedBetweenItsWords) {
  // The text splits into three: "Tel: ", the wrap, and " now", and the wrap's id equals its text.
  FakeDom::Node* p = Paragraph(L"p", L"Tel: +358 40 765 9876 now");
  SiteBand();
  LoadPage();
  EXPECT_EQ(L"<P>Tel: <ZEMBRAEXTENSION id=\"+358 40 765 9876\">+358 40 765 9876</ZEMBRAEXTENSION> now</P>",
            FakeDom::Serialize(p));
  FakeDom::Node* wrap = FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION");
  ASSERT_TRUE(wrap);
  // The style is set on each wrap exactly as given.
  EXPECT_EQ(L"cursor: pointer; text-decoration:underline; hover { color:black;background-color:#bbe9ff;}",
            FakeDom::StyleText(wrap));
  // Highlighting also puts the click handler on the document.
  EXPECT_TRUE(FakeDom::HasClickHandler(m_page));
}

TEST_F(BandTest, TwoNumbersBesideABoldWordAreBothWrappedAndASecondWalkChangesNothing) {
  // Two text nodes with a bold element between them; each text node is searched on its own.
  FakeDom::Node* p = Paragraph(L"p", L"Home 09 123 4567 or ");
  FakeDom::Append(FakeDom::Append(p, FakeDom::Element(m_page, L"b")), FakeDom::Text(m_page, L"work"));
  // Two numbers in one text: split from the last back, leaving text, wrap, text, wrap, and "." as
  // the final text.
  FakeDom::Append(p, FakeDom::Text(m_page, L" 040 765 4321 and 050 111 2222."));
  SiteBand();
  LoadPage();
  std::wstring once = FakeDom::Serialize(p);
  EXPECT_EQ(L"<P>Home <ZEMBRAEXTENSION id=\"09 123 4567\">09 123 4567</ZEMBRAEXTENSION> or <B>work</B> "
            L"<ZEMBRAEXTENSION id=\"040 765 4321\">040 765 4321</ZEMBRAEXTENSION> and "
            L"<ZEMBRAEXTENSION id=\"050 111 2222\">050 111 2222</ZEMBRAEXTENSION>.</P>",
            once);
  // A second walk over the already wrapped paragraph must not wrap any number again or move a
  // node.
  FakeBrowser::Fire(m_browser, DISPID_DOWNLOADCOMPLETE);
  EXPECT_EQ(once, FakeDom::Serialize(p));
}

TEST_F(BandTest, OnlyTextOfTheListedElementsIsScanned) {
  // Body, link and textarea text keeps its number; only td, span and div here have their text
  // searched.
  FakeDom::Append(m_body, FakeDom::Text(m_page, L"body 0401234567"));
  Paragraph(L"a", L"link 0401234567");
  Paragraph(L"textarea", L"area 0401234567");
  Paragraph(L"td", L"cell 0401234567");
  Paragraph(L"span", L"span 0401234567");
  // Eleven characters pass the length check, but five digits are not matched, so the text stays
  // whole.
  Paragraph(L"div", L"short 12345");
  // Seven characters, longer than the 5-character minimum, matched whole: the wrap is the div's
  // only child.
  Paragraph(L"div", L"987 654");
  SiteBand();
  LoadPage();
  EXPECT_EQ(L"<BODY>body 0401234567<A>link 0401234567</A><TEXTAREA>area 0401234567</TEXTAREA>"
            L"<TD>cell <ZEMBRAEXTENSION id=\"0401234567\">0401234567</ZEMBRAEXTENSION></TD>"
            L"<SPAN>span <ZEMBRAEXTENSION id=\"0401234567\">0401234567</ZEMBRAEXTENSION></SPAN>"
            L"<DIV>short 12345</DIV><DIV><ZEMBRAEXTENSION id=\"987 654\">987 654</ZEMBRAEXTENSION></DIV></BODY>",
            FakeDom::Serialize(m_body));
}

// Units above Latin-1 never count as digits: U+4E35 once read as "5".
TEST_F(BandTest, CharactersOutsideLatin1AreNeitherDigitsNorSeparators) {
  // Seven CJK units pass the length check (7 > 5), so the narrowed text is searched, and none may
  // match.
  FakeDom::Node* p = Paragraph(L"p", L"\u4E35\u4E35\u4E35\u4E35\u4E35\u4E35\u4E35");
  // The number starts at unit 3, after three CJK units; narrowing keeps one byte per unit, so the
  // wrap covers exactly the ten ASCII digits.
  FakeDom::Node* q = Paragraph(L"p", L"\u96FB\u8A71\u4E350401234567\u4E35");
  SiteBand();
  LoadPage();
  EXPECT_EQ(L"<P>\u4E35\u4E35\u4E35\u4E35\u4E35\u4E35\u4E35</P>", FakeDom::Serialize(p));
  EXPECT_EQ(L"<P>\u96FB\u8A71\u4E35<ZEMBRAEXTENSION id=\"0401234567\">0401234567</ZEMBRAEXTENSION>\u4E35</P>",
            FakeDom::Serialize(q));
}

TEST_F(BandTest, TenThousandNumbersInOneTextAreAllWrapped) {
  std::wstring text;
  // Each piece is 22 characters ("call ", "040 ", seven digits, " now, "), so the text is 220000
  // characters long.
  for (int i = 0; i < 10000; ++i) text += L"call 040 " + std::to_wstring(1000000 + i) + L" now, ";
  FakeDom::Node* p = Paragraph(L"p", text.c_str());
  SiteBand();
  LoadPage();
  EXPECT_EQ(10000u, FakeDom::CountElements(m_page, L"ZEMBRAEXTENSION"));
  // Index 9999 in document order is the last number, "040 1009999", even though it was wrapped
  // first.
  FakeDom::Node* last = FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION", 9999);
  ASSERT_TRUE(last);
  EXPECT_EQ(L"<ZEMBRAEXTENSION id=\"040 1009999\">040 1009999</ZEMBRAEXTENSION>", FakeDom::Serialize(last));
  std::wstring page = FakeDom::Serialize(p);
  // The paragraph begins with the first number already wrapped, so back-to-front splitting left
  // the nodes in reading order.
  EXPECT_EQ(0u, page.find(L"<P>call <ZEMBRAEXTENSION id=\"040 1000000\">040 1000000</ZEMBRAEXTENSION> now, call "));
}

// Script can nest elements deeper than the browser thread's stack would
// take a walk that recursed once per level.
TEST_F(BandTest, ANumberAtTheBottomOfAHundredThousandNestedElementsIsWrapped) {
  FakeDom::Node* bottom = m_body;
  // Each div is the previous one's only child, so a walk that recursed once per level would need
  // 100000 frames.
  for (int depth = 0; depth < 100000; ++depth) bottom = FakeDom::Append(bottom, FakeDom::Element(m_page, L"div"));
  FakeDom::Append(bottom, FakeDom::Text(m_page, L"Tel 040 765 4321"));
  // Only the chain's top div has a next sibling, this paragraph, so the walk's resume list holds
  // one entry however deep the chain goes.
  Paragraph(L"p", L"Fax 09 876 5432");
  SiteBand();
  LoadPage();
  // The deep number comes first in document order, so index 1 is the fax number.
  ASSERT_EQ(2u, FakeDom::CountElements(m_page, L"ZEMBRAEXTENSION"));
  EXPECT_EQ(L"<DIV>Tel <ZEMBRAEXTENSION id=\"040 765 4321\">040 765 4321</ZEMBRAEXTENSION></DIV>",
            FakeDom::Serialize(bottom));
  EXPECT_EQ(L"<ZEMBRAEXTENSION id=\"09 876 5432\">09 876 5432</ZEMBRAEXTENSION>",
            FakeDom::Serialize(FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION", 1)));
}

TEST_F(BandTest, NothingIsWrappedWhenTheOptionIsOffOrBeforeTheFirstDocument) {
  FakeDom::Node* p = Paragraph(L"p", L"Tel 0401234567");
  SiteBand();
  // Only the download event, with no document completed yet; the existing note says no device
  // request has been made.
  FakeBrowser::Fire(m_browser, DISPID_DOWNLOADCOMPLETE);  // no device request yet
  EXPECT_EQ(L"<P>Tel 0401234567</P>", FakeDom::Serialize(p));
  EXPECT_FALSE(FakeDom::HasClickHandler(m_page));
  WriteOption(0);
  // The option is now 0 and Load is called; after it even a full page load wraps nothing and adds
  // no handler.
  m_bho->Load(nullptr);
  LoadPage();
  EXPECT_EQ(L"<P>Tel 0401234567</P>", FakeDom::Serialize(p));
  EXPECT_FALSE(FakeDom::HasClickHandler(m_page));
}

// --- Clicks on a wrapped number.

class ClickTest : public BandTest {
protected:
  void SetUp() override {
    BandTest::SetUp();
    // Shown as "(09) 123.4567"; the digits acted on are "091234567".
    Paragraph(L"p", L"Office (09) 123.4567 and more");
    SiteBand();
    CComPtr<CFakeDevice> phone;
    phone.Attach(new CFakeDevice(L"SER-3", DeviceConnected));
    // Sent after siting, when the callback exists, so "Call" has the serial "SER-3".
    m_service->m_callback->DeviceStateChanged(CComBSTR(L"client-7"), phone);
    LoadPage();
    m_number = FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION");
    ASSERT_TRUE(m_number);
  }
  // Asserts a single navigation to the named frame with flags 0 and returns its address, or empty
  // when the count is wrong.
  std::wstring OnlyNavigation() {
    const auto& navigations = FakeBrowser::Navigations(m_browser);
    EXPECT_EQ(1u, navigations.size());
    if (navigations.size() != 1) return std::wstring();
    EXPECT_EQ(L"Orvex Dialix", navigations[0].frame);
    EXPECT_EQ(0, navigations[0].flags);
    return navigations[0].url;
  }
  FakeDom::Node* m_number = nullptr;
};

TEST_F(ClickTest, SendTextMessageOpensTheLocalPageWithTheDigits) {
  g_seam.choice = ID_NUMBER_SEND_SMS;
  EXPECT_EQ(S_OK, FakeDom::Click(m_page, m_number));
  // Number line, separator (empty text), then the three choices.
  EXPECT_EQ((std::vector<std::wstring>{L"091234567", L"", L"Send text message", L"Call", L"Add to contacts"}),
            MenuTexts(g_seam.menu));
  std::wstring url = OnlyNavigation();
  EXPECT_EQ(0u, url.find(L"file:///C:")) << url;
  // The space in the folder is escaped as %20.
  EXPECT_NE(std::wstring::npos, url.find(L"Program%20Files")) << url;
  const std::wstring tail = L"orvex-dialix.html?action=sendsms&number=091234567";
  ASSERT_GE(url.size(), tail.size());
  // The query carries the digits, not the text as shown with brackets and a dot.
  EXPECT_EQ(tail, url.substr(url.size() - tail.size())) << url;
}

TEST_F(ClickTest, AddToContactsOpensTheLocalPageWithTheDigits) {
  g_seam.choice = ID_NUMBER_ADD_CONTACT;
  FakeDom::Click(m_page, m_number);
  std::wstring url = OnlyNavigation();
  const std::wstring tail = L"?action=addcontact&number=091234567";
  ASSERT_GE(url.size(), tail.size());
  EXPECT_EQ(tail, url.substr(url.size() - tail.size())) << url;
}

// The client comes from ConnectCompleted and the serial from DeviceStateChanged in SetUp.
TEST_F(ClickTest, CallAsksTheServiceToDialWithTheRememberedPhone) {
  g_seam.choice = ID_NUMBER_CALL;
  FakeDom::Click(m_page, m_number);
  ASSERT_EQ(1u, m_service->m_calls.size());
  EXPECT_EQ(L"client-7", m_service->m_clients.back());
  EXPECT_EQ(L"SER-3", BstrText(m_service->m_calls[0]->m_serial));
  EXPECT_EQ(L"091234567", BstrText(m_service->m_calls[0]->m_number));
  ASSERT_FALSE(m_service->m_begun.empty());
  // The operation begun is the very call object created, after its serial and number were set.
  EXPECT_TRUE(m_service->m_begun.back().IsEqualObject(static_cast<IOperation*>(m_service->m_calls[0])));
  EXPECT_TRUE(FakeBrowser::Navigations(m_browser).empty());
}

TEST_F(ClickTest, ElsewhereAPlantedElementOrNoChoiceDoNothing) {
  g_seam.choice = ID_NUMBER_CALL;
  // A paragraph is not a wrap element, so no menu opens.
  FakeDom::Click(m_page, FakeDom::FindElement(m_page, L"P"));
  FakeDom::Node* planted = FakeDom::Append(m_body, FakeDom::Element(m_page, L"ZEMBRAEXTENSION"));
  // Empty text and empty id make no number, so again no menu.
  FakeDom::Click(m_page, planted);  // no id at all
  EXPECT_EQ(0, g_seam.menus);
  // With choice 0 the menu shows and closes with nothing picked: no call, no page.
  g_seam.choice = 0;
  FakeDom::Click(m_page, m_number);
  EXPECT_EQ(1, g_seam.menus);
  EXPECT_TRUE(m_service->m_calls.empty());
  EXPECT_TRUE(FakeBrowser::Navigations(m_browser).empty());
}

// The menu's loop runs the thread's messages: the browser may take the
// object off its site and release it before the choice comes back.
TEST_F(ClickTest, AWindowTornDownWhileTheMenuIsOpenLeavesTheObjectAliveUntilTheClickEnds) {
  g_seam.choice = ID_NUMBER_ADD_CONTACT;
  g_seam.duringMenu = [this] {
    // Unsited and released while the menu is open; the click's own reference keeps the object
    // alive.
    m_bho->SetSite(nullptr);
    m_bho->Release();
    m_bho = nullptr;
    // No Disconnect yet, since the last reference is still the one the click holds.
    EXPECT_TRUE(m_service->m_disconnected.empty());
  };
  EXPECT_EQ(S_OK, FakeDom::Click(m_page, m_number));
  EXPECT_EQ(1, g_seam.menus);
  // The disconnect comes once the click returns and drops that last reference.
  EXPECT_EQ((std::vector<std::wstring>{L"client-7"}), m_service->m_disconnected);
  EXPECT_TRUE(FakeBrowser::Navigations(m_browser).empty());  // no browser left to open the page in
}

// The page's script may plant an element of the wrap's name, or change the
// id, text or children of a wrapped number after the walk: only the number
// shown on the element reaches the service or the local page.
TEST_F(ClickTest, OnlyTheNumberShownOnTheElementIsActedOn) {
  Paragraph(L"p", L"Fax 040 765 4321");
  Paragraph(L"p", L"Mobile 050 111 2222");
  Paragraph(L"p", L"Home 09 876 5432");
  // A second walk wraps the three new numbers, indices 1 to 3 in document order.
  FakeBrowser::Fire(m_browser, DISPID_DOWNLOADCOMPLETE);
  FakeDom::Node* rewritten = FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION", 1);
  FakeDom::Node* stretched = FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION", 2);
  ASSERT_TRUE(rewritten && stretched);
  // The id no longer equals the text.
  FakeDom::SetId(rewritten, L"+1 900 555 0100");
  // A second text child: the element's own text now counts as empty.
  FakeDom::Append(stretched, FakeDom::Text(m_page, L" or +1 900 555 0100"));
  auto plant = [&](const wchar_t* text, const wchar_t* id) {
    // Planted by name, with a lower-case tag, as page script could.
    FakeDom::Node* made = FakeDom::Append(m_body, FakeDom::Element(m_page, L"zembraextension"));
    FakeDom::Append(made, FakeDom::Text(m_page, text));
    FakeDom::SetId(made, id);
    return made;
  };
  const std::wstring longDigits = L"+1900" + std::wstring(36, L'5');
  std::vector<FakeDom::Node*> tampered = {
      rewritten, stretched,
      plant(L"555-0100", L"+19005550100"),
      plant(L"09 555 0100", L"+1 900 555 0100"),
      plant(L"050 111 2222 / +1 900 555 0100", L"050 111 2222 / +1 900 555 0100"),
      plant(L"0401234567&action=x", L"0401234567&action=x"),
      plant(longDigits.c_str(), longDigits.c_str())};
  // Seven elements under each of three choices: 21 clicks, and none may open a menu.
  for (UINT choice : {ID_NUMBER_CALL, ID_NUMBER_SEND_SMS, ID_NUMBER_ADD_CONTACT}) {
    g_seam.choice = choice;
    for (FakeDom::Node* element : tampered) FakeDom::Click(m_page, element);
  }
  EXPECT_EQ(0, g_seam.menus);
  EXPECT_EQ(0u, m_service->Created(IID_ICreateCallOperation));
  EXPECT_TRUE(FakeBrowser::Navigations(m_browser).empty());

  g_seam.choice = ID_NUMBER_CALL;
  FakeDom::Click(m_page, m_number);
  // Index 3 is the "09 876 5432" wrap, dialled as "098765432".
  FakeDom::Click(m_page, FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION", 3));
  ASSERT_EQ(2u, m_service->m_calls.size());
  EXPECT_EQ(L"091234567", BstrText(m_service->m_calls[0]->m_number));
  EXPECT_EQ(L"098765432", BstrText(m_service->m_calls[1]->m_number));
}

// What the page draws may differ from the text behind it (reversed by its
// styles, hidden, covered by a planted element): the menu shows, where it
// cannot be chosen, the number its choices will use.
TEST_F(ClickTest, TheMenuShowsTheNumberItWillUseAboveItsChoices) {
  Paragraph(L"p", L"Home +358 40 765 9876");
  // A wrap with a leading plus, which the menu line must keep.
  FakeBrowser::Fire(m_browser, DISPID_DOWNLOADCOMPLETE);
  FakeDom::Node* second = FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION", 1);
  ASSERT_TRUE(second);
  g_seam.choice = ID_NUMBER_CALL;
  const std::vector<std::pair<FakeDom::Node*, std::wstring>> numbers = {{m_number, L"091234567"},
                                                                      {second, L"+358407659876"}};
  for (const auto& number : numbers) {
    FakeDom::Click(m_page, number.first);
    std::vector<std::wstring> texts = MenuTexts(g_seam.menu);
    ASSERT_EQ(5u, texts.size());
    EXPECT_EQ(number.second, texts[0]);
    // The number line is grayed, so it cannot be picked.
    EXPECT_TRUE(g_seam.menu[0].state & MF_GRAYED) << "the number line is not a choice";
    EXPECT_TRUE(g_seam.menu[1].state & MF_SEPARATOR);
    EXPECT_EQ((std::vector<std::wstring>{L"Send text message", L"Call", L"Add to contacts"}),
              std::vector<std::wstring>(texts.begin() + 2, texts.end()));
    // What is dialled equals the line shown.
    EXPECT_EQ(number.second, BstrText(m_service->m_calls.back()->m_number));
  }
  EXPECT_EQ(2u, m_service->m_calls.size());
}

// Page script may call the document's handler itself, with no event or
// from inside another one, while the pointer rests on a number.
TEST_F(ClickTest, OnlyAClickEventOpensTheMenu) {
  g_seam.choice = ID_NUMBER_CALL;
  // No event at all: get_event gives nothing and the handler returns before any menu.
  EXPECT_EQ(S_OK, FakeDom::CallClickHandler(m_page, m_number, nullptr));
  EXPECT_EQ(S_OK, FakeDom::CallClickHandler(m_page, m_number, L"mouseover"));
  // The type check is exact, so "CLICK" in capitals is refused too.
  EXPECT_EQ(S_OK, FakeDom::CallClickHandler(m_page, m_number, L"CLICK"));
  EXPECT_EQ(0, g_seam.menus);
  EXPECT_TRUE(m_service->m_calls.empty());
  FakeDom::Click(m_page, m_number);
  EXPECT_EQ(1, g_seam.menus);
  EXPECT_EQ(1u, m_service->m_calls.size());
}

// The menu's loop runs the page's script: what it rewrites meanwhile is not
// what the user was shown.
TEST_F(ClickTest, AnIdOrTextRewrittenWhileTheMenuIsOpenDoesNotChangeWhatIsDialled) {
  Paragraph(L"p", L"Home 040 765 4321");
  FakeBrowser::Fire(m_browser, DISPID_DOWNLOADCOMPLETE);
  FakeDom::Node* second = FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION", 1);
  ASSERT_TRUE(second);
  const std::vector<std::tuple<UINT, FakeDom::Node*, std::wstring>> clicks = {
      {ID_NUMBER_CALL, m_number, L"091234567"}, {ID_NUMBER_SEND_SMS, second, L"0407654321"}};
  for (const auto& click : clicks) {
    FakeDom::Node* element = std::get<1>(click);
    g_seam.choice = std::get<0>(click);
    // Runs inside the seam after the lines were read: changes the id and adds a second text child
    // while the menu is open.
    g_seam.duringMenu = [this, element] {
      FakeDom::SetId(element, L"+1 900 555 0100");
      FakeDom::Append(element, FakeDom::Text(m_page, L"+1 900 555 0100"));
    };
    FakeDom::Click(m_page, element);
    ASSERT_FALSE(g_seam.menu.empty());
    // The menu line shows the number taken before the menu opened.
    EXPECT_EQ(std::get<2>(click), g_seam.menu[0].text);
  }
  ASSERT_EQ(1u, m_service->m_calls.size());
  EXPECT_EQ(L"091234567", BstrText(m_service->m_calls[0]->m_number));
  std::wstring url = OnlyNavigation();
  EXPECT_NE(std::wstring::npos, url.find(L"number=0407654321")) << url;
  // Nothing from the rewrite reaches the page address.
  EXPECT_EQ(std::wstring::npos, url.find(L"900")) << url;
}

// A wrap planted by the page, or one whose number the page rewrote, with
// digits that are not ASCII: superscripts, which the user's locale may call
// digits (Wine's does not), full-width or Arabic-Indic digits, which the
// narrowing keeps from the pattern. Whichever of them the pattern lets
// through meets the dial check, tested on its own below.
TEST_F(ClickTest, DigitsOtherThanAsciiAreNeverActedOn) {
  g_seam.choice = ID_NUMBER_CALL;
  // Superscript, full-width and Arabic-Indic digits, each in a wrap whose id equals its text.
  for (const wchar_t* text : {L"040 765 43\u00B2\u00B9", L"\u00B2\u00B3\u00B9 765 4321", L"040 \uFF17\uFF16\uFF15 4321",
                              L"040 765 \u0664\u0663\u0662\u0661"}) {
    FakeDom::Node* made = FakeDom::Append(m_body, FakeDom::Element(m_page, L"ZEMBRAEXTENSION"));
    FakeDom::Append(made, FakeDom::Text(m_page, text));
    FakeDom::SetId(made, text);
    FakeDom::Click(m_page, made);
  }
  EXPECT_EQ(0, g_seam.menus);
  EXPECT_TRUE(m_service->m_calls.empty());
  // Checked directly, whatever the pattern makes of the superscript.
  EXPECT_EQ(L"", DiallableNumber(L"+358 40 76\u00B2 9876", L"+358 40 76\u00B2 9876"));
}

// The check itself, given each kind of digit as it would see it had the
// pattern let it through.
TEST(ShownNumber, OnlyAsciiDigitsAfterAtMostALeadingPlusAreDialled) {
  EXPECT_TRUE(IsDialString(L"0407654321"));
  EXPECT_TRUE(IsDialString(L"+358407659876"));
  // Besides other digits: a plus alone, empty, two pluses, an inner plus, a space, a dash, and
  // full-width digits after a plus.
  for (const wchar_t* digits : {L"04076543\u00B2\u00B9", L"\u00B2\u00B3\u00B97654321", L"040\uFF17\uFF16\uFF154321",
                                L"\uFF10\uFF14\uFF10", L"040765\u0664\u0663\u0662\u0661", L"\u0660\u0664\u0660",
                                L"+", L"", L"++358", L"358+40", L"040 765", L"040-765", L"+\uFF13\uFF15\uFF18"})
    EXPECT_FALSE(IsDialString(digits)) << digits;
}

// The longest text the pattern matches still counts; anything longer, or a
// text that holds more than the one number, never does.
TEST(ShownNumber, OnlyOneWholeNumberOfAtMostTheLongestMatchCounts) {
  // Spaces are dropped and the leading plus kept.
  EXPECT_EQ(L"+358407659876", DiallableNumber(L"+358 40 765 9876", L"+358 40 765 9876"));
  // Thirty-three characters giving 26: a plus and 25 digits.
  const std::wstring longest = L"(+ 1234)-123-123456-123456-123456";
  EXPECT_EQ(L"+1234123123456123456123456", DiallableNumber(longest, longest));
  // One more digit and the whole text no longer matches.
  EXPECT_EQ(L"", DiallableNumber(longest + L"7", longest + L"7"));
  EXPECT_EQ(L"", DiallableNumber(L"Tel 040 765 4321", L"Tel 040 765 4321"));
  // The id lacks the spaces of the text, so it is not the same text.
  EXPECT_EQ(L"", DiallableNumber(L"040 765 4321", L"0407654321"));
  EXPECT_EQ(L"", DiallableNumber(L"", L""));
}

// The folder read from the registry is at most 259 characters, but the
// escaped address may still outgrow the 1024-character first try.
TEST(PageAddress, AnAddressLongerThanTheFirstBufferIsNeverCut) {
  // Each of the 400 spaces becomes "%20", so the spaces alone make 1200 characters.
  std::wstring page = L"C:\\" + std::wstring(400, L' ') + L"\\orvex-dialix.html";
  std::wstring address;
  ASSERT_EQ(S_OK, BuildPageAddress(page, L"addcontact", L"number", L"091234567", &address));
  EXPECT_GT(address.size(), 1024u);
  EXPECT_EQ(0u, address.find(L"file:///C:"));
  EXPECT_NE(std::wstring::npos, address.find(L"%20%20%20"));
  const std::wstring tail = L"orvex-dialix.html?action=addcontact&number=091234567";
  ASSERT_GE(address.size(), tail.size());
  EXPECT_EQ(tail, address.substr(address.size() - tail.size())) << address;
}

// --- The helper object.

TEST_F(BandTest, BandIsForcedVisibleOnlyWhileTheBrowserHasNoChoiceStored) {
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kBandsKey, kBhoClsid);
  // With no stored choice, siting forces the bar visible and records the class id.
  SiteBand();
  ASSERT_EQ(1u, FakeBrowser::BarsShown(m_browser).size());
  EXPECT_EQ(kBhoClsid, FakeBrowser::BarsShown(m_browser)[0]);
  // Sited again, the same object shows the bar again.
  m_bho->SetSite(FakeBrowser::Site(m_browser));
  EXPECT_EQ(2u, FakeBrowser::BarsShown(m_browser).size());  // the answer is kept per object

  // Any stored value, 0 here, counts as a choice made.
  CRegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kBandsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             key.Put(), nullptr));
  DWORD anything = 0;
  ::RegSetValueExW(key.Get(), kBhoClsid, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&anything), sizeof(anything));
  COrvexDialixBHO* second = MakeBand();
  ASSERT_TRUE(second);
  EXPECT_EQ(S_OK, second->SetSite(FakeBrowser::Site(m_browser)));
  // A new object sited with a choice stored shows nothing more: still two.
  EXPECT_EQ(2u, FakeBrowser::BarsShown(m_browser).size());
  second->SetSite(nullptr);
  second->Release();
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kBandsKey, kBhoClsid);
}

TEST_F(BandTest, LeavingTheSiteEndsTheEventConnectionAndLaterEventsDoNothing) {
  SiteBand();
  // Siting connects once to the browser's events.
  EXPECT_EQ(1u, FakeBrowser::Connections(m_browser));
  HWND toolbar = m_bho->ToolbarWindow();
  EXPECT_TRUE(::IsWindow(toolbar));
  EXPECT_EQ(S_OK, m_bho->SetSite(nullptr));
  EXPECT_EQ(0u, FakeBrowser::Connections(m_browser));
  // Unsiting also destroys the band's window.
  EXPECT_FALSE(::IsWindow(toolbar));
  // An event the browser still sends reaches no released browser.
  VARIANT args[2];
  ::VariantInit(&args[0]);
  ::VariantInit(&args[1]);
  // Arguments run last to first, so args[1] is the first parameter, the browser; the address in
  // args[0] stays empty.
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = FakeBrowser::BrowserDispatch(m_browser);
  DISPPARAMS params = {args, nullptr, 2, 0};
  EXPECT_EQ(S_OK, m_bho->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                nullptr));
  EXPECT_EQ(S_OK, m_bho->Invoke(DISPID_DOWNLOADCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                nullptr));
  // Neither event, arriving after unsiting, starts a device request.
  EXPECT_EQ(0u, m_service->Created(IID_IGetDevicesOperation));
  // Null parameters are refused with E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, m_bho->Invoke(DISPID_DOWNLOADCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr,
                                        nullptr, nullptr));

  // Sited twice: one connection, on the newer browser.
  FakeBrowser::Browser* other = FakeBrowser::NewBrowser(m_window);
  EXPECT_EQ(S_OK, m_bho->SetSite(FakeBrowser::Site(m_browser)));
  // Siting on a second browser moves the one connection there.
  EXPECT_EQ(S_OK, m_bho->SetSite(FakeBrowser::Site(other)));
  EXPECT_EQ(0u, FakeBrowser::Connections(m_browser));
  EXPECT_EQ(1u, FakeBrowser::Connections(other));
  m_bho->SetSite(nullptr);
  EXPECT_EQ(0u, FakeBrowser::Connections(other));
  FakeBrowser::Release(other);
}

TEST_F(BandTest, QuitEndsTheConnectionAndReleaseDisconnectsFromTheService) {
  SiteBand();
  // Quit alone drops the event connection.
  FakeBrowser::Fire(m_browser, DISPID_ONQUIT);
  EXPECT_EQ(0u, FakeBrowser::Connections(m_browser));
  m_bho->SetSite(nullptr);
  m_bho->Release();
  m_bho = nullptr;
  // The final release disconnects the named client exactly once.
  EXPECT_EQ((std::vector<std::wstring>{L"client-7"}), m_service->m_disconnected);
}

TEST_F(BandTest, AHelperReleasedBeforeItsClientWasNamedEndsTheClientWhenTheNameComes) {
  m_bho = MakeBand();
  ASSERT_TRUE(m_bho);
  ASSERT_EQ(S_OK, m_bho->SetSite(FakeBrowser::Site(m_browser)));
  // Kept past the object's release, as the service would keep it.
  CComPtr<IZembraCallback> callback = m_service->m_callback;  // as the service keeps it
  m_bho->SetSite(nullptr);
  m_bho->Release();
  m_bho = nullptr;
  // No name yet, so there is nothing to disconnect.
  EXPECT_TRUE(m_service->m_disconnected.empty());  // no client to name yet
  // The service's calls come in while the Disconnect crosses to it; a name
  // that comes again then finds the client already ended.
  m_service->m_duringDisconnect.Set([&](const std::wstring& client) {
    // A name arriving again while the Disconnect is out.
    callback->ConnectCompleted(CComBSTR(client.c_str()));
    return S_OK;
  });
  // The late name finds the object gone: the callback ends the client, and the repeated name does
  // not end it again or ask for devices.
  callback->ConnectCompleted(CComBSTR(L"client-late"));
  EXPECT_EQ((std::vector<std::wstring>{L"client-late"}), m_service->m_disconnected);
  EXPECT_EQ(0u, m_service->Created(IID_IGetDevicesOperation));
}

TEST_F(BandTest, AUserWithoutTheOptionKeyStillGetsABandAndHighlighting) {
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kOptionKey);
  FakeDom::Node* p = Paragraph(L"p", L"Tel 0401234567");
  SiteBand();
  EXPECT_TRUE(::IsWindow(m_bho->ToolbarWindow()));
  EXPECT_EQ(1u, FakeBrowser::Connections(m_browser));
  // A missing key reads as highlighting on.
  EXPECT_EQ(1u, m_bho->HighlightNumbers());
  LoadPage();
  EXPECT_EQ(L"<P>Tel <ZEMBRAEXTENSION id=\"0401234567\">0401234567</ZEMBRAEXTENSION></P>", FakeDom::Serialize(p));
  // Recreates the key this test deleted.
  WriteOption(1);
}

TEST_F(BandTest, TogglingTwiceWritesZeroThenOneAndTheCheckMarkFollows) {
  SiteBand();
  HWND toolbar = m_bho->ToolbarWindow();
  HWND host = ::GetParent(toolbar);
  ASSERT_TRUE(host);
  NMTOOLBARW drop = {};
  drop.hdr.hwndFrom = toolbar;
  drop.hdr.idFrom = IDR_TOOLBAR;
  drop.hdr.code = TBN_DROPDOWN;
  // The drop-down of the page button, as the toolbar sends it.
  drop.iItem = ID_OPEN_DIALIX_PAGE;
  g_seam.choice = ID_HIGHLIGHT_NUMBERS;  // picked from the drop-down menu
  // Preset to 7, so a read that left it unchanged would show.
  DWORD stored = 7;
  EXPECT_EQ(TBDDRET_DEFAULT, ::SendMessageW(host, WM_NOTIFY, IDR_TOOLBAR, reinterpret_cast<LPARAM>(&drop)));
  // The check mark shows the old state, on, and picking the item stores 0.
  EXPECT_TRUE(g_seam.highlightChecked);
  ASSERT_EQ(ERROR_SUCCESS, ReadOption(&stored));
  EXPECT_EQ(0u, stored);
  ::SendMessageW(host, WM_NOTIFY, IDR_TOOLBAR, reinterpret_cast<LPARAM>(&drop));
  // The second toggle shows unchecked and stores 1.
  EXPECT_FALSE(g_seam.highlightChecked);
  ASSERT_EQ(ERROR_SUCCESS, ReadOption(&stored));
  EXPECT_EQ(1u, stored);
  // With no choice the third menu only shows the check, now on again.
  g_seam.choice = 0;
  ::SendMessageW(host, WM_NOTIFY, IDR_TOOLBAR, reinterpret_cast<LPARAM>(&drop));
  EXPECT_TRUE(g_seam.highlightChecked);
  EXPECT_EQ(3, g_seam.menus);
  // The drop-down holds only the highlight item.
  EXPECT_EQ((std::vector<std::wstring>{L"&Highlight phone numbers"}), MenuTexts(g_seam.menu));
}

TEST_F(BandTest, TheButtonOpensThePlainPage) {
  SiteBand();
  ::SendMessageW(::GetParent(m_bho->ToolbarWindow()), WM_COMMAND, ID_OPEN_DIALIX_PAGE, 0);
  ASSERT_EQ(1u, FakeBrowser::Navigations(m_browser).size());
  const std::wstring& url = FakeBrowser::Navigations(m_browser)[0].url;
  const std::wstring tail = L"/Firefox_ext/chrome/content/html/orvex-dialix.html";
  std::wstring plain = url;
  // Backslashes are turned to slashes so the tail compares however the path was written.
  for (wchar_t& c : plain)
    if (c == L'\\') c = L'/';
  ASSERT_GE(plain.size(), tail.size());
  EXPECT_EQ(tail, plain.substr(plain.size() - tail.size())) << url;
  // The plain page carries no query.
  EXPECT_EQ(std::wstring::npos, url.find(L'?'));
}

TEST_F(BandTest, OneDeviceRequestStartsAndARefusedOneIsTriedAtTheNextDocument) {
  SiteBand();
  // Only the next BeginOperation fails.
  m_service->m_refuseBegin = 1;
  FakeBrowser::FireDocumentComplete(m_browser);
  FakeBrowser::FireDocumentComplete(m_browser);
  FakeBrowser::FireDocumentComplete(m_browser);
  // The first request is refused, the second starts, and the third document makes none since one
  // has started: two created and two begun.
  EXPECT_EQ(2u, m_service->Created(IID_IGetDevicesOperation));
  EXPECT_EQ(2u, m_service->m_begun.size());
  EXPECT_EQ((std::vector<std::wstring>{L"client-7", L"client-7"}), m_service->m_clients);
}

// On a cold start the browser may complete its first document before the
// service has named the client: the request waits for the name, and "Call"
// then dials with the phone it found.
TEST_F(BandTest, ADocumentBeforeTheConnectionGetsItsDeviceRequestOnceConnected) {
  Paragraph(L"p", L"Tel 040 765 4321");
  m_bho = MakeBand();
  ASSERT_TRUE(m_bho);
  ASSERT_EQ(S_OK, m_bho->SetSite(FakeBrowser::Site(m_browser)));
  // Before the client is named, the document's request waits.
  FakeBrowser::FireDocumentComplete(m_browser);
  EXPECT_TRUE(m_service->m_begun.empty());
  // Naming the client starts the waiting request.
  m_service->m_callback->ConnectCompleted(CComBSTR(L"client-7"));
  ASSERT_EQ(1u, m_service->Created(IID_IGetDevicesOperation));
  ASSERT_EQ(1u, m_service->m_begun.size());
  EXPECT_EQ(L"client-7", m_service->m_clients[0]);

  CComPtr<CFakeDeviceList> list;
  list.Attach(new CFakeDeviceList);
  list->Add(L"SER-9", DeviceConnected);
  CComPtr<CFakeOperation> answered;
  answered.Attach(new CFakeOperation(IID_IGetDevicesOperation));
  answered->m_data = static_cast<IDeviceList*>(list.p);
  // The completed list names SER-9 as connected, so it becomes the serial.
  m_service->m_callback->OperationCompleted(CComBSTR(L"client-7"), CComBSTR(L"op-1"), answered);
  // The device request exists, so the download event alone now wraps numbers.
  FakeBrowser::Fire(m_browser, DISPID_DOWNLOADCOMPLETE);
  g_seam.choice = ID_NUMBER_CALL;
  FakeDom::Click(m_page, FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION"));
  ASSERT_EQ(1u, m_service->m_calls.size());
  EXPECT_EQ(L"SER-9", BstrText(m_service->m_calls[0]->m_serial));
  EXPECT_EQ(L"0407654321", BstrText(m_service->m_calls[0]->m_number));
}

// The service's calls run the thread's messages, and with them the browser's
// release of the object: the request ends on a live object, which goes only
// when it is done.
TEST_F(BandTest, AHelperReleasedWhileItAsksForDevicesLivesUntilTheRequestEnds) {
  // Once with the release inside CreateOperation, once inside BeginOperation.
  for (bool inBegin : {false, true}) {
    SCOPED_TRACE(inBegin ? "released inside BeginOperation" : "released inside CreateOperation");
    m_service->m_disconnected.clear();
    m_service->m_begun.clear();
    m_bho = MakeBand();
    ASSERT_TRUE(m_bho);
    ASSERT_EQ(S_OK, m_bho->SetSite(FakeBrowser::Site(m_browser)));
    FakeBrowser::FireDocumentComplete(m_browser);  // the request waits for the client's name
    CComPtr<IZembraCallback> callback = m_service->m_callback;
    // Starts true, so a hook that never ran shows as a failure.
    bool goneInside = true;
    (inBegin ? m_service->m_duringBegin : m_service->m_duringCreate).Set([&](const std::wstring&) -> HRESULT {
      m_bho->SetSite(nullptr);
      m_bho->Release();
      m_bho = nullptr;
      // Its final release disconnects: already done means it is freed, and
      // the request must not go on into its memory.
      goneInside = !m_service->m_disconnected.empty();
      return goneInside ? E_FAIL : S_OK;
    });
    EXPECT_EQ(S_OK, callback->ConnectCompleted(CComBSTR(L"client-7")));
    EXPECT_FALSE(goneInside);
    // One Begin in either case: after a release inside Create the request still goes on to Begin.
    EXPECT_EQ(1u, m_service->m_begun.size());
    // The disconnect comes once, after the request ended.
    EXPECT_EQ((std::vector<std::wstring>{L"client-7"}), m_service->m_disconnected);
  }
}

TEST_F(BandTest, BandInfoComesFromTheButton) {
  SiteBand();
  DESKBANDINFO info = {};
  info.dwMask = DBIM_MINSIZE | DBIM_ACTUAL | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_TITLE | DBIM_BKCOLOR;
  // Preset so the test can see the mode flags left alone.
  info.dwModeFlags = 0x55;
  EXPECT_EQ(S_OK, m_bho->GetBandInfo(3, 0, &info));
  RECT button = {};
  ::SendMessageW(m_bho->ToolbarWindow(), TB_GETRECT, ID_OPEN_DIALIX_PAGE, reinterpret_cast<LPARAM>(&button));
  EXPECT_GT(button.right - button.left, 0);
  // Minimum width and actual height are the button's.
  EXPECT_EQ(button.right - button.left, info.ptMinSize.x);
  EXPECT_EQ(button.bottom - button.top, info.ptActual.y);
  // -1 sets no limit on height; steps of 1 pixel.
  EXPECT_EQ(-1, info.ptMaxSize.y);
  EXPECT_EQ(1, info.ptIntegral.y);
  // The background flag is cleared from the mask, so the site keeps its own colour.
  EXPECT_EQ(0u, info.dwMask & DBIM_BKCOLOR);
  EXPECT_EQ(0x55u, info.dwModeFlags);
  wchar_t text[32] = L"";
  ::GetWindowTextW(m_bho->ToolbarWindow(), text, 32);
  EXPECT_STREQ(L"Orvex Dialix", text);
}

// --- Pictures: the band in its window, its drop-down menu, the number menu
// and the warning box, each taken from a timer inside the modal loop.

struct Capture {
  std::wstring path;
  int ticks = 0;
  bool saved = false;
  std::vector<std::wstring> items;  // of the menu on the screen, as drawn
};
Capture g_capture;

void CALLBACK CaptureMenu(HWND, UINT, UINT_PTR id, DWORD) {
  // Waits for a menu on screen, or gives up after 50 ticks (5 seconds at 100 ms).
  if (!ShownMenu() && ++g_capture.ticks < 50) return;
  ::KillTimer(nullptr, id);
  g_capture.saved = WindowProbe::SaveScreen(g_capture.path);
  // EndMenu then closes the menu with nothing chosen.
  g_capture.items = MenuTexts(ReadMenuLines(ShownMenu()));
  ::EndMenu();
}

void CALLBACK CaptureWarning(HWND, UINT, UINT_PTR id, DWORD) {
  std::vector<HWND> boxes = WindowProbe::DialogsTitled(L"Warning");
  // Same wait for a box titled "Warning"; after 50 ticks it stops without a picture.
  if (boxes.empty() && ++g_capture.ticks < 50) return;
  ::KillTimer(nullptr, id);
  if (boxes.empty()) return;
  g_capture.saved = WindowProbe::SaveScreen(g_capture.path);
  WindowProbe::DismissBox(boxes[0]);
}

TEST_F(BandTest, PicturesOfTheBandItsMenusAndTheWarning) {
  std::wstring folder = WindowProbe::ScreenshotFolder();
  // Runs only where a screenshot folder is available.
  if (folder.empty()) GTEST_SKIP() << "pictures are taken inside the virtual desktop";
  // The platform's own menus and boxes, so the pictures show what users see.
  PluginUiSeam() = m_savedUi;  // the platform's own menus and boxes
  Paragraph(L"p", L"Call 040 123 4567 today");
  SiteBand();
  LoadPage();

  // The band site's part: the band's window goes into the browser's frame.
  HWND toolbar = m_bho->ToolbarWindow();
  DESKBANDINFO info = {};
  // Sizes the band's window from its band info, as a band site would, then puts it in the frame.
  info.dwMask = DBIM_MINSIZE | DBIM_ACTUAL;
  m_bho->GetBandInfo(1, 0, &info);
  ::SetParent(toolbar, m_window);
  ::SetWindowPos(toolbar, nullptr, 8, 8, info.ptActual.x + 8, info.ptActual.y, SWP_NOZORDER);
  EXPECT_EQ(S_OK, m_bho->ShowDW(TRUE));
  EXPECT_TRUE(::IsWindowVisible(toolbar));
  ::SetForegroundWindow(m_window);
  ::UpdateWindow(m_window);
  Pump();
  EXPECT_TRUE(WindowProbe::SaveScreen(folder + L"\\ie-band.png"));

  NMTOOLBARW drop = {};
  drop.hdr.hwndFrom = toolbar;
  drop.hdr.idFrom = IDR_TOOLBAR;
  drop.hdr.code = TBN_DROPDOWN;
  drop.iItem = ID_OPEN_DIALIX_PAGE;
  g_capture = Capture{folder + L"\\ie-band-menu.png"};
  ::SetTimer(nullptr, 0, 100, &CaptureMenu);
  HWND host = nullptr;
  for (HWND child = ::FindWindowExW(m_window, nullptr, nullptr, nullptr); child;
       child = ::FindWindowExW(m_window, child, nullptr, nullptr))
    if (WindowProbe::Text(child) == L"ZORQTB_Host") host = child;
  ASSERT_TRUE(host);
  ::SendMessageW(host, WM_NOTIFY, IDR_TOOLBAR, reinterpret_cast<LPARAM>(&drop));
  EXPECT_TRUE(g_capture.saved);
  DWORD stored = 7;
  EXPECT_EQ(ERROR_SUCCESS, ReadOption(&stored));
  EXPECT_EQ(1u, stored);  // the menu was closed without a choice

  RECT frame = {};
  ::GetWindowRect(m_window, &frame);
  ::SetCursorPos(frame.left + 200, frame.top + 120);
  g_capture = Capture{folder + L"\\ie-number-menu.png"};
  ::SetTimer(nullptr, 0, 100, &CaptureMenu);
  FakeDom::Click(m_page, FakeDom::FindElement(m_page, L"ZEMBRAEXTENSION"));
  EXPECT_TRUE(g_capture.saved);
  EXPECT_EQ((std::vector<std::wstring>{L"0401234567", L"", L"Send text message", L"Call", L"Add to contacts"}),
            g_capture.items);
  // EndMenu picked nothing, so no page opens.
  EXPECT_TRUE(FakeBrowser::Navigations(m_browser).empty());

  g_capture = Capture{folder + L"\\ie-warning.png"};
  ::SetTimer(nullptr, 0, 100, &CaptureWarning);
  CComPtr<ICreateErrorInfo> made;
  ASSERT_EQ(S_OK, ::CreateErrorInfo(&made));
  made->SetDescription(const_cast<LPOLESTR>(L"The phone is not connected"));
  CComPtr<IErrorInfo> error;
  made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error));
  // A failed call operation with a description shows the warning box.
  m_service->m_callback->OperationFailed(CComBSTR(L"client-7"), CComBSTR(L"call-1"), E_FAIL, error);
  EXPECT_TRUE(g_capture.saved);
}

// --- The service callback.

TEST(CallBack, TheFirstConnectedDeviceOfAListGivesTheSerial) {
  CCallBack* callback = new CCallBack;
  CComPtr<CFakeDeviceList> list;
  list.Attach(new CFakeDeviceList);
  // Neither disconnected nor connecting counts, so the serial stays empty.
  list->Add(L"A", DeviceDisconnected);
  list->Add(L"B", DeviceConnecting);
  CComPtr<CFakeOperation> operation;
  operation.Attach(new CFakeOperation(IID_IGetDevicesOperation));
  operation->m_data = static_cast<IDeviceList*>(list.p);
  callback->OperationCompleted(nullptr, nullptr, operation);
  EXPECT_EQ(L"", callback->SerialNumber());  // nothing connected: unchanged
  list->Add(L"C", DeviceConnected);
  list->Add(L"D", DeviceConnected);
  callback->OperationCompleted(nullptr, nullptr, operation);
  // The first connected device wins: "C", not "D".
  EXPECT_EQ(L"C", callback->SerialNumber());
  // Drops C and D: with nothing connected the serial stays "C".
  list->m_items.resize(2);
  callback->OperationCompleted(nullptr, nullptr, operation);
  EXPECT_EQ(L"C", callback->SerialNumber());
  callback->Release();
}

TEST(CallBack, AFailedOperationShowsOneWarningWithOrWithoutAnErrorObject) {
  PluginUi saved = PluginUiSeam();
  PluginUiSeam() = PluginUi{&RecordingMenu, &RecordingBox};
  g_seam = SeamRecord();
  CCallBack* callback = new CCallBack;
  CComPtr<ICreateErrorInfo> made;
  ASSERT_EQ(S_OK, ::CreateErrorInfo(&made));
  made->SetDescription(const_cast<LPOLESTR>(L"The phone is not connected"));
  CComPtr<IErrorInfo> error;
  made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error));
  // The box shows the error object's description under "Warning".
  EXPECT_EQ(S_OK, callback->OperationFailed(nullptr, nullptr, E_FAIL, error));
  ASSERT_EQ(1u, g_seam.boxes.size());
  EXPECT_EQ(L"The phone is not connected", g_seam.boxes[0].first);
  EXPECT_EQ(L"Warning", g_seam.boxes[0].second);
  EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING), g_seam.boxType & MB_ICONMASK);
  // Without an error object the text is still not empty.
  EXPECT_EQ(S_OK, callback->OperationFailed(nullptr, nullptr, E_ACCESSDENIED, nullptr));
  ASSERT_EQ(2u, g_seam.boxes.size());
  EXPECT_FALSE(g_seam.boxes[1].first.empty());
  EXPECT_EQ(L"Warning", g_seam.boxes[1].second);
  callback->Release();
  PluginUiSeam() = saved;
}

}  // namespace
