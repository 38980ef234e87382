#include <windows.h>
#include "CPairwellDlg.h"
#include "CAuthenticatePage.h"
#include "CDeviceManagement.h"
#include "CPairwellApp.h"
#include "CSearchPhonePage.h"
#include "SupportInstall.h"
#include "TrelkApi.h"
#include "WizardMessage.h"
#include "ZCLFrame.h"
#include "ZCLLogger.h"

// The wizard's pairing with a Bluetooth phone: the request to the search
// worker, the watcher that waits for its answer, and what follows the answer.

namespace {

const DWORD kPairingWait = 180000;

}  // namespace

// --- Pairing.

bool CPairwellDlg::MakeTrusted(const std::wstring& address) {
  CDeviceManagement manager;
  return manager.IsOpen() &&
         LNYXChangeDeviceTrustedState(manager.Get(), LNYX_TRUST_TRUST, address.c_str(), nullptr, nullptr) == 0;
}

void CPairwellDlg::StartPairing() {
  CWizardEvents& events = CPairwellApp::Get()->Events();
  std::wstring passcode = m_authenticatePage->GetPasscode().substr(0, CWizardEvents::kPasscodeLimit);
  SetButtons(0, 0);
  if (passcode.empty()) {
    ShowWizardMessage(m_hWnd, kPairingFailedText);
    SetButtons(1, 1);
    return;
  }
  CSearchEntry entry;
  events.SetSelectedDeviceAddress(m_searchPage->GetSelectedEntry(&entry) ? entry.address
                                                                         : m_authenticatePage->GetEntry().address);
  events.SetPairingPasscode(passcode);
  StopPairingWatcher();
  // Cleared before the request: an answer that comes before the watcher
  // waits is then still there for it.
  HANDLE done = events.Get(CWizardEvents::PairDone), failed = events.Get(CWizardEvents::PairFailed);
  ResetEvent(done);
  ResetEvent(failed);
  SetEvent(events.Get(CWizardEvents::PairRequest));
  bool started = m_pairingWatcher.Start(AnswerWatcher(m_hWnd, done, failed, kPairingWait, {WM_PAIRING_DONE, 0},
                                                      {WM_PAIRING_FAILED, 0}, {WM_PAIRING_TIMED_OUT, 0}));
  if (!started) ZCLLogMessage(2, nullptr, "Pairwell: the pairing watcher did not start");
}

void CPairwellDlg::StopPairingWatcher() { m_pairingWatcher.StopOrLetGo(CStoppableThread::kWatcherJoinMilliseconds); }

LRESULT CPairwellDlg::OnPairingDone(UINT, WPARAM, LPARAM, BOOL&) {
  // The page changes when the phone arrives; Back leads out should it never
  // come (unless it came already and the support check has begun).
  if (m_state == kAuthenticate && !m_checkingSupport) SetButtons(1, 0);
  std::wstring serial;
  if (FindDeviceByAddress(CPairwellApp::Get()->Events().SelectedDeviceAddress(), &serial)) {
    // Every operation's data is given back, not only the last one's.
    ConfigurePhoneModem(serial, {kModemConfigRemove, kModemConfigCreate});
  }
  return 0;
}

// A watcher's answer that comes after the user left the authenticate page
// is not the page the user now sees: its buttons, box or troubleshooting
// would pull the user back into a pairing left behind.
LRESULT CPairwellDlg::OnPairingFailed(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_state != kAuthenticate) return 0;
  SetButtons(1, 1);
  ShowWizardMessage(m_hWnd, kPairingFailedText);
  return 0;
}

LRESULT CPairwellDlg::OnPairingTimedOut(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_state != kAuthenticate) return 0;
  SetButtons(1, 0);
  ShowTroubleshoot();
  return 0;
}
