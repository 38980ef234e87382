#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "GdiHandles.h"
#include "Image.h"

// Reading and driving another thread's (or process's) dialogs from a test:
// find them by title, read titles, item texts and state, click, type, and
// take pictures of the screen. Header-only, shared by the window tests.
namespace WindowProbe {

inline std::wstring Text(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int got = ::GetWindowTextW(window, &text[0], length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

inline std::wstring ClassName(HWND window) {
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  return name;
}

struct DialogSearch {
  DWORD pid;
  std::vector<HWND> found;
};

// A window procedure's calling convention: a lambda will not do on i686.
inline BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<DialogSearch*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search->pid && ClassName(window) == L"#32770" && ::IsWindowVisible(window))
    search->found.push_back(window);
  return TRUE;
}

// The dialogs ("#32770") of a process that are visible; pid 0 means this one.
inline std::vector<HWND> Dialogs(DWORD pid = 0) {
  DialogSearch search{pid ? pid : ::GetCurrentProcessId(), {}};
  ::EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::vector<HWND> DialogsTitled(const std::wstring& title, DWORD pid = 0) {
  std::vector<HWND> titled;
  for (HWND window : Dialogs(pid))
    if (Text(window) == title) titled.push_back(window);
  return titled;
}

// Waits (bounded) for exactly one visible dialog with the title.
inline HWND WaitForDialog(const std::wstring& title, DWORD milliseconds = 10000, DWORD pid = 0) {
  ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  for (;;) {
    std::vector<HWND> found = DialogsTitled(title, pid);
    if (!found.empty()) return found.front();
    if (::GetTickCount64() >= deadline) return nullptr;
    ::Sleep(10);
  }
}

inline std::wstring ItemText(HWND dialog, int id) { return Text(::GetDlgItem(dialog, id)); }
inline bool ItemEnabled(HWND dialog, int id) {
  return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}
inline bool ItemVisible(HWND dialog, int id) {
  return (::GetWindowLongPtrW(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}
inline bool Topmost(HWND window) {
  return (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

inline void Click(HWND dialog, int id) {
  ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// Types into an edit control character by character: a multi-line edit may
// report no change for a text set in one piece. Each message is bounded: the
// edit may belong to another process that stops answering.
inline bool Type(HWND dialog, int id, const std::wstring& text) {
  HWND edit = ::GetDlgItem(dialog, id);
  DWORD_PTR ignored = 0;
  auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageTimeoutW(edit, message, wParam, lParam, SMTO_NORMAL, 10000, &ignored) != 0;
  };
  if (!send(EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF)) return false;  // at the end of what is there
  for (wchar_t c : text)
    if (!send(WM_CHAR, c, 0)) return false;
  return true;
}

// A message box's text lives in its control 0xFFFF.
inline std::wstring BoxText(HWND box) { return ItemText(box, 0xFFFF); }

inline void DismissBox(HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); }

// Where a test run inside the virtual desktop saves its pictures (the
// DIALIX_SCREENSHOTS folder); empty outside it.
inline std::wstring ScreenshotFolder() {
  wchar_t folder[MAX_PATH] = L"";
  DWORD length = ::GetEnvironmentVariableW(L"DIALIX_SCREENSHOTS", folder, MAX_PATH);
  return length && length < MAX_PATH ? std::wstring(folder) : std::wstring();
}

// What makes a picture worthless: one colour from edge to edge (no desktop
// at the moment it was taken), or a pure-black block lying over a window it
// shows (a window of another display, or one not painted yet). Real windows
// draw nothing that large in pure black: text and icons stay well below it.
const int kBlackBlockWidth = 64;
const int kBlackBlockHeight = 32;

// Pixels are 32-bit rows top-down. Empty when the picture may be kept,
// else why not.
inline std::string PictureFault(const std::vector<BYTE>& pixels, int width, int height,
                                const std::vector<RECT>& windows) {
  auto rgb = [&](int x, int y) {
    const BYTE* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16);
  };
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height * 4)
    return "the screen could not be read";
  bool oneColour = true;
  for (int y = 0; y < height && oneColour; ++y)
    for (int x = 0; x < width && oneColour; ++x) oneColour = rgb(x, y) == rgb(0, 0);
  if (oneColour) return "it is one colour from edge to edge";
  for (const RECT& window : windows) {
    int left = std::max<int>(0, window.left), right = std::min<int>(width, window.right);
    int top = std::max<int>(0, window.top), bottom = std::min<int>(height, window.bottom);
    if (right - left < kBlackBlockWidth || bottom - top < kBlackBlockHeight) continue;
    // Per column: how many rows in a row end a black run of the block's
    // width there.
    std::vector<int> rows(static_cast<size_t>(right - left), 0);
    for (int y = top; y < bottom; ++y) {
      int run = 0;
      for (int x = left; x < right; ++x) {
        run = rgb(x, y) == 0 ? run + 1 : 0;
        int& column = rows[static_cast<size_t>(x - left)];
        column = run >= kBlackBlockWidth ? column + 1 : 0;
        if (column >= kBlackBlockHeight) {
          char why[160];
          std::snprintf(why, sizeof(why), "a pure-black block ends at (%d, %d) over the window at (%ld, %ld)", x, y,
                        static_cast<long>(window.left), static_cast<long>(window.top));
          return why;
        }
      }
    }
  }
  return std::string();
}

inline BOOL CALLBACK CollectShownWindow(HWND window, LPARAM context) {
  RECT rect = {};
  if (::IsWindowVisible(window) && !::IsIconic(window) && ::GetWindowRect(window, &rect))
    reinterpret_cast<std::vector<RECT>*>(context)->push_back(rect);
  return TRUE;
}

// The screen rectangles a picture is checked over: the pictured window's,
// else every visible top-level window's.
inline std::vector<RECT> PicturedWindows(HWND pictured) {
  std::vector<RECT> windows;
  RECT rect = {};
  if (pictured) {
    if (::GetWindowRect(pictured, &rect)) windows.push_back(rect);
  } else {
    ::EnumWindows(&CollectShownWindow, reinterpret_cast<LPARAM>(&windows));
  }
  return windows;
}

// A rectangle of the screen as a PNG, unless the picture is worthless: then
// it is kept beside as "<name>-refused.png" and *refused says why. Says on
// stderr which step failed.
inline bool SaveScreenAreaOnce(const std::wstring& path, RECT area, HWND pictured, std::string* refused) {
  auto failed = [](const char* step, long code) {
    std::fprintf(stderr, "screenshot: %s failed (0x%08lx)\n", step, static_cast<unsigned long>(code));
    return false;
  };
  refused->clear();
  CScreenDC screen(::GetDC(nullptr));
  if (!screen) return failed("GetDC", ::GetLastError());
  int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return failed("an empty area", 0);
  CMemoryDC memory(::CreateCompatibleDC(screen.Get()));
  CImage image;
  image.Attach(::CreateCompatibleBitmap(screen.Get(), width, height));
  if (!memory || image.IsNull()) return failed("the bitmap", ::GetLastError());
  {
    CSelectObject select(memory.Get(), static_cast<HBITMAP>(image));
    if (!::BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), area.left, area.top, SRCCOPY))
      return failed("BitBlt", ::GetLastError());
  }
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
  std::vector<BYTE> pixels(static_cast<size_t>(width) * height * 4);
  if (::GetDIBits(memory.Get(), static_cast<HBITMAP>(image), 0, static_cast<UINT>(height), pixels.data(), &info,
                  DIB_RGB_COLORS) != height)
    return failed("reading the pixels", ::GetLastError());
  std::vector<RECT> windows = PicturedWindows(pictured);
  for (RECT& window : windows) ::OffsetRect(&window, -area.left, -area.top);
  *refused = PictureFault(pixels, width, height, windows);
  std::wstring target = path;
  if (!refused->empty() && target.size() > 4) target = target.substr(0, target.size() - 4) + L"-refused.png";
  HRESULT hr = image.SavePng(target.c_str());
  return SUCCEEDED(hr) ? refused->empty() : failed("saving the PNG", hr);
}

// The screen's pixels inside a rectangle, as 32-bit rows top-down; empty
// when they cannot be read. What the screen shows, not what a window would
// paint if asked: nothing is redrawn first.
inline std::vector<BYTE> ScreenPixels(const RECT& rect) {
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return {};
  CScreenDC screen(::GetDC(nullptr));
  CMemoryDC memory(::CreateCompatibleDC(screen.Get()));
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
  void* bits = nullptr;
  CGdiObject bitmap(::CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !bitmap.IsValid() || !bits) return {};
  {
    CSelectObject select(memory.Get(), bitmap.Get());
    if (!::BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), rect.left, rect.top, SRCCOPY)) return {};
  }
  ::GdiFlush();
  const BYTE* first = static_cast<const BYTE*>(bits);
  return std::vector<BYTE>(first, first + static_cast<size_t>(width) * height * 4);
}

