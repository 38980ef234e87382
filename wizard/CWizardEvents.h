#pragma once
#include <windows.h>
#include <string>
#include "CLockable.h"
#include "ZCLHandle.h"

// The events the wizard's pages and worker threads meet through, all
// manual-reset and unnamed, and the two texts handed along with them.
// Made on the main thread; the events and the texts may be used from any
// thread (the texts under their own lock).
class CWizardEvents {
public:
  enum Id {
    SearchRequest, DeviceListRequest, SearchDone, SearchFailed, SearchCancel, SearchThreadQuit,
    UnpairRequest, UnpairDone, UnpairFailed, PairRequest, PairDone, PairFailed, WizardCancel, Count
  };
  bool Create();
  HANDLE Get(Id id) const { return m_events[id].Get(); }

  void SetSelectedDeviceAddress(const std::wstring& address);
  std::wstring SelectedDeviceAddress();
  // At most 49 characters are kept.
  void SetPairingPasscode(const std::wstring& passcode);
  std::wstring PairingPasscode();

  static const size_t kPasscodeLimit = 49;

private:
  CHandle m_events[Count];
  CLockable m_lock;  // guards the two texts
  std::wstring m_selectedDeviceAddress;
  std::wstring m_pairingPasscode;
};
