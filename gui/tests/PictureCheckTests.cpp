#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "WindowProbe.h"

// The check every test picture passes before it is kept: a picture of
// nothing, or of a block another display's window left black, fails its test.

namespace {

struct Picture {
  int width, height;
  std::vector<BYTE> pixels;
  Picture(int w, int h, BYTE grey) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, grey) {}
  void Fill(int left, int top, int right, int bottom, BYTE grey) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        for (int c = 0; c < 3; ++c) pixels[(static_cast<size_t>(y) * width + x) * 4 + c] = grey;
  }
  std::string Fault(const std::vector<RECT>& windows) const {
    return WindowProbe::PictureFault(pixels, width, height, windows);
  }
};

LRESULT CALLBACK PaintedWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    RECT client = {};
    ::GetClientRect(window, &client);
    ::FillRect(reinterpret_cast<HDC>(wParam), &client,
               static_cast<HBRUSH>(::GetStockObject(static_cast<int>(::GetWindowLongPtrW(window, GWLP_USERDATA)))));
    return 1;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TEST(PictureCheck, RefusesOneColourAndABlackBlockOverAWindowOnly) {
  const RECT window = {100, 100, 500, 400};
  EXPECT_FALSE(Picture(320, 200, 0x80).Fault({}).empty()) << "one colour from edge to edge";

  Picture screen(640, 480, 0);  // a black desktop around the window is no fault
  screen.Fill(100, 100, 500, 400, 0xE0);
  EXPECT_EQ("", screen.Fault({window}));

  // Text: thin black strokes, a long black rule, a black icon: all kept.
  Picture text = screen;
  for (int line = 0; line < 6; ++line) text.Fill(120, 120 + line * 20, 480, 120 + line * 20 + 12, 0);
  text.Fill(120, 260, 480, 262, 0);
  text.Fill(120, 280, 152, 312, 0);
  EXPECT_EQ("", text.Fault({window}));

  Picture covered = screen;
  covered.Fill(300, 250, 300 + WindowProbe::kBlackBlockWidth, 250 + WindowProbe::kBlackBlockHeight, 0);
  EXPECT_NE("", covered.Fault({window}));
  // A block that reaches past the window's edge counts for the part inside.
  Picture edge = screen;
  edge.Fill(420, 340, 600, 450, 0);
  EXPECT_NE("", edge.Fault({window}));
  // The same block over the desktop alone, or checked over another window.
  Picture outside = screen;
  outside.Fill(520, 100, 620, 200, 0);
  EXPECT_EQ("", outside.Fault({window}));
  EXPECT_EQ("", covered.Fault({RECT{100, 100, 250, 200}}));
}

TEST(PictureCheck, AWindowShowingBlackIsRefusedAndKeptBesideUnderAnotherName) {
  std::wstring folder = WindowProbe::ScreenshotFolder();
  if (folder.empty()) GTEST_SKIP() << "pictures are taken inside the virtual desktop";
  WNDCLASSW type = {};
  type.lpfnWndProc = &PaintedWindow;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = L"DialixPictureCheck";
  ::RegisterClassW(&type);
  HWND window = ::CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"Picture check", WS_POPUP | WS_BORDER, 200,
                                  200, 300, 200, nullptr, nullptr, type.hInstance, nullptr);
  ASSERT_TRUE(window);
  std::wstring path = folder + L"\\picture-check.png", refused = folder + L"\\picture-check-refused.png";
  ::DeleteFileW(path.c_str());
  ::DeleteFileW(refused.c_str());

  ::SetWindowLongPtrW(window, GWLP_USERDATA, BLACK_BRUSH);
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  ::UpdateWindow(window);
  EXPECT_FALSE(WindowProbe::SaveScreen(path, window));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(path.c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(refused.c_str()));

  ::SetWindowLongPtrW(window, GWLP_USERDATA, WHITE_BRUSH);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_TRUE(WindowProbe::SaveScreen(path, window));
  ::DestroyWindow(window);
  ::DeleteFileW(path.c_str());
  ::DeleteFileW(refused.c_str());
}
