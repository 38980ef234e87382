/*
 * Runs the support-package installation on the page's worker thread, handling the page's device
 * ids one after another through a replaceable per-id installer. When the list is through, it posts
 * WM_INSTALL_DONE to the window StartInstall was given. StartInstall copies both the id list and
 * the current installer into the thread body, so a later AddDevice or SetInstaller only affects
 * the next run. Destroying the page stops the worker: it waits up to the page's long join time,
 * then lets a still-busy thread finish alone.
 */
#include <windows.h>
#include <algorithm>
#include "CSupportInstallPage.h"
#include "SupportInstall.h"
#include "SutrelSupportSetup.h"
#include "ZCLLogger.h"

namespace {

const DWORD kInstallFlags = 0x80;

// This is the default installer. An Install failure is only logged, and the enhancement driver is
// still checked and installed for the same id afterwards.
void InstallForDevice(const std::wstring& deviceId) {
  HRESULT hr = Install(deviceId.c_str(), kInstallFlags);
  if (FAILED(hr)) ZCLLogMessage(2, nullptr, "Pairwell: the support packages were not installed: 0x%08lX", hr);
  if (!NeedsEnhancementDriver(deviceId)) return;
  std::wstring package = EnhancementDriverPackagePath();
  InstallEnhancementDriver(deviceId, package);
}

CSupportInstallPage::Installer volatile g_installer = &InstallForDevice;

}  // namespace

CSupportInstallPage::Installer CSupportInstallPage::SetInstaller(Installer installer) {
  Installer previous = g_installer;
  // A null argument restores the default, so a run never copies a null installer.
  g_installer = installer ? installer : &InstallForDevice;
  return previous;
}

LRESULT CSupportInstallPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  InitTitle(IDC_SUPPORT_TITLE);
  const CPageText texts[] = {{IDC_SUPPORT_TITLE, 5153}, {IDC_SUPPORT_TEXT1, 5154}, {IDC_SUPPORT_TEXT2, 5155},
                             {IDC_SUPPORT_TEXT3, 5122}};
  SetTexts(texts, ARRAYSIZE(texts));
  for (int id : {IDC_SUPPORT_TEXT1, IDC_SUPPORT_TEXT2, IDC_SUPPORT_TEXT3}) SetItemFont(id, m_host->TextFont());
  return TRUE;
}

LRESULT CSupportInstallPage::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Left FALSE so that WM_DESTROY also goes on to the chained wizard-page handler.
  handled = FALSE;
  m_worker.StopOrLetGo(kJoinMilliseconds);
  return 0;
}

void CSupportInstallPage::AddDevice(const std::wstring& deviceId) {
  if (deviceId.empty()) return;
  // The linear search keeps each id once and in the order it was first added.
  if (std::find(m_devices.begin(), m_devices.end(), deviceId) == m_devices.end()) m_devices.push_back(deviceId);
}

bool CSupportInstallPage::StartInstall(HWND notify) {
  // A running installation is refused rather than restarted, since Start would first stop the body
  // it replaces.
  if (m_worker.IsRunning()) return false;
  std::vector<std::wstring> devices = m_devices;
  Installer installer = g_installer;
  // An installation cannot be broken off: the stop event only skips the ids
  // not begun yet.
  return m_worker.Start([devices, installer, notify](HANDLE stop) {
    for (const std::wstring& device : devices) {
      // A stop also skips the WM_INSTALL_DONE post, so the window hears nothing of a run cut
      // short.
      if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return;
      installer(device);
    }
    PostMessageW(notify, WM_INSTALL_DONE, 0, 0);
  });
}
