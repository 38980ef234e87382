/*
 * Tests the support page's installation worker, the check for which phones need the enhancement
 * driver, and the driver package's installation on the simulated phone. The first test swaps the
 * page's installer for RecordInstall, which blocks on g_release before recording each id, so a
 * second StartInstall can be tried while the first run is still held. DoneProc, on a message-only
 * window, counts WM_INSTALL_DONE and snapshots how many installs were recorded by then. The
 * globals are guarded by g_lock and reset in SetUp, and TearDown clears the installer hook.
 * CDriverValues saves the HKLM driver values on construction and restores or deletes them on
 * destruction, so a test can overwrite them.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>
#include "CLockable.h"
#include "CSupportInstallPage.h"
#include "PageTestHost.h"
#include "SupportInstall.h"
#include "ZCLText.h"
#include "ZCLWait.h"

// The support page's installation worker, the enhancement-driver check and
// the driver package's installation over the simulated phone.

namespace {

using PhoneSim::Testing::RunPhonectl;

const wchar_t kDriverKey[] = L"Software\\Orvex Dialix";

// The ids the worker installed for, in order, and the count seen when the
// done message arrived.
CLockable g_lock;
std::vector<std::wstring> g_installed;
HANDLE g_release = nullptr;
// Copied from g_installed's size when the done message is handled; 3 in the first test shows the
// message came only after the last install.
size_t g_installedAtDone = 0;
int g_doneMessages = 0;

void RecordInstall(const std::wstring& id) {
  // Waits before taking g_lock, so DoneProc and the test can still lock while the worker is held;
  // with no event set it records at once.
  if (g_release) WaitForSingleObject(g_release, 20000);
  CLockGuard lock(&g_lock);
  g_installed.push_back(id);
}

LRESULT CALLBACK DoneProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INSTALL_DONE) {
    CLockGuard lock(&g_lock);
    g_installedAtDone = g_installed.size();
    ++g_doneMessages;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

// The driver values of HKLM, as the test needs them, and back afterwards.
class CDriverValues {
public:
  // m_had is true only when both values read; if either is missing, the destructor clears both,
  // including one that existed alone.
  CDriverValues() { m_had = Read(L"PhoneDriversPath", &m_folder) && Read(L"EnhancementDriverPackageName", &m_name); }
  ~CDriverValues() {
    if (m_had)
      Set(m_folder, m_name);
    else
      Clear();
  }
  static bool Set(const std::wstring& folder, const std::wstring& name) {
    CRegistryKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr))
      return false;
    auto put = [&](const wchar_t* value, const std::wstring& text) {
      // The byte count includes the terminating null: "Enhance.sis" is 11 characters, so (11 + 1)
      // * 2 = 24 bytes.
      return RegSetValueExW(key.Get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    // Short-circuits: if the folder write fails, the name is not written.
    return put(L"PhoneDriversPath", folder) && put(L"EnhancementDriverPackageName", name);
  }
  static void Clear() {
    CRegistryKey key;
    // If the key cannot be opened there is nothing to clear; the delete results are not checked.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, KEY_SET_VALUE, key.Put())) return;
    RegDeleteValueW(key.Get(), L"PhoneDriversPath");
    RegDeleteValueW(key.Get(), L"EnhancementDriverPackageName");
  }

private:
  static bool Read(const wchar_t* value, std::wstring* text) {
    WCHAR data[MAX_PATH] = {0};
    // One WCHAR is held back so the buffer always ends in a null: 520 - 2 = 518 bytes at most, and
    // a longer value makes the read fail.
    DWORD bytes = sizeof(data) - sizeof(WCHAR);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kDriverKey, value, RRF_RT_REG_SZ, nullptr, data, &bytes)) return false;
    *text = data;
    return true;
  }
  bool m_had;
  std::wstring m_folder, m_name;
};

class SupportInstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_host.reset(new CPageTestHost({1}));
    ASSERT_TRUE(m_host->IsReady());
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = &DoneProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PairwellInstallDone";
    RegisterClassExW(&wc);
    // The worker posts WM_INSTALL_DONE here; RegisterClassExW's result is unchecked, so a repeat
    // registration in a later SetUp does not stop the window being created.
    m_notify = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(m_notify);
    CLockGuard lock(&g_lock);
    g_installed.clear();
    g_installedAtDone = 0;
    g_doneMessages = 0;
  }
  void TearDown() override {
    // Later tests, like the last one, then run the page's own installer.
    CSupportInstallPage::SetInstaller(nullptr);
    if (m_notify) DestroyWindow(m_notify);
    m_host.reset();
    CoUninitialize();
  }
  // A package file of the test's own in the scratch world.
  std::wstring MakePackage(const std::wstring& folder, const wchar_t* name) {
    std::ofstream file(ZCLWideToAnsi((folder + L"\\" + name).c_str()), std::ios::binary);
    file << "enhancement driver";
    return folder + L"\\" + name;
  }
  std::string Packages(const wchar_t* serial) {
    std::string packages;
    // The phonectl result is not checked; on failure the returned text stays empty.
    RunPhonectl(std::wstring(L"packages ") + serial, &packages);
    return packages;
  }

  std::unique_ptr<CPageTestHost> m_host;
  HWND m_notify = nullptr;
};

TEST_F(SupportInstallTest, EachIdIsInstalledOnceInOrderAndDoneIsPostedAfterTheLast) {
  CSupportInstallPage page;
  ASSERT_TRUE(page.CreatePage(m_host->Frame(), m_host.get()));
  // Duplicate and empty ids are dropped and first-seen order is kept: six adds give A, B, C.
  for (const wchar_t* id : {L"PHONE-A", L"PHONE-B", L"PHONE-A", L"", L"PHONE-C", L"PHONE-B"}) page.AddDevice(id);
  EXPECT_EQ(page.GetDevices(), (std::vector<std::wstring>{L"PHONE-A", L"PHONE-B", L"PHONE-C"}));

  CHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_release = release.Get();
  CSupportInstallPage::SetInstaller(&RecordInstall);
  ASSERT_TRUE(page.StartInstall(m_notify));
  // Refused because the worker is still blocked in RecordInstall on the unset event.
  EXPECT_FALSE(page.StartInstall(m_notify)) << "one installation at a time";
  SetEvent(release.Get());
  // Pumping is needed because DoneProc runs on this thread's message loop.
  ASSERT_TRUE(PumpUntil([] { return g_doneMessages > 0; }));
  g_release = nullptr;
  CLockGuard lock(&g_lock);
  EXPECT_EQ(g_installed, (std::vector<std::wstring>{L"PHONE-A", L"PHONE-B", L"PHONE-C"}));
  EXPECT_EQ(g_installedAtDone, 3u);
  EXPECT_EQ(g_doneMessages, 1);
  ShowWindow(page.m_hWnd, SW_SHOW);  // its picture showed the host's empty frame
  SavePageScreenshot(L"page_support");
}

TEST_F(SupportInstallTest, OnlyAPhoneOfTheEnhancementTypeNeedsTheDriver) {
  ASSERT_EQ(RunPhonectl(L"plug ENH --name Enhanced --conn 4,cable,,901"), 0u);
  ASSERT_EQ(RunPhonectl(L"plug PLAIN --name Plain --conn 4,cable,,902"), 0u);
  ASSERT_EQ(RunPhonectl(L"devicetype ENH 0x2000020"), 0u);
  ASSERT_EQ(RunPhonectl(L"devicetype PLAIN 0x2000021"), 0u);
  EXPECT_TRUE(NeedsEnhancementDriver(L"ENH"));
  EXPECT_FALSE(NeedsEnhancementDriver(L"PLAIN"));
  // A serial that was never plugged in needs no driver.
  EXPECT_FALSE(NeedsEnhancementDriver(L"NOT-THERE"));
}

TEST_F(SupportInstallTest, ThePackagePathNeedsBothValues) {
  CDriverValues keep;
  ASSERT_TRUE(CDriverValues::Set(L"C:\\Drivers", L"Enhance.sis"));
  // The folder and name are joined with one backslash; an empty name or missing values give an
  // empty path.
  EXPECT_EQ(EnhancementDriverPackagePath(), L"C:\\Drivers\\Enhance.sis");
  ASSERT_TRUE(CDriverValues::Set(L"C:\\Drivers", L""));
  EXPECT_EQ(EnhancementDriverPackagePath(), L"");
  CDriverValues::Clear();
  EXPECT_EQ(EnhancementDriverPackagePath(), L"");
}

TEST_F(SupportInstallTest, TheInstallationPutsTheDriverOnAnEnhancementPhoneOnly) {
  CDriverValues keep;
  WCHAR temp[MAX_PATH] = {0};
  GetTempPathW(MAX_PATH, temp);
  std::wstring package = MakePackage(temp, L"PagesEnhancement.sis");
  // GetTempPathW ends with a backslash; dropping it keeps a single separator when the folder and
  // name are joined.
  ASSERT_TRUE(CDriverValues::Set(std::wstring(temp).substr(0, wcslen(temp) - 1), L"PagesEnhancement.sis"));
  ASSERT_EQ(RunPhonectl(L"plug ENH --name Enhanced --conn 4,cable,,911"), 0u);
  ASSERT_EQ(RunPhonectl(L"plug PLAIN --name Plain --conn 4,cable,,912"), 0u);
  ASSERT_EQ(RunPhonectl(L"devicetype ENH 0x2000020"), 0u);

  CSupportInstallPage page;
  ASSERT_TRUE(page.CreatePage(m_host->Frame(), m_host.get()));
  page.AddDevice(L"ENH");
  page.AddDevice(L"PLAIN");
  ASSERT_TRUE(page.StartInstall(m_notify));
  // No installer hook is set, so this waits up to 120 seconds for the real installation over the
  // simulated phones.
  ASSERT_TRUE(ZCLWaitUntil([] { return g_doneMessages > 0; }, 120000));
  EXPECT_NE(Packages(L"ENH").find("PagesEnhancement.sis"), std::string::npos) << Packages(L"ENH");
  EXPECT_EQ(Packages(L"PLAIN").find("PagesEnhancement.sis"), std::string::npos) << Packages(L"PLAIN");
  DeleteFileW(package.c_str());
}

}  // namespace
