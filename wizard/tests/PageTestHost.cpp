/*
 * Builds and tears down an in-process test environment for the wizard pages. The constructor runs
 * setup in a fixed order: registered media elements, the library, the language and skin modules,
 * fonts, the media utility, the wizard events, the search worker, then a visible frame with a Next
 * button. An early return anywhere skips the final `m_ready` assignment. The destructor releases
 * these pieces roughly in reverse. The free helpers run this thread's message queue, so page
 * notifications and posted commands reach the frame while tests wait or take screenshots.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include "PageTestHost.h"
#include "QorsalDialix.h"
#include "TrelkBinding.h"
#include "WindowProbe.h"
#include "ZCLWait.h"

namespace {

const wchar_t kFrameClass[] = L"PairwellPageTestFrame";
// File-scope counter shared by every host; `FrameProc` increments it whether Next is clicked or
// posted by a page, and each constructor zeroes it.
int g_nextCommands = 0;

LRESULT CALLBACK FrameProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && LOWORD(wParam) == IDC_NEXT) ++g_nextCommands;
  return DefWindowProcW(window, msg, wParam, lParam);
}

// Width 0 lets the font mapper pick a width to match the height, so only height and weight vary
// between the three fonts.
HFONT MakeFont(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
}

// Loaded as a data file only, so the language strings and skin resources can be read without
// running any code from the module.
HMODULE LoadBuiltModule(const wchar_t* name) {
  std::wstring path = PhoneSim::Testing::BinFolder() + L"\\Pairwell\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

}  // namespace

CPageTestHost::CPageTestHost(std::vector<BYTE> media, CDeviceSearchWorker::UtilityFactory search) {
  // Indexed by the medium bytes the test passes, so each medium value must be 0 to 3.
  const GUID ids[4] = {{0x45DE04A6, 0x22B9, 0x41A4, {0x98, 0x83, 0x78, 0x8B, 0x69, 0x2A, 0x1E, 0x1F}},
                       {0x23399C73, 0x7D90, 0x4EA6, {0xBA, 0x20, 0x54, 0x35, 0xE8, 0x50, 0xF7, 0x9E}},
                       {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
                       {0x9A34CBAD, 0x3DAB, 0x4439, {0x9D, 0x6E, 0xFE, 0x71, 0x7F, 0x04, 0xC2, 0x24}}};
  for (BYTE medium : media) m_manager.elements.push_back({ids[medium], medium, L"Medium", true});
  Trelk::RUVONBinding().SetReadOptions(false);
  // Failing to initialize or register ends setup here, before any module, font or window exists.
  if (RUVON_Initialize(30, 0) != 0 || !m_manager.Register()) return;
  m_language.Reset(LoadBuiltModule(L"Lang_ENG.OLR"));
  m_skin.Reset(LoadBuiltModule(L"Resource_Default.OGR"));
  CXeluLib::Init(GetModuleHandleW(nullptr), m_skin.Get());
  m_titleFont = MakeFont(16, FW_BOLD);
  m_boldFont = MakeFont(14, FW_BOLD);
  m_textFont = MakeFont(14, FW_NORMAL);
  m_media.reset(new CMediaUtility(true));
  if (!m_media->Initialize() || !m_events.Create()) return;
  m_worker.reset(new CDeviceSearchWorker(m_events, m_results, search));
  // Brace-initializing with `sizeof` sets `cbSize` and zeroes every other field.
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.lpfnWndProc = &FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFrameClass;
  RegisterClassExW(&wc);
  // `WS_EX_CONTROLPARENT` lets dialog keyboard navigation enter the page dialogs created as
  // children of this frame.
  m_frame = CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, L"Pairwell pages", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            40, 40, 620, 500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The button's control ID is `IDC_NEXT`, so clicking it reaches the same counter in `FrameProc`
  // as a posted Next command.
  CreateWindowExW(0, L"BUTTON", L"Next", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 500, 420, 90, 26, m_frame,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_NEXT)), GetModuleHandleW(nullptr), nullptr);
  // Reset here so a count left over from an earlier host in the same process does not carry into
  // this test.
  g_nextCommands = 0;
  m_ready = m_frame != nullptr;
}

CPageTestHost::~CPageTestHost() {
  // The worker goes first, while the window, media utility and library it was built alongside
  // still exist; `RUVON_Terminate` runs last, after `Revoke`.
  m_worker.reset();
  if (m_frame) DestroyWindow(m_frame);
  m_media.reset();
  for (HFONT font : {m_titleFont, m_boldFont, m_textFont})
    if (font) DeleteObject(font);
  m_manager.Revoke();
  RUVON_Terminate(0);
}

// Without the language module, or when the ID has no string, returns the ID in brackets, such as
// "[5148]"; `LoadStringW` truncates longer strings to 1023 characters.
std::wstring CPageTestHost::LanguageString(UINT id) {
  WCHAR text[1024] = {0};
  if (m_language && LoadStringW(m_language.Get(), id, text, ARRAYSIZE(text)) > 0) return text;
  return L"[" + std::to_wstring(id) + L"]";
}

// Searches a copy of the media utility's device list with a case-insensitive comparison; the first
// match wins, and `serial` is left untouched on a miss.
bool CPageTestHost::FindDeviceByAddress(const std::wstring& address, std::wstring* serial) {
  std::vector<CMediaDevice> devices;
  m_media->CopyDeviceList(&devices);
  for (const CMediaDevice& device : devices) {
    if (lstrcmpiW(device.bluetoothAddress.c_str(), address.c_str()) == 0) {
      *serial = device.serial;
      return true;
    }
  }
  return false;
}

int CPageTestHost::NextCommands() { return g_nextCommands; }

// Waits at most 20 seconds, returning false on timeout.
bool PumpUntil(const std::function<bool()>& done) { return ZCLWaitUntil(done, 20000); }

// Drains every queued message for this thread without blocking, so posted commands and
// notifications are handled before the caller checks results.
void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void SavePageScreenshot(const std::wstring& name) {
  std::wstring folder = WindowProbe::ScreenshotFolder();
  // An empty folder turns screenshots off.
  if (folder.empty()) return;
  PumpPending();
  // Pumping, forcing a synchronous repaint of every window, then pumping again lets painting
  // finish before the screen is captured; a failed save is a non-fatal expectation.
  RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpPending();
  EXPECT_TRUE(WindowProbe::SaveScreen(folder + L"\\" + name + L".png")) << "picture " << name;
}
