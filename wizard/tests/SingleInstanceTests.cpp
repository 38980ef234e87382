#include <windows.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "CSingleInstance.h"
#include "ZCLHandle.h"
#include "ZCLWait.h"
#include "resource.h"

// The single-instance hand-over between holders in this process (a named
// event behaves the same within one process): the running wizard stands in
// as a window of the test's that answers, waits or gives the name up, and
// each start runs on a thread of its own while this thread runs the
// windows' messages.

namespace {

const DWORD kTestBound = 30000;
// Many times a waiting start's look at the name and its answer, and far
// less than its bound.
const DWORD kPrompt = 2000;

// A message-only window that runs the given reaction to WM_BRING_TO_FRONT.
class CFrontWindow {
public:
  explicit CFrontWindow(std::function<void(WPARAM request)> onFront) : m_onFront(std::move(onFront)) {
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
      self->m_onFront(wParam);
      return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
  }
  std::function<void(WPARAM)> m_onFront;
  HWND m_window = nullptr;
};

std::wstring UniqueName(const wchar_t* what) {
  static int count = 0;
  return L"dialix single instance test " + std::wstring(what) + L" " + std::to_wstring(GetCurrentProcessId()) + L" " +
         std::to_wstring(++count);
}

// A start of the wizard on a thread of its own. Its Take is bounded, so the
// join is too; the instance is this thread's once the start has ended.
class CStart {
public:
  CStart(const std::wstring& name, DWORD handOver) : m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    m_began = GetTickCount64();
    m_thread = std::thread([this, name, handOver] {
      m_taken = instance.Take(name, handOver);
      m_took = GetTickCount64() - m_began;
      SetEvent(m_done.Get());
    });
  }
  ~CStart() { m_thread.join(); }
  bool Ended() const { return WaitForSingleObject(m_done.Get(), 0) == WAIT_OBJECT_0; }
  // Runs this thread's messages until the start has ended.
  bool WaitEnded() {
    return ZCLWaitUntil([&] { return Ended(); }, kTestBound);
  }
  bool Taken() const { return m_taken; }
  ULONGLONG Took() const { return m_took; }

  CSingleInstance instance;

private:
  CHandle m_done;
  ULONGLONG m_began = 0, m_took = 0;
  bool m_taken = false;
  std::thread m_thread;
};

TEST(SingleInstance, ASecondStartEndsOnceTheRunningWizardHasComeForward) {
  std::wstring name = UniqueName(L"answer");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));
  CFrontWindow window([&](WPARAM request) { running.Answer(request); });
  running.SetWindow(window.Get());

  CStart second(name, 2 * kTestBound);
  ASSERT_TRUE(second.WaitEnded()) << "the second start waited for its bound, not for the answer";
  EXPECT_FALSE(second.Taken());
  EXPECT_GE(window.fronts, 1);
  EXPECT_FALSE(second.instance.IsHeld());
  EXPECT_TRUE(running.IsHeld());
}

TEST(SingleInstance, ASecondStartTakesTheNameWhenTheRunningWizardClosesMeanwhile) {
  std::wstring name = UniqueName(L"closing");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));
  // The wizard begins to close as the start's request comes: it gives the
  // name up instead of answering.
  CFrontWindow window([&](WPARAM) { running.Release(); });
  running.SetWindow(window.Get());

  {
    CStart second(name, 2 * kTestBound);
    ASSERT_TRUE(second.WaitEnded());
    EXPECT_TRUE(second.Taken());
    EXPECT_EQ(window.fronts, 1);
    // The start that took the name is the one the next start finds.
    CFrontWindow secondWindow([&](WPARAM request) { second.instance.Answer(request); });
    second.instance.SetWindow(secondWindow.Get());
    CStart third(name, 2 * kTestBound);
    ASSERT_TRUE(third.WaitEnded());
    EXPECT_FALSE(third.Taken());
    EXPECT_EQ(secondWindow.fronts, 1);
  }
}

TEST(SingleInstance, ASecondStartThatNobodyAnswersEndsAfterItsBound) {
  std::wstring name = UniqueName(L"silent");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));  // no window: nothing comes forward
  CStart second(name, 300);
  ASSERT_TRUE(second.WaitEnded());
  EXPECT_FALSE(second.Taken());
  EXPECT_TRUE(running.IsHeld());
}

// Two starts wait on a wizard that cannot answer, which then gives the name
// up: one of them shows a wizard, whose own first coming forward (as the
// dialog does once it shows) answers the other. A name given up is free at
// once, so that this happens within a few of the starts' looks, not when
// the two happen to let go of it together.
TEST(SingleInstance, StartsWaitingTogetherOnAClosingWizardGiveOneWizardWhichAnswersTheOther) {
  std::wstring name = UniqueName(L"together");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));
  WPARAM asked = 0;
  CFrontWindow closing([&](WPARAM request) { asked = request; });
  running.SetWindow(closing.Get());

  CStart first(name, CSingleInstance::kHandOverMilliseconds), second(name, CSingleInstance::kHandOverMilliseconds);
  ASSERT_TRUE(ZCLWaitUntil([&] { return asked >= 2; }, kTestBound)) << "both starts asked";
  running.Release();

  CStart* shown = nullptr;
  std::unique_ptr<CFrontWindow> window;
  bool ended = ZCLWaitUntil(
      [&] {
        for (CStart* start : {&first, &second}) {
          if (shown || !start->Ended() || !start->Taken()) continue;
          shown = start;
          window.reset(new CFrontWindow([&](WPARAM request) { shown->instance.Answer(request); }));
          shown->instance.SetWindow(window->Get());
          shown->instance.Activate();
        }
        return first.Ended() && second.Ended();
      },
      kPrompt);
  ASSERT_TRUE(ended) << "the " << (first.Ended() ? "second" : "first") << " start still waits";
  EXPECT_EQ(first.Taken() + second.Taken(), 1);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->instance.IsHeld());
  EXPECT_GE(window->fronts, 1);
  CStart& answered = shown == &first ? second : first;
  EXPECT_FALSE(answered.instance.IsHeld());
}

// The window's answers come late: to the wizard's own first coming forward,
// and to a start that gave up meanwhile. Neither ends a start that asked
// after them.
TEST(SingleInstance, AnAnswerEndsOnlyTheStartsThatAskedBeforeIt) {
  std::wstring name = UniqueName(L"late answer");
  CSingleInstance running;
  ASSERT_TRUE(running.Take(name));
  std::vector<WPARAM> requests;
  CFrontWindow window([&](WPARAM request) { requests.push_back(request); });
  running.SetWindow(window.Get());
  running.Activate();
  ASSERT_TRUE(ZCLWaitUntil([&] { return requests.size() == 1; }, kTestBound));
  {
    CStart gaveUp(name, 300);
    ASSERT_TRUE(gaveUp.WaitEnded());
    EXPECT_FALSE(gaveUp.Taken());
  }
  ASSERT_TRUE(ZCLWaitUntil([&] { return requests.size() == 2; }, kTestBound));

  const DWORD bound = 1000;
  CStart later(name, bound);
  ASSERT_TRUE(ZCLWaitUntil([&] { return requests.size() == 3 || later.Ended(); }, kTestBound));
  running.Answer(requests[0]);
  running.Answer(requests[1]);
  ASSERT_TRUE(later.WaitEnded());
  EXPECT_FALSE(later.Taken());
  EXPECT_GE(later.Took(), bound) << "an answer to an earlier request ended the start";
}

}  // namespace
