/*
 * Implements the simulated library's device-management entries over the shared phone world:
 * handles, listing and looking up phones, renaming them, recording modem configurations, and
 * freeing the structures these entries hand out. Entries that need the world start with DM_ENTRY,
 * which returns ELNYX_NOT_INITIALIZED until the core has a world; most then check the handle
 * against the family's set of open handles. A single family object, made on first use, keeps those
 * handles and two registries of notification targets. Once started, it observes the world and
 * turns the world's numbered change notices into calls on registered IRUVONDeviceNotify sinks and
 * plain callbacks.
 */
#include <windows.h>
#include <algorithm>
#include <set>
#include "SimCore.h"
#include "SimDeviceManagement.h"

// The device-management family of the simulated connectivity library: lists
// the connected phones of the world, describes them and announces phones that
// come, go and change from the core's thread.

using namespace PhoneSim;

namespace {

// RUVON_GetAPIVersion and the lifetime entries both read this one constant, so they always report
// the same version.
const DWORD kRUVONVersion = 31;

// Called from the callers' threads and, for notifications, the core's thread;
// m_lock guards the handles and the last notice told.
class CDeviceManagementFamily : public CSimFamily, public IWorldObserver {
public:
  CDeviceManagementFamily() { InitializeCriticalSection(&m_lock); }

  // Always succeeds. The handle is recorded only after the core issues it, and from then on IsOpen
  // and every handle check accept it.
  DWORD Open(DWORD* handle) {
    *handle = CSimCore::Instance().NewHandle();
    CCriticalSectionGuard lock(m_lock);
    m_handles.insert(*handle);
    return 0;
  }

  // A handle that was never opened, or is closed twice, returns ELNYX_INVALID_HANDLE and leaves
  // the registries alone. A known handle also loses the sinks and callbacks registered under it.
  DWORD Close(DWORD handle) {
    if (!Forget(handle)) return ELNYX_INVALID_HANDLE;
    m_sinks.RemoveHandle(handle);
    m_callbacks.RemoveHandle(handle);
    return 0;
  }

  bool IsOpen(DWORD handle) {
    CCriticalSectionGuard lock(m_lock);
    return m_handles.count(handle) != 0;
  }

  CSinkRegistry& Sinks() { return m_sinks; }
  CSinkRegistry& Callbacks() { return m_callbacks; }

  // The world's record of the phones' changes and of the notices asked for
  // is told in its order, each notice once: the last one told moves on only
  // as each is, so a look that fails first tells everything the next time.
  void OnWorldChanged(CPhoneWorld& world) override {
    // The last told sequence is copied out and the lock is released before the world is read and
    // sinks run, so sink code never runs while m_lock is held.
    DWORD last = 0;
    {
      CCriticalSectionGuard lock(m_lock);
      last = m_lastNotice;
    }
    std::vector<CNotice> notices = world.ReadDeviceChanges(last);
    // For example, if the last told notice is 3 and the first one read is 6, the trace reports 2
    // dropped. A start point of 0 skips this check.
    if (!notices.empty() && last != 0 && notices.front().sequence > last + 1)
      Trace("Device changes were dropped from the world's record before they were told: " +
            std::to_string(notices.front().sequence - last - 1));
    // Consecutive phone changes earn one list update, sent before the next other notice or at the
    // end. For notices 5 (phone, added), 6 (phone, removed), 7 (other, updated): 5 announces
    // added, 6 announces removed, 7 first sends the list update and then announces updated.
    bool listChanged = false;
    for (const CNotice& n : notices) {
      if (n.phoneChange) {
        listChanged = true;
      } else if (listChanged) {
        AnnounceListUpdated();
        listChanged = false;
      }
      if (n.reason == 0)
        AnnounceListUpdated();
      else
        Announce(n.reason, n.serial, LNYXMakeDeviceStatus(n.media, n.info, n.reason));
      // The start point advances only after a notice's announcements return. If announcing throws,
      // that notice and the ones after it are read again on the next change.
      CCriticalSectionGuard lock(m_lock);
      m_lastNotice = n.sequence;
    }
    // A run of phone changes that ends the batch still gets its single list update.
    if (listChanged) AnnounceListUpdated();
  }

