/*
 * Wraps a COM connection manager and a device-library handle for one thread. Initialize creates
 * the manager, reads which media exist, opens the handle and caches the device list; when asked to
 * register, it also creates a message-only window and hooks the library's notification callback.
 * The callback runs on the library's thread and only posts a heap copy of the serial to that
 * window. WindowProc then runs HandleNotification on the utility's own thread, which tells the
 * sink and rebuilds the cached list under m_listLock. Search, trust changes and plugin calls use
 * the handle and manager that Initialize set up.
 */
#include <windows.h>
#include <memory>
#include "CMediaUtility.h"
#include "CLockable.h"
#include "ComBSTR.h"
#include "ZCLFrame.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

const UINT kNotifyMessage = WM_APP + 1;
const wchar_t kWindowClass[] = L"PairwellMediaUtility";

// Indexed by the medium number GetMedium reports (0 to 3), as kMediumMasks is. Slot 2 holds
// GUID_NULL and is never switched on, because EnableMedium refuses kMediaBluetooth.
const GUID kMediumIds[4] = {
    {0x45DE04A6, 0x22B9, 0x41A4, {0x98, 0x83, 0x78, 0x8B, 0x69, 0x2A, 0x1E, 0x1F}},
    {0x23399C73, 0x7D90, 0x4EA6, {0xBA, 0x20, 0x54, 0x35, 0xE8, 0x50, 0xF7, 0x9E}},
    GUID_NULL,
    {0x9A34CBAD, 0x3DAB, 0x4439, {0x9D, 0x6E, 0xFE, 0x71, 0x7F, 0x04, 0xC2, 0x24}},
};
const DWORD kMediumMasks[4] = {kMediaInfrared, kMediaCable, kMediaBluetooth, kMediaCable2};
const BYTE kNoMedium = 255;
// LoadPlugins lists only elements whose medium equals this value.
const BYTE kPluginMedium = 2;

struct KnownPlugin {
  const wchar_t* id;
  UINT textId;
};
const KnownPlugin kKnownPlugins[] = {{L"{931EAAEF-6EC9-4668-A52E-405B4030931A}", 5142},
                                     {L"{7892EA7F-B2EB-4a8f-A52A-AFB9CFC46643}", 5141},
                                     {L"{1C21E39A-50AB-4f15-9FFA-D93152A192F1}", 5143}};

// The utility that registered with the library, and its window. Set and
// cleared on that utility's thread, read on the library's.
CRITICAL_SECTION* RegisteredLock() {
  // The lock is created on first use and never deleted, so it stays usable no matter how late a
  // library callback arrives. Function-local static initialisation is thread-safe in C++11.
  static CRITICAL_SECTION* lock = [] {
    CRITICAL_SECTION* cs = new CRITICAL_SECTION;
    InitializeCriticalSection(cs);
    return cs;
  }();
  return lock;
}
// Only one window is published at a time; a later registering utility replaces it, and each
// destructor clears it only when it is still its own.
HWND g_registeredWindow = nullptr;

std::wstring Text(const WCHAR* text) { return text ? text : L""; }

}  // namespace

CMediaUtility::CMediaUtility(bool registerCallback) : m_registers(registerCallback) {
  for (DWORD medium = 0; medium < 4; ++medium) {
    m_mediumMask[medium] = kMediumMasks[medium];
    m_mediumEnabled[medium] = false;
  }
}

// The global is cleared first, under the lock, so the callback cannot post to this window while
// queued copies are drained and the window is destroyed.
CMediaUtility::~CMediaUtility() {
  if (m_window) {
    {
      CCriticalSectionGuard lock(*RegisteredLock());
      if (g_registeredWindow == m_window) g_registeredWindow = nullptr;
    }
    // Copies posted but not handled are freed with their messages.
    MSG msg;
    while (PeekMessageW(&msg, m_window, kNotifyMessage, kNotifyMessage, PM_REMOVE))
      delete reinterpret_cast<std::wstring*>(msg.lParam);
    DestroyWindow(m_window);
  }
  m_manager.Release();
  // The handle is closed only if LNYXOpenDM succeeded.
  if (m_handleOpen) LNYXCloseDM(m_handle);
}

