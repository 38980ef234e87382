/*
 * Runs one body on a thread of its own, which it can stop through a manual-reset event and join.
 * Start first stops any earlier thread; Stop sets the event and waits a bounded time; StopOrLetGo
 * drops its handles when the join times out. The state holding the body and the event is shared
 * with the thread, so a thread let go keeps both alive. AnswerWatcher builds a body that waits
 * once and posts one message.
 */
#include <windows.h>
#include "CStoppableThread.h"
#include "ZCLFrame.h"
#include "ZCLThreadName.h"

struct CStoppableThread::CState {
  Body body;
  CHandle stop;
  const char* name;
};

CStoppableThread::~CStoppableThread() { StopOrLetGo(); }

DWORD WINAPI CStoppableThread::ThreadProc(LPVOID param) {
  // The thread owns this heap copy of the state pointer and frees it when the body returns.
  std::unique_ptr<std::shared_ptr<CState>> state(static_cast<std::shared_ptr<CState>*>(param));
  ZCLGuarded(2, ZCL_SITE, [&] {
    ZCLSetThreadName(static_cast<DWORD>(-1), (*state)->name);
    (*state)->body((*state)->stop.Get());
  });
  return 0;
}

bool CStoppableThread::Start(Body body) {
  StopOrLetGo();
  auto state = std::make_shared<CState>();
  state->body = std::move(body);
  state->name = m_name;
  // Manual reset keeps the event set, so every wait in the body sees a stop.
  state->stop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!state->stop) return false;
  std::unique_ptr<std::shared_ptr<CState>> param(new std::shared_ptr<CState>(state));
  m_thread.Reset(CreateThread(nullptr, 0, &CStoppableThread::ThreadProc, param.get(), 0, nullptr));
  if (!m_thread) return false;
  // Released only once the thread exists; on failure the unique_ptr frees it here.
  param.release();
  m_state = state;
  return true;
}

bool CStoppableThread::Stop(DWORD milliseconds) {
  if (!m_thread) return true;
  SetEvent(m_state->stop.Get());
  // On timeout the thread and state stay held, so a later Stop can still join.
  if (WaitForSingleObject(m_thread.Get(), milliseconds) != WAIT_OBJECT_0) return false;
  m_thread.Reset();
  m_state.reset();
  return true;
}

bool CStoppableThread::StopOrLetGo(DWORD milliseconds) {
  if (Stop(milliseconds)) return true;
  ZCLLogMessage(2, nullptr, "The wizard's %s thread did not end in %lu ms; it is left to finish", m_name,
                milliseconds);
  // The thread is left to end on its own with its own copy of the state.
  m_thread.Reset();
  m_state.reset();
  return false;
}

bool CStoppableThread::IsRunning() const { return m_thread && WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT; }

CStoppableThread::Body AnswerWatcher(HWND window, HANDLE done, HANDLE failed, DWORD milliseconds,
                                     CPostedAnswer onDone, CPostedAnswer onFailed, CPostedAnswer onTimeout) {
  return [=](HANDLE stop) {
    const HANDLE waits[] = {stop, done, failed};
    // A wait that fails falls through with this failure answer.
    CPostedAnswer answer = onFailed;  // also when the wait itself failed
    switch (WaitForMultipleObjects(ARRAYSIZE(waits), waits, FALSE, milliseconds)) {
      case WAIT_OBJECT_0:
        // A stopped watcher posts nothing.
        return;
      case WAIT_OBJECT_0 + 1:
        ResetEvent(done);
        answer = onDone;
        break;
      case WAIT_OBJECT_0 + 2:
        ResetEvent(failed);
        break;
      case WAIT_TIMEOUT:
        answer = onTimeout;
        break;
    }
    PostMessageW(window, answer.message, answer.wParam, 0);
  };
}