  void AnnounceListUpdated() {
    // This takes no notice data, so the coalesced phone changes, reason-0 notices and
    // LNYXRefreshDeviceList can all use it.
    m_sinks.ForEach([](void* sink) { static_cast<IRUVONDeviceNotify*>(sink)->OnDeviceListUpdated(); });
  }

protected:
  void OnStarted() override {
    // Phones already connected are listed, not announced: what the world
    // records after this is, from the observer's first look on.
    std::shared_ptr<CPhoneWorld> world = CSimCore::Instance().World();
    // Without a world the start point is 0, which also disables the dropped-notice trace until
    // something has been told.
    DWORD lastNotice = world ? world->LastNoticeSequence() : 0;
    {
      CCriticalSectionGuard lock(m_lock);
      m_lastNotice = lastNotice;
    }
    // The start point is stored before the observer is added, so the first change already compares
    // against it.
    CSimCore::Instance().AddObserver(this);
  }

  void OnStopping() override {
    // After a stop, every old handle fails the open check, so callers have to open a new handle
    // after a restart.
    CSimCore::Instance().RemoveObserver(this);
    {
      CCriticalSectionGuard lock(m_lock);
      m_handles.clear();
    }
    m_sinks.Clear();
    m_callbacks.Clear();
  }

private:
  bool Forget(DWORD handle) {
    CCriticalSectionGuard lock(m_lock);
    return m_handles.erase(handle) != 0;
  }

  // Added and removed reasons pick their own sink method; every other reason goes to
  // OnDeviceUpdated. Plain callbacks get only the status and serial, so they read the reason from
  // the status built by LNYXMakeDeviceStatus.
  void Announce(DWORD reason, const std::wstring& serialNumber, DWORD status) {
    const WCHAR* serial = serialNumber.c_str();
    m_sinks.ForEach([&](void* p) {
      IRUVONDeviceNotify* sink = static_cast<IRUVONDeviceNotify*>(p);
      if (reason == LNYX_DEVICE_ADDED)
        sink->OnDeviceAdded(serial, status);
      else if (reason == LNYX_DEVICE_REMOVED)
        sink->OnDeviceRemoved(serial, status);
      else
        sink->OnDeviceUpdated(serial, status);
    });
    // LNYXRegisterNotifyCallback stored these function pointers as void*; they are cast back here.
    m_callbacks.ForEach([&](void* p) { reinterpret_cast<LNYX_NOTIFY_CALLBACK>(p)(status, serial); });
  }