bool CMediaUtility::Initialize() {
  bool ok = false;
  // ok stays false only when the manager cannot be created; a failed LNYXOpenDM or window creation
  // still returns true, with no handle or no notifications.
  ZCLGuarded(2, ZCL_SITE, [&] {
    if (FAILED(CoCreateInstance(CLSID_QorsalConnectionManager, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IQorsalConnectionManager, reinterpret_cast<void**>(&m_manager))))
      return;
    RefreshMedia();
    if (LNYXOpenDM(&m_handle) == 0) {
      m_handleOpen = true;
      QueryDeviceList();
      if (m_registers) {
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
        WNDCLASSEXW wc = {sizeof(wc)};
        // The class is registered once per module, and later utilities reuse it.
        if (!GetClassInfoExW(instance, kWindowClass, &wc)) {
          wc = WNDCLASSEXW{sizeof(wc)};
          wc.lpfnWndProc = &CMediaUtility::WindowProc;
          wc.hInstance = instance;
          wc.lpszClassName = kWindowClass;
          RegisterClassExW(&wc);
        }
        // HWND_MESSAGE makes a message-only window owned by the calling thread, so notifications
        // are handled by that thread's message loop.
        m_window = CreateWindowExW(0, kWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (m_window) {
          // The pointer is stored before the window is published, so any posted message finds its
          // utility.
          SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
          {
            CCriticalSectionGuard lock(*RegisteredLock());
            g_registeredWindow = m_window;
          }
          LNYXRegisterNotifyCallback(m_handle, TRELK_NOTIFY_REGISTER, &CMediaUtility::NotifyCallback);
        }
      }
    }
    ok = true;
  });
  return ok;
}

// On the library's thread: a copy of the record goes to the registered
// utility's thread; nothing else is touched here.
DWORD CALLBACK CMediaUtility::NotifyCallback(DWORD status, const WCHAR* serial) {
  ZCLGuarded(2, ZCL_SITE, [&] {
    // The copy is made before the lock is taken. If no window is registered or the post fails,
    // unique_ptr frees it; on success the message owns it until WindowProc or the destructor's
    // drain deletes it.
    std::unique_ptr<std::wstring> copy(new std::wstring(Text(serial)));
    CCriticalSectionGuard lock(*RegisteredLock());
    if (g_registeredWindow &&
        PostMessageW(g_registeredWindow, kNotifyMessage, status, reinterpret_cast<LPARAM>(copy.get())))
      copy.release();
  });
  return 0;
}

LRESULT CALLBACK CMediaUtility::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kNotifyMessage) return DefWindowProcW(window, msg, wParam, lParam);
  // Ownership is taken before the self check, so the copy is freed even with no utility attached.
  std::unique_ptr<std::wstring> serial(reinterpret_cast<std::wstring*>(lParam));
  CMediaUtility* self = reinterpret_cast<CMediaUtility*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) ZCLGuarded(2, ZCL_SITE, [&] { self->HandleNotification(static_cast<DWORD>(wParam), *serial); });
  return 0;
}

// At most kMaxConnections connections are copied. A Bluetooth connection with a non-empty name
// replaces the friendly name, and the last Bluetooth connection wins.
CMediaDevice CMediaUtility::MakeRecord(const LNYX_DEVICE& device) {
  CMediaDevice record;
  record.displayName = Text(device.pstrFriendlyName);
  record.serial = Text(device.pstrSerialNumber);
  record.model = Text(device.pstrModelName);
  DWORD count = device.pConnections ? device.dwNumOfConnections : 0;
  for (DWORD i = 0; i < count && i < kMaxConnections; ++i) {
    const LNYX_CONNECTION_INFO& connection = device.pConnections[i];
    record.media[i] = connection.dwMedia;
    record.deviceIds[i] = connection.dwDeviceId;
    record.states[i] = connection.dwState;
    record.connectionCount = i + 1;
    if (connection.dwMedia == LNYX_MEDIA_BLUETOOTH) {
      if (connection.pstrDeviceName && *connection.pstrDeviceName) record.displayName = connection.pstrDeviceName;
      record.bluetoothAddress = Text(connection.pstrAddress);
    }
  }
  return record;
}

