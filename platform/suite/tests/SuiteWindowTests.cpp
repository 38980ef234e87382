/*
 * Tests a skinned message box and skinned dialog controls by driving real windows and reading
 * their pixels off the screen. The fixture sets up the skin library, a button skin for each state
 * and the message box, and it shows an owner dialog. ShowWhile runs the box on the test thread
 * while a second thread finds it by caption, waits for it to paint, acts on it and checks that it
 * has closed. Settle and WaitPainted loop, within a time bound, until no visible window in the
 * tree has an update region. Colour checks treat two screen pixels as equal when their RGB
 * distance is under 24.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <thread>
#include "GdiHandles.h"
#include "Image.h"
#include "QorsalDialix.h"
#include "SuiteTestKit.h"
#include "WindowProbe.h"

namespace {

// Control ids in dialog resource 300; CountingDialog counts clicks on kCheck only.
const int kTitle = 301, kBar = 302, kText = 303, kPicture = 304, kCheck = 305, kFirst = 306, kSecond = 307,
          kAnimation = 308, kOff = 309;

// Used as an EnumChildWindows callback. It only ever sets the flag, so one pending window is
// enough for the whole tree to count as unpainted, and it returns TRUE so enumeration goes on.
BOOL CALLBACK AddUnpainted(HWND window, LPARAM context) {
  RECT update;
  if (::IsWindowVisible(window) && ::GetUpdateRect(window, &update, FALSE)) *reinterpret_cast<bool*>(context) = true;
  return TRUE;
}

bool Unpainted(HWND window) {
  bool waiting = false;
  // The window itself is checked separately because EnumChildWindows visits only its descendants.
  AddUnpainted(window, reinterpret_cast<LPARAM>(&waiting));
  ::EnumChildWindows(window, &AddUnpainted, reinterpret_cast<LPARAM>(&waiting));
  return waiting;
}

// Runs this thread's messages until the window and its children are painted
// (bounded).
void Settle(HWND window) {
  // The 5-second bound ends the loop for a window that keeps invalidating itself, such as a
  // running animation, instead of hanging the test.
  ULONGLONG deadline = ::GetTickCount64() + 5000;
  MSG message;
  do {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::UpdateWindow(window);
  } while (Unpainted(window) && ::GetTickCount64() < deadline);
}

// Waits from another thread until the window's thread painted it (bounded).
void WaitPainted(HWND window) {
  ULONGLONG deadline = ::GetTickCount64() + 5000;
  DWORD_PTR ignored = 0;
  do {
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored);
  } while (Unpainted(window) && ::GetTickCount64() < deadline);
}

// Saved as a test artifact when the run has a screenshot folder.
void SavePicture(HWND window, const wchar_t* name) {
  std::wstring folder = WindowProbe::ScreenshotFolder();
  // With no screenshot folder nothing is saved and nothing is checked.
  if (folder.empty()) return;
  EXPECT_TRUE(WindowProbe::SaveWindow(folder + L"\\" + name, window)) << "picture " << name;
}

// The colour at a point of the window's client area, on the screen.
COLORREF ScreenColour(HWND window, POINT point) {
  ::ClientToScreen(window, &point);
  CScreenDC screen(::GetDC(nullptr));
  // Reads the screen, not the window's bitmap, so anything covering the point decides the colour.
  return ::GetPixel(screen.Get(), point.x, point.y);
}

// Sum of the channel differences: RGB(10,20,30) against RGB(13,18,30) gives 3+2+0 = 5.
int Distance(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
         std::abs(GetBValue(a) - GetBValue(b));
}

struct Clicks {
  int check = 0;
};

// The creation parameter is kept in DWLP_USER as the Clicks counter. Returning FALSE leaves every
// message to the default dialog handling as well.
INT_PTR CALLBACK CountingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kCheck && HIWORD(wParam) == BN_CLICKED)
    ++reinterpret_cast<Clicks*>(::GetWindowLongPtrW(dialog, DWLP_USER))->check;
  return FALSE;
}

// Runs work on another thread while this one serves its windows (bounded).
void FromAnotherThread(const std::function<void()>& work) {
  // Manual-reset event, initially unsignalled, set by the worker when work returns.
  CHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread other([&] {
    work();
    ::SetEvent(done.Get());
  });
  ULONGLONG deadline = ::GetTickCount64() + 20000;
  HANDLE wait = done.Get();
  // Wakes on the event, on any input or after one second. Pumping between waits serves the
  // worker's SendMessageW calls to this thread's windows, which would otherwise block it.
  while (::MsgWaitForMultipleObjects(1, &wait, FALSE, 1000, QS_ALLINPUT) != WAIT_OBJECT_0 &&
         ::GetTickCount64() < deadline) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  // Joins even after the 20-second deadline, since the worker holds references to work and done.
  other.join();
}

class SkinnedWindowTest : public SkinModuleTest {
protected:
  void SetUp() override {
    SkinModuleTest::SetUp();
    CXeluLib::Init(::GetModuleHandleW(nullptr), Skin());
    CXeluButtonSkin buttons;
    // First resource id for each state; a state uses three consecutive ids and colour 601 plus the
    // state, for example state 1 uses 3008, 3009, 3010 and colour 602.
    const UINT firsts[XELU_STATE_COUNT] = {3002, 3008, 3005, 3011};
    for (int state = 0; state < XELU_STATE_COUNT; ++state)
      buttons.SetState(state, firsts[state], firsts[state] + 1, firsts[state] + 2, SutrelLoadColor(Skin(), 601 + state));
    CXeluButtonSkin::SetDefaultSkinDef(buttons);
    m_box.SetButtonCaptions(::GetModuleHandleW(nullptr), 700, 701, 702, 703);
    m_box.SetBackgroundSkin(CXeluStaticBitmapSkin(3067));
    m_box.SetButtonSkin(buttons);
    m_box.SetTextColor(SutrelLoadColor(Skin(), 600));
    // The owner is created with a zero creation parameter.
    m_owner = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(200), nullptr, &CountingDialog, 0);
    ASSERT_NE(nullptr, m_owner);
    ::ShowWindow(m_owner, SW_SHOW);
    // Painting is finished before a test reads the screen.
    Settle(m_owner);
  }
  void TearDown() override {
    if (m_owner) ::DestroyWindow(m_owner);
    // The library is reset with no skin after each test.
    CXeluLib::Init(::GetModuleHandleW(nullptr), nullptr);
  }

  // Shows the box on this thread while another one acts on it; what that
  // one saw comes back through its own checks.
  int ShowWhile(const wchar_t* caption, UINT style, const std::function<void(HWND box)>& act) {
    // Started before Show, which occupies this thread while the box is up; the worker finds the
    // box only by its caption.
    std::thread other([&] {
      HWND box = WindowProbe::WaitForDialog(caption);
      EXPECT_NE(nullptr, box) << "no box titled " << caption;
      if (!box) return;
      WaitPainted(box);
      act(box);
      // The box must be gone after the act; when it is not, the failure is
      // recorded and the box closed, so that the test ends.
      ULONGLONG deadline = ::GetTickCount64() + 10000;
      while (::IsWindow(box) && ::GetTickCount64() < deadline) ::Sleep(10);
      EXPECT_FALSE(::IsWindow(box)) << "the box stayed after the act";
      if (::IsWindow(box)) ::PostMessageW(box, WM_CLOSE, 0, 0);
    });
    // Joined only after Show returns, so both threads' checks are complete before the result is
    // used.
    int result = m_box.Show(m_owner, L"Connect the phone now?\nThe wizard waits for it.", caption, style);
    other.join();
    return result;
  }

  CXeluMessageBox m_box;
  HWND m_owner = nullptr;
};

}  // namespace

TEST_F(SkinnedWindowTest, MessageBoxIsADialogWithTheStyleButtonsAndYesReturnsSix) {
  bool ownerEnabledWhileShown = true;
  int result = ShowWhile(L"Question box", MB_YESNO | MB_ICONQUESTION, [&](HWND box) {
    EXPECT_EQ(L"#32770", WindowProbe::ClassName(box));
    EXPECT_EQ(L"Connect the phone now?\nThe wizard waits for it.", WindowProbe::BoxText(box));
    EXPECT_EQ(L"Sure", WindowProbe::ItemText(box, IDYES));
    EXPECT_EQ(L"Never", WindowProbe::ItemText(box, IDNO));
    EXPECT_EQ(nullptr, ::GetDlgItem(box, IDOK));
    EXPECT_EQ(nullptr, ::GetDlgItem(box, IDCANCEL));
    EXPECT_EQ(m_owner, ::GetWindow(box, GW_OWNER));
    // Read while the box is shown: the owner is expected to be disabled then and enabled again
    // afterwards.
    ownerEnabledWhileShown = ::IsWindowEnabled(m_owner) != FALSE;
    SavePicture(box, L"suite-message-box.png");
    WindowProbe::Click(box, IDYES);
  });
  // 6 is IDYES.
  EXPECT_EQ(6, result);
  EXPECT_FALSE(ownerEnabledWhileShown);
  EXPECT_TRUE(::IsWindowEnabled(m_owner));
}

TEST_F(SkinnedWindowTest, MessageBoxClosedOrEscapedReturnsCancel) {
  EXPECT_EQ(IDCANCEL, ShowWhile(L"Closed box", MB_YESNO | MB_ICONWARNING,
                                [](HWND box) { ::PostMessageW(box, WM_CLOSE, 0, 0); }));
  // Escape gives IDCANCEL even though an MB_OK box has no Cancel button.
  EXPECT_EQ(IDCANCEL, ShowWhile(L"Escaped box", MB_OK | MB_ICONERROR, [](HWND box) {
              EXPECT_EQ(L"Okay", WindowProbe::ItemText(box, IDOK));
              HWND focused = ::GetDlgItem(box, IDOK);
              ::PostMessageW(focused, WM_KEYDOWN, VK_ESCAPE, 0);
            }));
  EXPECT_EQ(IDNO, ShowWhile(L"Default box", MB_YESNO | MB_DEFBUTTON2, [](HWND box) {
              // Enter presses the default button, the second here.
              ::PostMessageW(::GetDlgItem(box, IDNO), WM_KEYDOWN, VK_RETURN, 0);
            }));
  EXPECT_TRUE(::IsWindowEnabled(m_owner));
}

namespace {

// Dialog 300 with every kind of skinned control over the frame's picture.
struct CSkinnedDialog {
  CXeluBackBuffer background{3001};
  CXeluStaticCtrl title, text, picture;
  CXeluBarStaticCtrl bar;
  CXeluButtonCtrl check, first, second, ok, cancel, off;
  CXeluAniStaticCtrl animation;
  CXeluStaticBitmapSkin pictureSkin{3029};
  CXeluAniStaticSkin animationSkin{3035, 3043, 250};

  bool Skin(HWND dialog, COLORREF textColour) {
    // Any failed attach makes the result false, but the later parts are skipped by the && chain.
    bool skinned = background.SetBackground(dialog) && title.Attach(::GetDlgItem(dialog, kTitle)) &&
                   bar.Attach(::GetDlgItem(dialog, kBar)) && text.Attach(::GetDlgItem(dialog, kText)) &&
                   picture.Attach(::GetDlgItem(dialog, kPicture), &pictureSkin) &&
                   animation.Attach(::GetDlgItem(dialog, kAnimation), &animationSkin);
    title.SetTextColor(RGB(255, 255, 255));
    text.SetTextColor(textColour);
    // The ids and buttons arrays correspond by position.
    int ids[] = {kCheck, kFirst, kSecond, IDOK, IDCANCEL, kOff};
    CXeluButtonCtrl* buttons[] = {&check, &first, &second, &ok, &cancel, &off};
    // Attach sits on the left of && so every button is attached even after an earlier failure.
    for (int i = 0; i < 6; ++i) skinned = buttons[i]->Attach(::GetDlgItem(dialog, ids[i])) && skinned;
    ::ShowWindow(dialog, SW_SHOW);
    Settle(dialog);
    return skinned;
  }
};

// A text static shows the window's picture around its text: just inside
// and just outside its far edge the colour is the same.
void ExpectSeamlessTitle(HWND dialog) {
  RECT place = {};
  ::GetWindowRect(::GetDlgItem(dialog, kTitle), &place);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  const int middle = (place.top + place.bottom) / 2;
  // Compares pixels 2 inside and 2 outside the title's right edge, at its vertical middle.
  EXPECT_LT(Distance(ScreenColour(dialog, POINT{place.right - 2, middle}),
                     ScreenColour(dialog, POINT{place.right + 2, middle})), 24);
}

}  // namespace

TEST_F(SkinnedWindowTest, ControlsDrawOverTheBackgroundAndStayUsable) {
  Clicks clicks;
  HWND dialog = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(300), nullptr, &CountingDialog,
                                     reinterpret_cast<LPARAM>(&clicks));
  ASSERT_NE(nullptr, dialog);
  CSkinnedDialog skinned;
  ASSERT_TRUE(skinned.Skin(dialog, SutrelLoadColor(Skin(), 600)));
  CXeluAniStaticCtrl& animation = skinned.animation;
  ExpectSeamlessTitle(dialog);

  // Another process reaches the buttons by messages alone.
  FromAnotherThread([&] {
    ::SendMessageW(::GetDlgItem(dialog, kCheck), BM_CLICK, 0, 0);
    ::SendMessageW(::GetDlgItem(dialog, kSecond), BM_SETCHECK, BST_CHECKED, 0);
  });
  // The BM_CLICK sent from the worker reached CountingDialog once.
  EXPECT_EQ(1, clicks.check);
  EXPECT_EQ(BST_CHECKED, ::SendDlgItemMessageW(dialog, kCheck, BM_GETCHECK, 0, 0));
  EXPECT_EQ(BST_CHECKED, ::SendDlgItemMessageW(dialog, kSecond, BM_GETCHECK, 0, 0));
  Settle(dialog);
  SavePicture(dialog, L"suite-skinned-controls.png");

  // And the keyboard: space on the focused check box.
  ::SetFocus(::GetDlgItem(dialog, kCheck));
  ::SendDlgItemMessageW(dialog, kCheck, WM_KEYDOWN, VK_SPACE, 0);
  ::SendDlgItemMessageW(dialog, kCheck, WM_KEYUP, VK_SPACE, 0);
  // Pressing and releasing space clicks the box a second time and toggles it back to unchecked.
  EXPECT_EQ(2, clicks.check);
  EXPECT_EQ(BST_UNCHECKED, ::SendDlgItemMessageW(dialog, kCheck, BM_GETCHECK, 0, 0));

  // Started after the pictures: its frames keep the window busy painting.
  animation.StartAnimation();
  EXPECT_TRUE(animation.IsAnimating());
  animation.StopAnimation();
  EXPECT_FALSE(animation.IsAnimating());
  // The windows go before their controls.
  ::DestroyWindow(dialog);
  // After the dialog is destroyed its controls report no window.
  EXPECT_EQ(nullptr, skinned.title.GetHwnd());
  EXPECT_EQ(nullptr, skinned.check.GetHwnd());
}

TEST_F(SkinnedWindowTest, RightToLeftDialogIsSkinnedToo) {
  HGLOBAL flipped = CRTLHelper::FlipDialog(::GetModuleHandleW(nullptr), 300, TRUE);
  ASSERT_NE(nullptr, flipped);
  HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                             static_cast<const DLGTEMPLATE*>(::GlobalLock(flipped)), nullptr,
                                             &CountingDialog, 0);
  ::GlobalUnlock(flipped);
  ::GlobalFree(flipped);
  ASSERT_NE(nullptr, dialog);
  CSkinnedDialog skinned;
  ASSERT_TRUE(skinned.Skin(dialog, SutrelLoadColor(Skin(), 600)));
  ExpectSeamlessTitle(dialog);
  SavePicture(dialog, L"suite-skinned-controls-rtl.png");
  ::DestroyWindow(dialog);
}

TEST_F(SkinnedWindowTest, CreatedControlsGoWithTheirObject) {
  HWND window = nullptr;
  {
    CXeluAniStaticCtrl animation;
    CXeluAniStaticSkin skin(3057, 3059, 250);
    // Creates child window 77 of the owner through the object; the destructor at the end of the
    // block is expected to destroy it, even while it animates.
    ASSERT_TRUE(animation.Create(m_owner, RECT{10, 10, 170, 90}, 77, &skin));
    window = animation.GetHwnd();
    EXPECT_EQ(window, ::GetDlgItem(m_owner, 77));
    animation.StartAnimation();
  }
  EXPECT_FALSE(::IsWindow(window));
  CXeluStaticCtrl attached;
  // Attach refuses a null window.
  EXPECT_FALSE(attached.Attach(nullptr));
}

TEST_F(SkinnedWindowTest, AChildWithABackgroundShowsItsPartOfTheFramesPicture) {
  HWND frame = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(300), nullptr, &CountingDialog,
                                    0);
  ASSERT_NE(nullptr, frame);
  CXeluBackBuffer frameBackground(3001), pageBackground(3067);
  ASSERT_TRUE(frameBackground.SetBackground(frame));
  // A page over the frame's dark band, given a light picture of its own.
  HWND page = ::CreateWindowExW(0, L"#32770", L"", WS_CHILD | WS_VISIBLE, 40, 2, 120, 20, frame, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, page);
  ASSERT_TRUE(pageBackground.SetBackground(page));
  ::ShowWindow(frame, SW_SHOW);
  Settle(frame);
  // Points 42 and 38 at y 12 straddle the page's left edge, and 158 and 162 its right edge;
  // matching colours show the page draws the frame's picture under it rather than its own.
  EXPECT_LT(Distance(ScreenColour(frame, POINT{42, 12}), ScreenColour(frame, POINT{38, 12})), 24);
  EXPECT_LT(Distance(ScreenColour(frame, POINT{158, 12}), ScreenColour(frame, POINT{162, 12})), 24);
  ::DestroyWindow(frame);
}
