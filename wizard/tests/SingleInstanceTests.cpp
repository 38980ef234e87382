#include <windows.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <thread>
#include "CSingleInstance.h"
#include "ZCLHandle.h"
#include "resource.h"

// The single-instance hand-over between two holders in this process (a
// named event behaves the same within one process): the running wizard
// stands in as a window of the test's that answers or gives the name up.

namespace {

// A message-only window that runs the given reaction to WM_BRING_TO_FRONT.
class CFrontWindow {
public:
  explicit CFrontWindow(std::function<void()> onFront) : m_onFront(std::move(onFront)) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CFrontWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SingleInstanceTestWindow";
    RegisterClassW(&wc);
    m_window = CreateWindowW(wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
  }
  ~CFrontWindow() { DestroyWindow(m_window); }
  HWND Get() const { return m_window; }
  int fronts = 0;

private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto self = reinterpret_cast<CFrontWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (msg == WM_BRING_TO_FRONT && self) {
      ++self->fronts;
      self->m_onFront();
      return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
  }
  std::function<void()> m_onFront;
  HWND m_window = nullptr;
};

std::wstring UniqueName(const wchar_t* what) {
  static int count = 0;
  return L"dialix single instance test " + std::wstring(what) + L" " + std::to_wstring(GetCurrentProcessId()) + L" " +
         std::to_wstring(++count);
}

// A second start on a thread of its own, while this thread runs the running
// wizard's messages; what its Take answered.
bool SecondStart(CSingleInstance& second, const std::wstring& name, DWORD handOver) {
  CHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool taken = false;
  HANDLE doneEvent = done.Get();
  std::thread start([&] {
    taken = second.Take(name, handOver);
    SetEvent(doneEvent);
  });
  ULONGLONG deadline = GetTickCount64() + handOver + 30000;
  while (MsgWaitForMultipleObjects(1, &doneEvent, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0 &&
         GetTickCount64() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // The hand-over is bounded itself: the join cannot hang.
  start.join();
  return taken;
}

TEST(SingleInstance, ASecondStartEndsOnceTheRunningWizardHasComeForward) {
  std::wstring name = UniqueName(L"answer");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));
  CFrontWindow window([&] { running.Answer(); });
  running.SetWindow(window.Get());

  CSingleInstance second;
  ULONGLONG began = GetTickCount64();
  EXPECT_FALSE(SecondStart(second, name, 60000));
  EXPECT_LT(GetTickCount64() - began, 30000u) << "the second start waited for its bound, not for the answer";
  EXPECT_GE(window.fronts, 1);
  EXPECT_FALSE(second.IsHeld());
  EXPECT_TRUE(running.IsHeld());
}

TEST(SingleInstance, ASecondStartTakesTheNameWhenTheRunningWizardClosesMeanwhile) {
  std::wstring name = UniqueName(L"closing");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));
  // The wizard begins to close as the start's request comes: it gives the
  // name up instead of answering.
  CFrontWindow window([&] { running.Release(); });
  running.SetWindow(window.Get());

  CSingleInstance second;
  EXPECT_TRUE(SecondStart(second, name, 60000));
  EXPECT_EQ(window.fronts, 1);
  EXPECT_TRUE(second.IsHeld());
  // The start that took the name is the one the next start finds.
  CFrontWindow secondWindow([&] { second.Answer(); });
  second.SetWindow(secondWindow.Get());
  CSingleInstance third;
  EXPECT_FALSE(SecondStart(third, name, 60000));
  EXPECT_EQ(secondWindow.fronts, 1);
}

TEST(SingleInstance, ASecondStartThatNobodyAnswersEndsAfterItsBound) {
  std::wstring name = UniqueName(L"silent");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));  // no window: nothing comes forward
  CSingleInstance second;
  EXPECT_FALSE(SecondStart(second, name, 300));
  EXPECT_TRUE(running.IsHeld());
}

}  // namespace