  CRITICAL_SECTION m_lock;
  std::set<DWORD> m_handles;
  DWORD m_lastNotice = 0;  // notices up to this one were told
  CSinkRegistry m_sinks;      // IRUVONDeviceNotify
  CSinkRegistry m_callbacks;  // LNYX_NOTIFY_CALLBACK
};

CDeviceManagementFamily& Family() {
  // Created on the first call and never deleted, so no destructor runs for it at process exit.
  static CDeviceManagementFamily* family = new CDeviceManagementFamily();
  return *family;
}

// Declares the local world that entry bodies use. The last line has no semicolon; the use site
// supplies it.
#define DM_ENTRY(name)                                                 \
  SIM_ENTRY(Family(), name);                                           \
  std::shared_ptr<CPhoneWorld> world = CSimCore::Instance().World();   \
  if (!world) return ELNYX_NOT_INITIALIZED

// Every string is a fresh copy and the connection array comes from new[]; LNYXFreeDeviceStructure
// releases both.
void FillDevice(const CPhone& phone, LNYX_DEVICE* device) {
  device->pstrSerialNumber = DupString(phone.serial);
  device->pstrFriendlyName = DupString(phone.friendlyName);
  device->pstrModelName = DupString(phone.model);
  device->pstrManufacturer = DupString(phone.manufacturer);
  // A phone that is known but not connected has no connections.
  const std::vector<CConnection> none;
  const std::vector<CConnection>& connections = phone.connected ? phone.connections : none;
  device->dwNumOfConnections = static_cast<DWORD>(connections.size());
  // No connections gives a null array, which FreeConnections skips and delete[] accepts.
  device->pConnections = connections.empty() ? nullptr : new LNYX_CONNECTION_INFO[connections.size()];
  for (size_t i = 0; i < connections.size(); ++i) {
    LNYX_CONNECTION_INFO& c = device->pConnections[i];
    c.dwDeviceId = connections[i].deviceId;
    c.dwMedia = connections[i].media;
    c.pstrDeviceName = DupString(connections[i].name);
    c.pstrAddress = DupString(connections[i].address);
    c.dwState = connections[i].state;
  }
}

// This frees only the strings inside each entry. The caller deletes the array itself.
void FreeConnections(DWORD count, LNYX_CONNECTION_INFO* connections) {
  if (!connections) return;
  for (DWORD i = 0; i < count; ++i) {
    FreeString(connections[i].pstrDeviceName);
    FreeString(connections[i].pstrAddress);
  }
}

void FreeDevice(LNYX_DEVICE* device) {
  FreeString(device->pstrSerialNumber);
  FreeString(device->pstrFriendlyName);
  FreeString(device->pstrModelName);
  FreeString(device->pstrManufacturer);
  FreeConnections(device->dwNumOfConnections, device->pConnections);
  delete[] device->pConnections;
  // Zeroing leaves null pointers and a zero count behind the freed memory.
  ZeroMemory(device, sizeof(*device));
}

// Null and empty serials both fail here. The entries report either as ELNYX_DEVICE_NOT_FOUND, not
// as a bad pointer.
bool ValidSerial(const WCHAR* serial) { return serial && serial[0]; }

}  // namespace

CSimFamily& PhoneSim::DeviceManagementFamily() { return Family(); }
bool PhoneSim::IsDeviceManagementHandle(DWORD handle) { return Family().IsOpen(handle); }

SIM_FAMILY_LIFETIME(Family(), RUVON_Initialize, RUVON_Terminate, kRUVONVersion)

DWORD WINAPI RUVON_GetAPIVersion() { return kRUVONVersion; }

