/*
 * Creates the wizard's unnamed, manual-reset, initially unset events, and keeps the selected
 * address and the passcode behind one lock, handing out copies.
 */
#include <windows.h>
#include "CWizardEvents.h"

bool CWizardEvents::Create() {
  for (CHandle& event : m_events) {
    event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Stops at the first failure; the events created before it stay held.
    if (!event) return false;
  }
  return true;
}

void CWizardEvents::SetSelectedDeviceAddress(const std::wstring& address) {
  CLockGuard lock(&m_lock);
  m_selectedDeviceAddress = address;
}

std::wstring CWizardEvents::SelectedDeviceAddress() {
  CLockGuard lock(&m_lock);
  return m_selectedDeviceAddress;
}

void CWizardEvents::SetPairingPasscode(const std::wstring& passcode) {
  CLockGuard lock(&m_lock);
  m_pairingPasscode = passcode.substr(0, kPasscodeLimit);
}

std::wstring CWizardEvents::PairingPasscode() {
  CLockGuard lock(&m_lock);
  return m_pairingPasscode;
}
