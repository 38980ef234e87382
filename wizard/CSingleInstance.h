#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include "CStoppableThread.h"
#include "ZCLHandle.h"

// The wizard's hold on its single-instance name: the auto-reset event a
// second start sets, a watcher thread that wakes on it and posts
// WM_BRING_TO_FRONT to the main window, and an answer event (the name with
// " answered") that the main window sets once it has come forward.
// A second start that finds the name taken waits, bounded, for that answer;
// should the running wizard give the name up meanwhile (it is closing), the
// start takes the name and shows a wizard of its own. So a start is never
// lost to a wizard that closes.
// Owned by the main thread; the watcher only waits and posts, never waiting
// on the main thread, so that Release's join is short.
class CSingleInstance {
public:
  CSingleInstance();
  ~CSingleInstance();

  // True when this process holds the name (taken at once, or handed over by
  // a wizard that gave it up while this start waited); false when a running
  // wizard answered, did not answer within the bound, or the name could not
  // be made.
  bool Take(const std::wstring& name, DWORD handOverMilliseconds = kHandOverMilliseconds);
  // The window the watcher posts to; nullptr while there is none.
  void SetWindow(HWND window);
  // Wakes the watcher once, as a second start does.
  void Activate();
  // The window has come forward for a start.
  void Answer();
  // Gives the name up: the watcher ends first, then the handles go.
  void Release();
  bool IsHeld() const { return static_cast<bool>(m_activation); }

  static const DWORD kHandOverMilliseconds = 10000;

private:
  struct CShared;
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  std::shared_ptr<CShared> m_shared;  // the window, shared with the watcher
  CHandle m_activation;
  CHandle m_answer;
  CStoppableThread m_watcher{"activation watcher"};
};
