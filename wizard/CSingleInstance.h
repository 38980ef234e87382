#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include "CStoppableThread.h"
#include "ZCLHandle.h"

// The wizard's hold on its single-instance name: the auto-reset event a
// second start sets, and a watcher thread that wakes on it and posts
// WM_BRING_TO_FRONT to the main window. Beside the name lies a small shared
// section (the name with " answered") that numbers the starts' requests and
// records the last one the window came forward for, so that an answer ends
// only the starts that asked before it.
// A second start that finds the name taken waits, bounded, for its answer,
// holding no handle of the name meanwhile; should the running wizard give
// the name up (it is closing), one waiting start takes it and shows a wizard
// whose first coming forward answers the others. So a start is never lost
// to a wizard that closes.
// Owned by the main thread; the watcher only waits and posts, never waiting
// on the main thread, so that Release's join is short.
class CSingleInstance {
public:
  CSingleInstance();
  ~CSingleInstance();

  // True when this process holds the name (taken at once, or taken once a
  // wizard gave it up while this start waited); false when a running wizard
  // answered, did not answer within the bound, or the name or its watcher
  // could not be had.
  bool Take(const std::wstring& name, DWORD handOverMilliseconds = kHandOverMilliseconds);
  // The window the watcher posts to; nullptr while there is none.
  void SetWindow(HWND window);
  // Wakes the watcher once, as a second start does.
  void Activate();
  // The window has come forward for every request up to this one (the
  // WM_BRING_TO_FRONT's wParam).
  void Answer(WPARAM request);
  // Gives the name up: the watcher ends first, then the handles go.
  void Release();
  bool IsHeld() const { return static_cast<bool>(m_activation); }

  static const DWORD kHandOverMilliseconds = 10000;

private:
  struct CShared;
  class CRequests;
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  std::shared_ptr<CShared> m_shared;  // the window, shared with the watcher
  std::shared_ptr<CRequests> m_requests;  // shared with the watcher
  CHandle m_activation;
  CStoppableThread m_watcher{"activation watcher"};
};
