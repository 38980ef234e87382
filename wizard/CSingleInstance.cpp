#include <windows.h>
#include <atomic>
#include "CSingleInstance.h"
#include "ZCLLogger.h"
#include "resource.h"

namespace {

// How often a waiting second start looks whether the name has been given up.
const DWORD kHandOverPoll = 100;
// The watcher only waits and posts: it ends at once when told.
const DWORD kWatcherJoin = 5000;

}  // namespace

struct CSingleInstance::CShared {
  std::atomic<HWND> window{nullptr};
};

CSingleInstance::CSingleInstance() : m_shared(std::make_shared<CShared>()) {}

CSingleInstance::~CSingleInstance() { Release(); }

namespace {
// The named auto-reset event; *existed tells whether another holder had it.
CHandle OpenNamedEvent(const std::wstring& name, bool* existed) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  return CHandle(event);
}
}  // namespace

bool CSingleInstance::Take(const std::wstring& name, DWORD handOverMilliseconds) {
  Release();
  bool taken = false, answerExisted = false;
  CHandle answer = OpenNamedEvent(name + L" answered", &answerExisted);
  CHandle activation = OpenNamedEvent(name, &taken);
  if (!activation || !answer) return false;
  if (taken) {
    // An answer left from an earlier activation is not this start's.
    ResetEvent(answer.Get());
    SetEvent(activation.Get());
    ULONGLONG deadline = GetTickCount64() + handOverMilliseconds;
    for (;;) {
      if (WaitForSingleObject(answer.Get(), kHandOverPoll) != WAIT_TIMEOUT) return false;
      // The name lives while any handle does, this start's among them.
      activation.Reset();
      activation = OpenNamedEvent(name, &taken);
      if (!activation) return false;
      if (!taken) break;
      if (GetTickCount64() >= deadline) return false;
    }
  }
  CHandle watched;
  if (!DuplicateHandle(GetCurrentProcess(), activation.Get(), GetCurrentProcess(), watched.Put(), SYNCHRONIZE,
                       FALSE, 0))
    return false;
  std::shared_ptr<CHandle> event = std::make_shared<CHandle>(std::move(watched));
  std::shared_ptr<CShared> shared = m_shared;
  // Each set of the auto-reset event gives one wake.
  bool started = m_watcher.Start([event, shared](HANDLE stop) {
    const HANDLE waits[] = {stop, event->Get()};
    while (WaitForMultipleObjects(ARRAYSIZE(waits), waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      HWND window = shared->window.load();
      if (window) PostMessageW(window, WM_BRING_TO_FRONT, 0, 0);
    }
  });
  if (!started) ZCLLogMessage(2, nullptr, "Pairwell: the activation watcher did not start");
  m_activation = std::move(activation);
  m_answer = std::move(answer);
  return true;
}

void CSingleInstance::SetWindow(HWND window) { m_shared->window.store(window); }

void CSingleInstance::Activate() {
  if (m_activation) SetEvent(m_activation.Get());
}

void CSingleInstance::Answer() {
  if (m_answer) SetEvent(m_answer.Get());
}

// The name goes with the last handle of the event, the watcher's own copy
// among them.
void CSingleInstance::Release() {
  m_shared->window.store(nullptr);
  if (!m_watcher.StopOrLetGo(kWatcherJoin))
    ZCLLogMessage(2, nullptr, "Pairwell: the activation watcher did not end; a new start may not show");
  m_activation.Reset();
  m_answer.Reset();
}
