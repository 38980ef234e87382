#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "CLockable.h"
#include "LanyxTest.h"
#include "PhoneWorld.h"
#include "SimTestSupport.h"
#include "TrelkApi.h"
#include "ZCLException.h"
#include "ZCLHandle.h"
#include "ZCLWait.h"

// Every change of the phones reaches a registered device callback once, in
// the world's order, however many of the library's looks at the world fail.

namespace PhoneSim {
namespace {

using Testing::CFileLock;
using Testing::CLanyxTest;
using Testing::FinishProgram;
using Testing::StartProgram;

const DWORD kBound = 30000;
const DWORD kBluetoothArrival = 0x08050001;  // media 8, information 5, added

// What the callback was told, from the library's thread.
struct CTold {
  DWORD reason;
  std::wstring serial;
  DWORD status;
};
CLockable g_toldLock;
std::vector<CTold> g_told;

DWORD CALLBACK OnDevice(DWORD status, const WCHAR* serial) {
  CLockGuard guard(&g_toldLock);
  g_told.push_back(CTold{status & 0xFFFF, serial ? serial : L"", status});
  return 0;
}

// The phone's notices as the callback heard them: reason, status.
std::vector<std::pair<DWORD, DWORD>> ToldOf(const std::wstring& serial) {
  std::vector<std::pair<DWORD, DWORD>> of;
  CLockGuard guard(&g_toldLock);
  for (const CTold& t : g_told)
    if (t.serial == serial) of.push_back(std::make_pair(t.reason, t.status));
  return of;
}

// Keeps the world locked from another process; ends it on every path.
class CWorldHolder {
public:
  explicit CWorldHolder(const std::wstring& serial) {
    std::wstring tag = std::to_wstring(GetCurrentProcessId());
    m_held.Reset(CreateEventW(nullptr, TRUE, FALSE, (L"phone_tests.held." + tag).c_str()));
    m_release.Reset(CreateEventW(nullptr, TRUE, FALSE, (L"phone_tests.release." + tag).c_str()));
    m_process = StartProgram(L"simwatch.exe", L"hold phone_tests.held." + tag + L" phone_tests.release." + tag +
                                                  L" " + serial);
  }
  ~CWorldHolder() {
    Release();
    if (m_process && WaitForSingleObject(m_process.Get(), kBound) != WAIT_OBJECT_0)
      TerminateProcess(m_process.Get(), 1);
  }
  bool WaitHeld() {
    HANDLE either[2] = {m_held.Get(), m_process.Get()};
    return m_process && WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
  }
  void Release() { SetEvent(m_release.Get()); }
  DWORD Finish() {
    Release();
    return FinishProgram(std::move(m_process));
  }

private:
  CHandle m_held, m_release, m_process;
};

class DeviceWatchTest : public CLanyxTest {
protected:
  void SetUp() override {
    CLanyxTest::SetUp();
    if (HasFatalFailure()) return;
    {
      CLockGuard guard(&g_toldLock);
      g_told.clear();
    }
    m_trace = m_scratch.Folder() + L"\\trace.txt";
    SetEnvironmentVariableW(L"TRELKSIM_TRACE", m_trace.c_str());
    // A world locked elsewhere fails a look within a second, not half a minute.
    SetEnvironmentVariableW(L"TRELKSIM_LOCK_WAIT_MS", L"1000");
  }
  void TearDown() override {
    if (m_listening) {
      Named<decltype(LNYXRegisterNotifyCallback)>("LNYXRegisterNotifyCallback")(m_handle, TRELK_NOTIFY_UNREGISTER,
                                                                                 OnDevice);
      Named<decltype(RUVON_Terminate)>("RUVON_Terminate")(0);
    }
    SetEnvironmentVariableW(L"TRELKSIM_TRACE", nullptr);
    SetEnvironmentVariableW(L"TRELKSIM_LOCK_WAIT_MS", nullptr);
  }