bool CMediaUtility::QueryDeviceList() {
  if (!m_handleOpen) return false;
  bool ok = false;
  ZCLGuarded(2, ZCL_SITE, [&] {
    std::vector<CMediaDevice> devices;
    DWORD count = 0;
    if (LNYXGetDeviceCount(m_handle, &count) != 0) return;
    if (count > 0) {
      std::vector<LNYX_DEVICE> structures(count);
      if (LNYXGetDevices(m_handle, &count, structures.data()) != 0) return;
      // Bounded by both the returned count and the allocated size, because LNYXGetDevices rewrites
      // count.
      for (DWORD i = 0; i < count && i < structures.size(); ++i) devices.push_back(MakeRecord(structures[i]));
      LNYXFreeDeviceStructure(count, structures.data());
    }
    // Any library failure returns before this point, leaving the cached list unchanged and
    // returning false.
    CLockGuard lock(&m_listLock);
    m_devices.swap(devices);
    ok = true;
  });
  return ok;
}

void CMediaUtility::CopyDeviceList(std::vector<CMediaDevice>* devices) {
  QueryDeviceList();
  CLockGuard lock(&m_listLock);
  // The list is refreshed first, then copied in reverse of the library's order.
  devices->assign(m_devices.rbegin(), m_devices.rend());
}

namespace {
// Gives the library's search result back on every path.
class CFoundConnections {
public:
  ~CFoundConnections() {
    if (array) LNYXFreeConnectionInfoStructures(count, array);
  }
  DWORD count = 0;
  LNYX_CONNECTION_INFO* array = nullptr;
};
}  // namespace

DWORD CMediaUtility::SearchAvailableDevices(DWORD options, DWORD timeout, CSearchList* list,
                                            LNYX_SEARCH_PROGRESS progress) {
  DWORD result = ELNYX_UNKNOWN_ERROR;
  ZCLGuarded(2, ZCL_SITE, [&] { result = Search(options, timeout, list, progress); });
  return result;
}

// Appends to list without clearing it. A nonzero search result returns before list is touched.
// Paired entries are inserted at the front, so found A (unpaired), B (paired), C (paired) gives C,
// B, A.
DWORD CMediaUtility::Search(DWORD options, DWORD timeout, CSearchList* list, LNYX_SEARCH_PROGRESS progress) {
  CFoundConnections found;
  DWORD result = LNYXSearchDevices(m_handle, options, timeout, progress, &found.count, &found.array);
  if (result != 0) return result;
  LNYXRefreshDeviceList(m_handle, 0);
  for (DWORD i = 0; i < found.count && found.array; ++i) {
    const LNYX_CONNECTION_INFO& connection = found.array[i];
    CSearchEntry entry;
    entry.id = connection.dwDeviceId;
    entry.medium = connection.dwMedia;
    entry.address = Text(connection.pstrAddress);
    entry.name = Text(connection.pstrDeviceName);
    if (entry.name.empty()) entry.name = entry.address;
    // A connection with neither name nor address is dropped.
    if (entry.name.empty()) continue;
    entry.paired = (connection.dwState & LNYX_STATE_PAIRED) ? 1 : 0;
    entry.trusted = (connection.dwState & LNYX_STATE_TRUSTED) ? 1 : 0;
    if (entry.paired)
      list->insert(list->begin(), entry);
    else
      list->push_back(entry);
  }
  return 0;
}

DWORD CMediaUtility::ChangeDeviceTrustedState(DWORD options, const wchar_t* device, const wchar_t* passcode) {
  return LNYXChangeDeviceTrustedState(m_handle, options, device, passcode, nullptr);
}