// A left click of the mouse at the middle of a window, as the user's hand
// would give it: whatever window lies on top there gets it.
inline bool MouseClick(HWND window) {
  RECT rect = {};
  if (!::GetWindowRect(window, &rect)) return false;
  int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
  if (width <= 1 || height <= 1) return false;
  LONG x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = x * 65535 / (width - 1);
    input.mi.dy = y * 65535 / (height - 1);
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  return ::SendInput(3, inputs, sizeof(INPUT)) == 3;
}

// Runs this thread's messages for a while: a window of its own may still
// have to paint.
inline void PumpFor(DWORD milliseconds) {
  ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  for (ULONGLONG now = ::GetTickCount64(); now < deadline; now = ::GetTickCount64()) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

// A picture of an area of the screen that is checked before it is kept (see
// PictureFault): a window not painted yet gets three tries; a picture still
// worthless after them fails, saying why on stderr, so that no misleading
// picture passes for a good one.
inline bool SaveScreenArea(const std::wstring& path, RECT area, HWND pictured) {
  std::string refused;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (SaveScreenAreaOnce(path, area, pictured, &refused)) return true;
    PumpFor(300);
  }
  if (!refused.empty())
    std::fprintf(stderr, "screenshot: %ls refused: %s\n", path.c_str(), refused.c_str());
  return false;
}

// The whole screen, checked over the pictured window (every visible window
// when none is named).
inline bool SaveScreen(const std::wstring& path, HWND pictured = nullptr) {
  RECT screen = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  return SaveScreenArea(path, screen, pictured);
}

// What the screen shows of one window.
inline bool SaveWindow(const std::wstring& path, HWND window) {
  RECT area = {};
  return ::GetWindowRect(window, &area) && SaveScreenArea(path, area, window);
}

}  // namespace WindowProbe