  // Initialises the device management and registers the callback.
  void Listen() {
    ASSERT_EQ(Named<decltype(RUVON_Initialize)>("RUVON_Initialize")(31, 0), 0u);
    m_listening = true;
    ASSERT_EQ(Named<decltype(LNYXOpenDM)>("LNYXOpenDM")(&m_handle), 0u);
    ASSERT_EQ(Named<decltype(LNYXRegisterNotifyCallback)>("LNYXRegisterNotifyCallback")(
                  m_handle, TRELK_NOTIFY_REGISTER, OnDevice),
              0u);
  }

  void Plug(const std::wstring& serial) {
    CPhone phone;
    phone.serial = serial;
    phone.info = 5;
    phone.connections.push_back(CConnection());
    phone.connections[0].media = LNYX_MEDIA_BLUETOOTH;
    ASSERT_TRUE(m_world->PlugPhone(phone));
  }

  bool WaitTold(const std::wstring& serial, size_t count) {
    return ZCLWaitUntil([&] { return ToldOf(serial).size() >= count; }, kBound);
  }

  // Everything before a marker phone's arrival has been told: the world's
  // changes come in their order.
  void Settle() {
    Plug(L"MARK");
    ASSERT_TRUE(WaitTold(L"MARK", 1));
  }

  size_t TracedFailures() {
    std::string text;
    CHandle file(CreateFileW(m_trace.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    char buffer[4096];
    DWORD n = 0;
    while (file && ReadFile(file.Get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) text.append(buffer, n);
    size_t count = 0;
    for (size_t at = text.find("A look at the world failed"); at != std::string::npos;
         at = text.find("A look at the world failed", at + 1))
      ++count;
    return count;
  }

  std::wstring m_trace;
  DWORD m_handle = 0;
  bool m_listening = false;
};

TEST_F(DeviceWatchTest, AnArrivalSurvivesLooksThatFailAndIsToldOnce) {
  Listen();
  {
    // The failures and the phone meet the library's thread at one look.
    CPhoneWorld::CLock lock(*m_world);
    m_world->InjectFault(kLookEntry, ELNYX_FAILED_TIMEOUT, 2);
    Plug(L"Q");
  }
  ASSERT_TRUE(WaitTold(L"Q", 1));
  Settle();
  std::vector<std::pair<DWORD, DWORD>> told = ToldOf(L"Q");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].second, kBluetoothArrival);
  EXPECT_EQ(TracedFailures(), 2u);
  DWORD code = 0;
  EXPECT_FALSE(m_world->TakeFault(kLookEntry, &code));
}

TEST_F(DeviceWatchTest, AnArrivalWaitsOutAWorldLockedByAnotherProcess) {
  Listen();
  CWorldHolder holder(L"Q");
  ASSERT_TRUE(holder.WaitHeld());
  ASSERT_TRUE(ZCLWaitUntil([&] { return TracedFailures() > 0; }, kBound)) << "no look outlasted the lock";
  EXPECT_TRUE(ToldOf(L"Q").empty());
  EXPECT_EQ(holder.Finish(), 0u);
  ASSERT_TRUE(WaitTold(L"Q", 1));
  Settle();
  EXPECT_EQ(ToldOf(L"Q").size(), 1u);
}

// Between two looks the phone left and came back: both are told, in order.
TEST_F(DeviceWatchTest, AnUnplugAndPlugBetweenTwoLooksAreToldInOrder) {
  Listen();
  {
    CPhoneWorld::CLock lock(*m_world);
    ASSERT_TRUE(m_world->UnplugPhone(L"P"));
    CPhone phone;
    ASSERT_TRUE(m_world->ReadPhone(L"P", &phone));
    phone.connected = true;
    ASSERT_TRUE(m_world->PlugPhone(phone));
  }
  ASSERT_TRUE(WaitTold(L"P", 2));
  Settle();
  std::vector<std::pair<DWORD, DWORD>> told = ToldOf(L"P");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].first, LNYX_DEVICE_REMOVED);
  EXPECT_EQ(told[1].first, LNYX_DEVICE_ADDED);
}

// A phone plugged in while the new observer has not looked yet is told once;
// the phone there before it started is listed, never told.
TEST_F(DeviceWatchTest, AnObserverThatHasNotLookedYetMissesNothing) {
  m_world->InjectDelay(kLookEntry, kBound, 1);
  Listen();
  Plug(L"Q");
  m_world->ClearFaults();  // the held look goes on
  ASSERT_TRUE(WaitTold(L"Q", 1));
  Settle();
  EXPECT_EQ(ToldOf(L"Q").size(), 1u);
  EXPECT_TRUE(ToldOf(L"P").empty());
}

// The world's record of phone changes, read directly.
class DeviceRecordTest : public ::testing::Test {
protected:
  Testing::CScratchWorld m_scratch;
  CPhoneWorld m_world{m_scratch.Folder()};
};

TEST_F(DeviceRecordTest, PhoneChangesAndNoticesShareOneSequence) {
  CPhone phone;
  phone.serial = L"R";
  ASSERT_TRUE(m_world.PlugPhone(phone));
  m_world.AnnounceDevice(LNYX_DEVICE_UPDATED, L"X", 8, 2);
  phone.friendlyName = L"renamed";
  ASSERT_TRUE(m_world.PlugPhone(phone));
  ASSERT_TRUE(m_world.PlugPhone(phone));  // nothing changed: nothing to tell
  ASSERT_TRUE(m_world.SetDeviceType(L"R", 7));
  ASSERT_TRUE(m_world.UnplugPhone(L"R"));
  ASSERT_TRUE(m_world.UnplugPhone(L"R"));  // gone already
  phone.friendlyName = L"away";
  phone.connected = false;
  ASSERT_TRUE(m_world.PlugPhone(phone));  // a change while away is not told
  phone.connected = true;
  ASSERT_TRUE(m_world.PlugPhone(phone));
  ASSERT_TRUE(m_world.RemovePhone(L"R"));

  std::vector<CNotice> all = m_world.ReadDeviceChanges(0);
  const DWORD reasons[] = {LNYX_DEVICE_ADDED,   LNYX_DEVICE_UPDATED, LNYX_DEVICE_UPDATED, LNYX_DEVICE_UPDATED,
                           LNYX_DEVICE_REMOVED, LNYX_DEVICE_ADDED,   LNYX_DEVICE_REMOVED};
  ASSERT_EQ(all.size(), 7u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].sequence, i + 1);
    EXPECT_EQ(all[i].reason, reasons[i]) << i;
    EXPECT_EQ(all[i].phoneChange, i != 1) << i;
  }
  EXPECT_EQ(m_world.LastNoticeSequence(), 7u);
  std::vector<CNotice> asked = m_world.ReadNotices(0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].serial, L"X");
  EXPECT_EQ(m_world.ReadDeviceChanges(5).size(), 2u);
  // A watcher that read a record since emptied gets the new one whole.
  ASSERT_TRUE(m_world.DeleteWorldFile(L"notices.txt"));
  ASSERT_TRUE(m_world.PlugPhone(phone));
  std::vector<CNotice> again = m_world.ReadDeviceChanges(7);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].reason, LNYX_DEVICE_ADDED);
}

// Nothing is told of a change that did not happen.
TEST_F(DeviceRecordTest, APlugThatFailsRecordsNothing) {
  CPhone phone;
  phone.serial = L"R";
  ASSERT_TRUE(m_world.PlugPhone(phone));
  ASSERT_TRUE(m_world.UnplugPhone(L"R"));
  {
    CFileLock identity(m_scratch.Folder() + L"\\phones\\R\\phone.txt");
    ASSERT_TRUE(identity.IsHeld());
    EXPECT_THROW(m_world.PlugPhone(phone), ZCLException);
  }
  EXPECT_EQ(m_world.LastNoticeSequence(), 2u);
  ASSERT_TRUE(m_world.PlugPhone(phone));
  std::vector<CNotice> after = m_world.ReadDeviceChanges(2);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].sequence, 3u);
}

}  // namespace
}  // namespace PhoneSim