void CMediaUtility::HandleNotification(DWORD status, const std::wstring& serial) {
  // The low 16 bits hold the reason. For an update, bits 16 to 23 pick added (1) or removed (2):
  // (1 << 16) | LNYX_DEVICE_UPDATED is handled as an addition.
  DWORD reason = status & 0xFFFF;
  if (reason == LNYX_DEVICE_UPDATED) {
    DWORD kind = (status >> 16) & 0xFF;
    reason = kind == 1 ? LNYX_DEVICE_ADDED : kind == 2 ? LNYX_DEVICE_REMOVED : LNYX_DEVICE_UPDATED;
  }
  if (reason == LNYX_DEVICE_ADDED && !serial.empty()) {
    LNYX_DEVICE device = {};
    if (LNYXGetDevice(m_handle, serial.c_str(), &device) == 0) {
      if (m_sink) m_sink->OnDeviceArrived(device);
      LNYXFreeDeviceStructure(1, &device);
    }
  } else if (reason == LNYX_DEVICE_ADDED) {
    // A phone without a serial number: its first connection not listed yet.
    std::vector<CMediaDevice> known;
    {
      CLockGuard lock(&m_listLock);
      // The snapshot predates the rebuild at the end, so a new connection is compared with the
      // list as it was before this notification.
      known = m_devices;
    }
    DWORD count = 0;
    if (LNYXGetDeviceCount(m_handle, &count) == 0 && count > 0) {
      std::vector<LNYX_DEVICE> structures(count);
      if (LNYXGetDevices(m_handle, &count, structures.data()) == 0) {
        bool told = false;
        // At most one connection is reported per notification. It is the first unlisted connection
        // of a device without a serial.
        for (DWORD i = 0; i < count && !told; ++i) {
          const LNYX_DEVICE& device = structures[i];
          if (device.pstrSerialNumber && *device.pstrSerialNumber) continue;
          for (DWORD c = 0; c < device.dwNumOfConnections && device.pConnections && !told; ++c) {
            const LNYX_CONNECTION_INFO& connection = device.pConnections[c];
            bool listed = false;
            for (const CMediaDevice& record : known)
              for (DWORD k = 0; k < record.connectionCount; ++k)
                if (record.deviceIds[k] == connection.dwDeviceId) listed = true;
            if (listed) continue;
            told = true;
            // The search ends here even when nothing is reported, because of state 8 or no sink.
            if (connection.dwState == 8 || !m_sink) continue;  // the main dialog's concern
            LNYX_DEVICE single = device;
            LNYX_CONNECTION_INFO only = connection;
            single.dwNumOfConnections = 1;
            // Points at a local copy that lives only for the sink call.
            single.pConnections = &only;
            m_sink->OnDeviceArrived(single);
          }
        }
        LNYXFreeDeviceStructure(count, structures.data());
      }
    }
  } else if (reason == LNYX_DEVICE_REMOVED) {
    LNYX_DEVICE device = {};
    if (LNYXGetDevice(m_handle, serial.c_str(), &device) == 0) {
      CMediaDevice record = MakeRecord(device);
      LNYXFreeDeviceStructure(1, &device);
      if (m_sink) m_sink->OnDeviceLeft(record.displayName, record.serial);
    } else if (m_sink) {
      // When the library no longer knows the serial, the sink is told with an empty name and
      // serial.
      m_sink->OnDeviceLeft(L"", L"");
    }
  }
  // An update refreshes the record: the rebuild below does that.
  QueryDeviceList();
}

// Returns false only with no manager or a failed GetConnections. Elements that are not
// IQorsalConnection are skipped. upper starts at -1, so failed bound calls make the loop empty.
bool CMediaUtility::ListElements(std::vector<CComPtr<IQorsalConnection>>* elements) {
  elements->clear();
  if (!m_manager) return false;
  SAFEARRAY* array = nullptr;
  if (FAILED(m_manager->GetConnections(&array)) || !array) return false;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    CComPtr<IUnknown> unknown;
    if (FAILED(SafeArrayGetElement(array, &i, &unknown)) || !unknown) continue;
    CComPtr<IQorsalConnection> element;
    unknown->QueryInterface(IID_IQorsalConnection, reinterpret_cast<void**>(&element));
    if (element) elements->push_back(element);
  }
  SafeArrayDestroy(array);
  return true;
}

