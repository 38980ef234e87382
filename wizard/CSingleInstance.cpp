#include <windows.h>
#include <atomic>
#include "CSingleInstance.h"
#include "ZCLLogger.h"
#include "ZCLWait.h"
#include "resource.h"

namespace {

// How often a waiting second start looks for its answer, and whether the
// name has been given up.
const DWORD kHandOverPoll = 100;

struct CViewTraits {
  typedef void* Type;
  static Type Empty() { return nullptr; }
  static bool IsValid(Type view) { return view != nullptr; }
  static void Free(Type view) { ::UnmapViewOfFile(view); }
};
typedef CUniqueHandle<CViewTraits> CMappedView;

// The named auto-reset event; *existed tells whether another holder had it.
CHandle OpenNamedEvent(const std::wstring& name, bool* existed) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  return CHandle(event);
}

}  // namespace

struct CSingleInstance::CShared {
  std::atomic<HWND> window{nullptr};
};

// The counts every process of one name shares: the requests starts have
// made, and the last one the holder's window came forward for. Any thread
// of any process may read and raise them.
class CSingleInstance::CRequests {
public:
  explicit CRequests(const std::wstring& name)
      : m_section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CCounts), name.c_str())) {
    if (m_section) m_view.Reset(MapViewOfFile(m_section.Get(), FILE_MAP_WRITE, 0, 0, sizeof(CCounts)));
  }
  bool IsOpen() const { return static_cast<bool>(m_view); }
  LONG Ask() { return InterlockedIncrement(&Counts()->asked); }
  LONG Asked() { return InterlockedCompareExchange(&Counts()->asked, 0, 0); }
  // Only the holder's main thread answers, in the order it was asked.
  void Answer(LONG request) { InterlockedExchange(&Counts()->answered, request); }
  bool IsAnswered(LONG request) { return InterlockedCompareExchange(&Counts()->answered, 0, 0) >= request; }

private:
  struct CCounts {
    LONG asked;
    LONG answered;
  };
  CCounts* Counts() { return static_cast<CCounts*>(m_view.Get()); }

  CHandle m_section;
  CMappedView m_view;
};

CSingleInstance::CSingleInstance() : m_shared(std::make_shared<CShared>()) {}

CSingleInstance::~CSingleInstance() { Release(); }

bool CSingleInstance::Take(const std::wstring& name, DWORD handOverMilliseconds) {
  Release();
  // Held by the holder and by every waiting start, so that the counts
  // outlive a holder that gives the name up while starts wait.
  auto requests = std::make_shared<CRequests>(name + L" answered");
  if (!requests->IsOpen()) return false;
  bool existed = false;
  CHandle activation = OpenNamedEvent(name, &existed);
  if (!activation) return false;
  if (existed) {
    LONG request = requests->Ask();
    SetEvent(activation.Get());
    // The name lives while any handle does: between looks this start holds
    // none, so that a wizard that gives it up leaves it free to be taken.
    activation.Reset();
    bool taken = false;
    ZCLWaitUntil(
        [&] {
          if (requests->IsAnswered(request)) return true;
          activation = OpenNamedEvent(name, &existed);
          if (!activation) return true;
          if (!existed) return taken = true;
          activation.Reset();
          return false;
        },
        handOverMilliseconds, kHandOverPoll);
    if (!taken) return false;
  }
  CHandle watched;
  if (!DuplicateHandle(GetCurrentProcess(), activation.Get(), GetCurrentProcess(), watched.Put(), SYNCHRONIZE,
                       FALSE, 0))
    return false;
  std::shared_ptr<CHandle> event = std::make_shared<CHandle>(std::move(watched));
  std::shared_ptr<CShared> shared = m_shared;
  // Each set of the auto-reset event gives one wake, which answers every
  // request made before it.
  bool started = m_watcher.Start([event, shared, requests](HANDLE stop) {
    const HANDLE waits[] = {stop, event->Get()};
    while (WaitForMultipleObjects(ARRAYSIZE(waits), waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      HWND window = shared->window.load();
      if (window) PostMessageW(window, WM_BRING_TO_FRONT, static_cast<WPARAM>(requests->Asked()), 0);
    }
  });
  // A holder that cannot answer would swallow every later start.
  if (!started) {
    ZCLLogMessage(2, nullptr, "Pairwell: the activation watcher did not start; the name is given up");
    return false;
  }
  m_activation = std::move(activation);
  m_requests = std::move(requests);
  return true;
}

void CSingleInstance::SetWindow(HWND window) { m_shared->window.store(window); }

void CSingleInstance::Activate() {
  if (m_activation) SetEvent(m_activation.Get());
}

void CSingleInstance::Answer(WPARAM request) {
  if (m_requests) m_requests->Answer(static_cast<LONG>(request));
}

// The name goes with the last handle of the event, the watcher's own copy
// among them.
void CSingleInstance::Release() {
  m_shared->window.store(nullptr);
  if (!m_watcher.StopOrLetGo(CStoppableThread::kWatcherJoinMilliseconds))
    ZCLLogMessage(2, nullptr, "Pairwell: the activation watcher did not end; a new start may not show");
  m_activation.Reset();
  m_requests.reset();
}
