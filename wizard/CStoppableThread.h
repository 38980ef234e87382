#pragma once
#include <windows.h>
#include <functional>
#include <memory>
#include "ZCLHandle.h"

// A worker thread of the wizard that runs a body given a stop event of its
// own; stopping sets that event and joins for a bounded time, and a thread
// that outlives the join is left to finish, never terminated. The body owns
// (or shares) whatever it uses, so a thread left behind harms nothing; it
// must never send to a window of the thread that stops it, which may be
// joining it. Started, stopped and destroyed on its owner's thread;
// IsRunning may be asked from any.
class CStoppableThread {
public:
  typedef std::function<void(HANDLE stop)> Body;

  // The name the thread carries in the debugger; a literal.
  explicit CStoppableThread(const char* name) : m_name(name) {}
  ~CStoppableThread();
  // Stops a running body first (StopOrLetGo); false when the thread cannot
  // start.
  bool Start(Body body);
  // Sets the stop event and joins for at most the given time; true once the
  // thread has ended. One that has not stays held: a later Stop waits again.
  bool Stop(DWORD milliseconds = kJoinMilliseconds);
  // Stop; a thread that has not ended by then is let go to finish alone.
  bool StopOrLetGo(DWORD milliseconds = kJoinMilliseconds);
  // A thread is held: started, and neither joined nor let go.
  bool HasThread() const { return static_cast<bool>(m_thread); }
  bool IsRunning() const;

  static const DWORD kJoinMilliseconds = 10000;
  // A body that only waits and posts ends at once when told.
  static const DWORD kWatcherJoinMilliseconds = 5000;

private:
  struct CState;
  CStoppableThread(const CStoppableThread&) = delete;
  CStoppableThread& operator=(const CStoppableThread&) = delete;
  static DWORD WINAPI ThreadProc(LPVOID param);

  const char* m_name;
  std::shared_ptr<CState> m_state;  // shared with the thread
  CHandle m_thread;
};

// What a watcher posts for one outcome.
struct CPostedAnswer {
  UINT message;
  WPARAM wParam;
};

// A body that waits, at most the given time, for a worker's done or failed
// event and posts the outcome's message to the window; a stop posts nothing.
// The event that came is taken, so that the next request waits for its own.
CStoppableThread::Body AnswerWatcher(HWND window, HANDLE done, HANDLE failed, DWORD milliseconds,
                                     CPostedAnswer onDone, CPostedAnswer onFailed, CPostedAnswer onTimeout);