// The mask is cleared first, so that a failed list leaves no medium behind.
void CMediaUtility::RefreshMedia() {
  m_availableMask = 0;
  std::vector<CComPtr<IQorsalConnection>> elements;
  if (!ListElements(&elements)) return;
  for (auto& element : elements) {
    BYTE medium = kNoMedium;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // Media numbers above 3, or unreported ones, are skipped. m_mediumEnabled keeps its old value
    // for media not listed.
    if (FAILED(element->GetMedium(&medium)) || medium == kNoMedium || medium > 3) continue;
    element->GetEnabled(&enabled);
    m_availableMask |= m_mediumMask[medium];
    m_mediumEnabled[medium] = enabled != VARIANT_FALSE;
  }
}

bool CMediaUtility::SwitchOn(const GUID& id) { return m_manager && SUCCEEDED(m_manager->EnableConnection(id)); }

// Bluetooth answers false, and no manager answers true. Only infrared reports whether switching on
// worked; both cable media, and any other bit, answer true whatever SwitchOn returns.
bool CMediaUtility::EnableMedium(DWORD maskBit) {
  if (maskBit == kMediaBluetooth) return false;
  RefreshMedia();
  if (!m_manager) return true;
  switch (maskBit) {
    case kMediaInfrared:
      return m_mediumEnabled[0] || SwitchOn(kMediumIds[0]);
    case kMediaCable:
      if (!m_mediumEnabled[1]) SwitchOn(kMediumIds[1]);
      return true;
    case kMediaCable2:
      if (!m_mediumEnabled[3]) SwitchOn(kMediumIds[3]);
      return true;
    default:
      return true;
  }
}

bool CMediaUtility::EnableMediumById(const wchar_t* guidText) {
  GUID id;
  // Expects braced GUID text, as LoadPlugins stores in plugin.id.
  if (!guidText || FAILED(CLSIDFromString(const_cast<LPWSTR>(guidText), &id))) return false;
  return SwitchOn(id);
}

void CMediaUtility::LoadPlugins() {
  m_plugins.clear();
  std::vector<CComPtr<IQorsalConnection>> elements;
  if (!ListElements(&elements)) return;
  for (auto& element : elements) {
    BYTE medium = kNoMedium;
    if (FAILED(element->GetMedium(&medium)) || medium != kPluginMedium) continue;
    CMediaPlugin plugin;
    GUID id = GUID_NULL;
    WCHAR idText[64] = {0};
    // If GetId fails, idText stays empty.
    if (SUCCEEDED(element->GetId(&id))) StringFromGUID2(id, idText, ARRAYSIZE(idText));
    lstrcpynW(plugin.id, idText, kPluginTextCapacity);
    CComBSTR name;
    element->GetName(&name.m_str);
    std::wstring text = name.m_str ? name.m_str : L"";
    for (const KnownPlugin& known : kKnownPlugins)
      if (lstrcmpiW(known.id, idText) == 0 && m_text) text = m_text(known.textId);
    lstrcpynW(plugin.name, text.c_str(), kPluginTextCapacity);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    element->GetEnabled(&enabled);
    plugin.enabled = enabled != VARIANT_FALSE;
    m_plugins.push_back(plugin);
  }
}

// Acts only on the list from the last LoadPlugins. When no plugin is enabled, it tries to switch
// all of them on and ignores the results; it always answers true.
bool CMediaUtility::EnsurePluginEnabled() {
  for (const CMediaPlugin& plugin : m_plugins)
    if (plugin.enabled) return true;
  for (const CMediaPlugin& plugin : m_plugins) EnableMediumById(plugin.id);
  return true;
}

// HandleNotification reads the sink on the utility's thread; a null sink silences notifications.
bool CMediaUtility::SetNotifySink(IMediaNotifySink* sink) {
  m_sink = sink;
  return true;
}

// Reports the first connection of the given medium, or -1 and false when there is none.
bool CMediaUtility::FindConnectionIndex(const CMediaDevice& device, DWORD medium, int* index) {
  for (DWORD i = 0; i < device.connectionCount && i < kMaxConnections; ++i) {
    if (device.media[i] == medium) {
      *index = static_cast<int>(i);
      return true;
    }
  }
  *index = -1;
  return false;
}