DWORD WINAPI LNYXOpenDM(DWORD* phDM) {
  try {
    DM_ENTRY("LNYXOpenDM");
    if (!phDM) return ELNYX_INVALID_POINTER;
    return Family().Open(phDM);
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXCloseDM(DWORD hDM) {
  try {
    DM_ENTRY("LNYXCloseDM");
    return Family().Close(hDM);
  }
  SIM_CATCH_ALL
}

// The option values are accepted and ignored; only the handle is checked.
DWORD WINAPI LNYXSetDeviceListOption(DWORD hDM, DWORD, DWORD) {
  try {
    DM_ENTRY("LNYXSetDeviceListOption");
    return Family().IsOpen(hDM) ? 0 : ELNYX_INVALID_HANDLE;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXGetDeviceCount(DWORD hDM, DWORD* pdwCount) {
  try {
    DM_ENTRY("LNYXGetDeviceCount");
    if (!Family().IsOpen(hDM)) return ELNYX_INVALID_HANDLE;
    if (!pdwCount) return ELNYX_INVALID_POINTER;
    *pdwCount = static_cast<DWORD>(world->ListPhones(true).size());
    return 0;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXGetDevices(DWORD hDM, DWORD* pdwCount, LNYX_DEVICE* pDevices) {
  try {
    DM_ENTRY("LNYXGetDevices");
    if (!Family().IsOpen(hDM)) return ELNYX_INVALID_HANDLE;
    // *pdwCount comes in as the array's capacity. A capacity of 0 with a null array is allowed and
    // fills nothing.
    if (!pdwCount || (*pdwCount > 0 && !pDevices)) return ELNYX_INVALID_POINTER;
    std::vector<CPhone> phones = world->ListPhones(true);
    // With capacity 2 and 3 phones, two are filled, *pdwCount becomes 2, and 0 is returned with no
    // sign of the third phone.
    DWORD filled = std::min<DWORD>(*pdwCount, static_cast<DWORD>(phones.size()));
    for (DWORD i = 0; i < filled; ++i) FillDevice(phones[i], &pDevices[i]);
    *pdwCount = filled;
    return 0;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXGetDevice(DWORD hDM, const WCHAR* pstrSerialNumber, LNYX_DEVICE* pDevice) {
  try {
    DM_ENTRY("LNYXGetDevice");
    if (!Family().IsOpen(hDM)) return ELNYX_INVALID_HANDLE;
    if (!pDevice) return ELNYX_INVALID_POINTER;
    CPhone phone;
    // A phone the world knows but that is not connected is still found, and is filled with no
    // connections.
    if (!ValidSerial(pstrSerialNumber) || !world->ReadPhone(pstrSerialNumber, &phone)) return ELNYX_DEVICE_NOT_FOUND;
    FillDevice(phone, pDevice);
    return 0;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXFreeDeviceStructure(DWORD dwCount, LNYX_DEVICE* pDevices) {
  try {
    // There is no DM_ENTRY here, so freeing needs no handle and no world. A null array with count
    // 0 returns 0.
    if (!pDevices) return dwCount ? ELNYX_INVALID_POINTER : 0;
    for (DWORD i = 0; i < dwCount; ++i) FreeDevice(&pDevices[i]);
    return 0;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXRefreshDeviceList(DWORD hDM, DWORD) {
  try {
    DM_ENTRY("LNYXRefreshDeviceList");
    if (!Family().IsOpen(hDM)) return ELNYX_INVALID_HANDLE;
    // The announcement runs later on the core's thread, and the world is not changed. The caller
    // gets 0 before any sink is told.
    CSimCore::Instance().Post([] { Family().AnnounceListUpdated(); });
    return 0;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXRenameFriendlyName(DWORD hDM, const WCHAR* pstrSerialNumber, const WCHAR* pstrName) {
  try {
    DM_ENTRY("LNYXRenameFriendlyName");
    if (!Family().IsOpen(hDM)) return ELNYX_INVALID_HANDLE;
    // Only a null name is rejected; an empty name is accepted.
    if (!pstrName) return ELNYX_INVALID_POINTER;
    CPhone phone;
    if (!ValidSerial(pstrSerialNumber) || !world->ReadPhone(pstrSerialNumber, &phone)) return ELNYX_DEVICE_NOT_FOUND;
    phone.friendlyName = pstrName;
    // The renamed copy is written back whole through PlugPhone.
    world->PlugPhone(phone);
    return 0;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXRegisterNotifyCallback(DWORD hDM, DWORD dwOperation, LNYX_NOTIFY_CALLBACK pfnCallback) {
  try {
    DM_ENTRY("LNYXRegisterNotifyCallback");
    // The open check is passed in rather than tested here, so RegisterSink decides what a closed
    // handle returns.
    return RegisterSink(Family().Callbacks(), Family().IsOpen(hDM), hDM, dwOperation,
                        reinterpret_cast<void*>(pfnCallback));
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXRegisterDMNotifyIF(DWORD hDM, DWORD dwOperation, IRUVONDeviceNotify* pSink) {
  try {
    DM_ENTRY("LNYXRegisterDMNotifyIF");
    return RegisterSink(Family().Sinks(), Family().IsOpen(hDM), hDM, dwOperation, pSink);
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXGetDeviceInfo(DWORD hDM, const WCHAR* pstrSerialNumber, DWORD dwLevel, LNYX_DEVICE_INFO** ppInfo) {
  try {
    DM_ENTRY("LNYXGetDeviceInfo");
    if (!Family().IsOpen(hDM)) return ELNYX_INVALID_HANDLE;
    if (!ppInfo) return ELNYX_INVALID_POINTER;
    if (dwLevel != LNYX_DEVICE_INFO_LEVEL) return ELNYX_INVALID_PARAMETER;
    CPhone phone;
    // Unlike LNYXGetDevice, a phone that is known but not connected counts as not found here.
    if (!ValidSerial(pstrSerialNumber) || !world->ReadPhone(pstrSerialNumber, &phone) || !phone.connected)
      return ELNYX_DEVICE_NOT_FOUND;
    // LNYXFreeDeviceInfoStructure, given the same level, deletes this structure and its three
    // strings.
    LNYX_DEVICE_INFO* info = new LNYX_DEVICE_INFO();
    info->dwSize = sizeof(LNYX_DEVICE_INFO);
    info->dwTypeCode = phone.typeCode;
    info->pstrText1 = DupString(phone.detail1);
    info->pstrText2 = DupString(phone.detail2);
    info->pstrText3 = DupString(phone.detail3);
    info->dwValue = phone.detailValue;
    info->dwCapabilities = phone.capabilities;
    *ppInfo = info;
    return 0;
  }
  SIM_CATCH_ALL
}

DWORD WINAPI LNYXFreeDeviceInfoStructure(DWORD dwLevel, LNYX_DEVICE_INFO* pInfo) {
  try {
    // The level is checked before the null test, so a null pointer with a wrong level is still an
    // error.
    if (dwLevel != LNYX_DEVICE_INFO_LEVEL) return ELNYX_INVALID_PARAMETER;
    if (!pInfo) return 0;
    FreeString(pInfo->pstrText1);
    FreeString(pInfo->pstrText2);
    FreeString(pInfo->pstrText3);
    delete pInfo;
    return 0;
  }
  SIM_CATCH_ALL
}

// The search and pairing entries live in SimDeviceSearch.cpp.
DWORD WINAPI LNYXFreeConnectionInfoStructures(DWORD dwCount, LNYX_CONNECTION_INFO* pConnections) {
  // Releases arrays from LNYXSearchDevices, which builds them with new[]: the strings first, then
  // the array. A null array returns 0 for any count.
  try {
    FreeConnections(dwCount, pConnections);
    delete[] pConnections;
    return 0;
  }
  SIM_CATCH_ALL
}

// Each call is recorded on the phone, in order, for the tests and phonectl;
// what a configuration does on a real phone is not simulated.
DWORD WINAPI LNYXModemConfig(DWORD hDM, const WCHAR* pstrSerialNumber, DWORD dwMedia, LNYX_MODEM_PARAMS,
                             DWORD dwOperation, void** ppData) {
  try {
    DM_ENTRY("LNYXModemConfig");
    if (!Family().IsOpen(hDM)) return ELNYX_INVALID_HANDLE;
    if (!ppData) return ELNYX_INVALID_POINTER;
    *ppData = nullptr;
    if (dwOperation < 1 || dwOperation > 3) return ELNYX_INVALID_PARAMETER;
    // The operation is recorded on the phone before any data is handed out. If the world cannot
    // record it, the result is ELNYX_DEVICE_NOT_FOUND.
    if (!ValidSerial(pstrSerialNumber) || !world->RecordModemOperation(pstrSerialNumber, dwOperation, dwMedia))
      return ELNYX_DEVICE_NOT_FOUND;
    // This comes from HandOutArray, so LNYXFreeModemConfigData must release it through
    // FreeHandedOut rather than with delete.
    LNYX_MODEM_CONFIG_DATA* data = HandOutArray<LNYX_MODEM_CONFIG_DATA>(1);
    data->dwSize = sizeof(LNYX_MODEM_CONFIG_DATA);
    data->dwOperation = dwOperation;
    data->dwMedia = dwMedia;
    *ppData = data;
    return 0;
  }
  SIM_WORLD_CATCH_ALL
}

// Frees the data of any operation; null, unknown and already freed data are left alone.
DWORD WINAPI LNYXFreeModemConfigData(DWORD, void* pData) {
  try {
    SIM_FAULT("LNYXFreeModemConfigData");
    LNYX_MODEM_CONFIG_DATA* data = static_cast<LNYX_MODEM_CONFIG_DATA*>(pData);
    FreeHandedOut(data);
    return 0;
  }
  SIM_CATCH_ALL
}
