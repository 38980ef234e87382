/*
 * Finds the port of the phone's serial cable and stores it in the connection manager's
 * serial-cable setting. A worker thread probes each native serial port and looks up present
 * devices by description, then writes the preferred result. The static helpers also serve callers
 * directly. The setting is read and written through the connection manager's COM settings object,
 * whose value is a single byte. Start and Stop drive the thread; CState holds what the thread
 * finds.
 */
#include <windows.h>
#include <setupapi.h>
#include "CComPortDetector.h"
#include "ComApartment.h"
#include "ComPtr.h"
#include "ComVariant.h"
#include "QorsalConnectionManager.h"
#include "ZCLFrame.h"
#include "ZCLHandle.h"

namespace {

const GUID kSerialCableMedium = {0x23399C73, 0x7D90, 0x4EA6, {0xBA, 0x20, 0x54, 0x35, 0xE8, 0x50, 0xF7, 0x9E}};
const wchar_t* const kDescriptions[] = {nullptr, L"Port 1 on Orvex Adapter", L"Orvex KX-19 USB"};
const int kMaxPort = 255;  // the setting holds one byte
const DWORD kLookInterval = 2000;
const DWORD kStopWait = 30000;

struct CSetupDeviceListTraits {
  typedef HDEVINFO Type;
  static Type Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Free(Type h) { ::SetupDiDestroyDeviceInfoList(h); }
};
typedef CUniqueHandle<CSetupDeviceListTraits> CSetupDeviceList;

// "COM<n>" as n; -1 for anything else.
int ComNumber(const std::wstring& text) {
  // Needs at least one character after "COM": "COM12" gives 12, while "COM" and "COMX" give -1.
  // The 100000 bound stops the sum before it can overflow an int.
  if (text.size() < 4 || text.compare(0, 3, L"COM") != 0) return -1;
  int number = 0;
  for (size_t i = 3; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9' || number > 100000) return -1;
    number = number * 10 + (text[i] - L'0');
  }
  return number;
}

// A registry text value, terminated whatever the value held.
bool ReadText(HKEY key, const wchar_t* name, std::wstring* text) {
  WCHAR buffer[256] = {0};
  DWORD type = 0, size = sizeof(buffer) - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  buffer[size / sizeof(WCHAR)] = 0;
  *text = buffer;
  return true;
}

// created is set once the manager exists, even if the settings object cannot be had;
// GetConfiguredPort uses this to tell 0 from -2.
CComPtr<IQorsalConnectionSettings> CableSettings(bool* created) {
  *created = false;
  CComPtr<IQorsalConnectionManager> manager;
  if (FAILED(CoCreateInstance(CLSID_QorsalConnectionManager, nullptr, CLSCTX_LOCAL_SERVER,
                              IID_IQorsalConnectionManager, reinterpret_cast<void**>(&manager))))
    return CComPtr<IQorsalConnectionSettings>();
  *created = true;
  CComPtr<IUnknown> unknown;
  CComPtr<IQorsalConnectionSettings> settings;
  if (SUCCEEDED(manager->GetConnectionSettings(kSerialCableMedium, &unknown)) && unknown)
    unknown->QueryInterface(IID_IQorsalConnectionSettings, reinterpret_cast<void**>(&settings));
  return settings;
}

}  // namespace

// On the thread's own stack, with a stop event its owner keeps for it: a
// thread that outlives a timed-out Stop still has both.
struct CComPortDetector::CState {
  explicit CState(HANDLE stopEvent) : stop(stopEvent) {}
  HANDLE stop;
  // Slots 1 and 2 match kAdapter and kUsbCable, so found[kind] indexes them directly.
  int found[3] = {-1, -1, -1};  // by kind; the probed port in slot 0
  void Run();
  bool Stopped(DWORD milliseconds) { return WaitForSingleObject(stop, milliseconds) != WAIT_TIMEOUT; }
};

bool CComPortDetector::ProbePort(int port) {
  WCHAR name[32];
  wsprintfW(name, L"\\\\.\\COM%d", port);
  // Sharing mode 0 opens the port exclusively, so a port held by another program fails here and
  // counts as not answering.
  CHandle file(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  DCB dcb = {sizeof(dcb)};
  if (!GetCommState(file.Get(), &dcb)) return false;
  dcb.BaudRate = CBR_2400;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fErrorChar = TRUE;
  if (!SetCommState(file.Get(), &dcb) || !SetupComm(file.Get(), 1024, 1024)) return false;
  PurgeComm(file.Get(), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  // Fails on some ports (a pseudo-terminal among them) that answer anyway.
  EscapeCommFunction(file.Get(), SETDTR);
  COMMTIMEOUTS timeouts = {};
  // ReadFile returns after about 1.75 s with whatever has arrived, so a silent port costs that
  // long per probe.
  timeouts.ReadTotalTimeoutConstant = 1750;
  timeouts.WriteTotalTimeoutConstant = 1000;
  SetCommTimeouts(file.Get(), &timeouts);
  DWORD written = 0;
  WriteFile(file.Get(), "ATI3\r", 5, &written, nullptr);
  FlushFileBuffers(file.Get());
  char reply[20];
  DWORD read = 0;
  if (!ReadFile(file.Get(), reply, sizeof(reply), &read, nullptr) || read == 0) return false;
  WCHAR text[sizeof(reply) + 1] = {0};
  // Converts at most the 20 bytes read; the extra element of text keeps room for the terminator.
  int length = MultiByteToWideChar(CP_ACP, 0, reply, static_cast<int>(read), text, sizeof(reply));
  text[length > 0 ? length : 0] = 0;
  return std::wstring(text, length > 0 ? length : 0).find(L"Orvex") != std::wstring::npos;
}

int CComPortDetector::GetConfiguredPort() {
  bool created = false;
  CComPtr<IQorsalConnectionSettings> settings = CableSettings(&created);
  if (!created) return 0;
  CComVariant value;
  if (!settings || FAILED(settings->GetSetting(0, &value)) || value.vt != VT_UI1) return -2;
  return value.bVal;
}

bool CComPortDetector::SetConfiguredPort(int port) {
  // The setting holds a byte, hence 1..255.
  if (port < 1 || port > kMaxPort) return false;
  // Failure codes 0 and -2 never equal a valid port, so they always lead on to a write.
  if (GetConfiguredPort() == port) return true;
  bool created = false;
  CComPtr<IQorsalConnectionSettings> settings = CableSettings(&created);
  if (!settings) return false;
  CComVariant value;
  value.vt = VT_UI1;
  value.bVal = static_cast<BYTE>(port);
  return SUCCEEDED(settings->SetSetting(0, value));
}

std::vector<int> CComPortDetector::ListPorts() {
  std::vector<int> ports;
  CRegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
    return ports;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256] = {0};
    WCHAR data[64] = {0};
    DWORD nameLength = ARRAYSIZE(name), type = 0, size = sizeof(data) - sizeof(WCHAR);
    LONG status = RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    // A name or value too long for the buffers skips that entry rather than ending the
    // enumeration.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    data[size / sizeof(WCHAR)] = 0;
    int port = ComNumber(data);
    if (wcsstr(name, L"\\Device\\Serial") && port >= 1 && port <= kMaxPort) ports.push_back(port);
  }
  return ports;
}

int CComPortDetector::PortNumberFromDeviceId(const std::wstring& deviceId) {
  CRegistryKey key;
  std::wstring path = L"SYSTEM\\CurrentControlSet\\Enum\\" + deviceId + L"\\Device Parameters";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) return -1;
  std::wstring name;
  if (!ReadText(key.Get(), L"PortName", &name)) return -1;
  return ComNumber(name);
}

int CComPortDetector::FindPortByDescription(Kind kind) {
  if (kind != kAdapter && kind != kUsbCable) return -1;
  GUID ports[4];
  DWORD count = 0;
  // Only the first GUID registered for the "Ports" class is searched.
  if (!SetupDiClassGuidsFromNameW(L"Ports", ports, ARRAYSIZE(ports), &count) || count == 0) return -1;
  CSetupDeviceList devices(SetupDiGetClassDevsW(&ports[0], nullptr, nullptr, DIGCF_PRESENT));
  if (!devices) return -1;
  SP_DEVINFO_DATA device = {sizeof(device)};
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices.Get(), i, &device); ++i) {
    // The extra WCHAR is never written (at most 8192 bytes are read), so the zero fill keeps the
    // description terminated.
    BYTE buffer[8192 + sizeof(WCHAR)] = {0};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices.Get(), &device, SPDRP_DEVICEDESC, &type, buffer, 8192, nullptr))
      continue;
    if (wcscmp(reinterpret_cast<const WCHAR*>(buffer), kDescriptions[kind]) != 0) continue;
    WCHAR id[201] = {0};
    if (!SetupDiGetDeviceInstanceIdW(devices.Get(), &device, id, 200, nullptr)) id[0] = 0;
    int port = PortNumberFromDeviceId(id);
    // The first device with the description decides the result; one with an unusable port gives -1
    // without trying later devices.
    return port >= 1 && port <= kMaxPort ? port : -1;
  }
  return -1;
}

void CComPortDetector::CState::Run() {
  // Ports are listed once; ports that appear later are found only through the description lookups.
  std::vector<int> ports = ListPorts();
  CComApartment com(COINIT_MULTITHREADED);
  int configured = GetConfiguredPort();
  for (bool looking = true; looking;) {
    for (int port : ports) {
      if (Stopped(0)) return;
      OutputDebugStringW(L"check com\n");
      if (!ProbePort(port)) continue;
      found[0] = port;
      // A port that answers but is already configured is kept in found[0] while the search goes
      // on. For example, with port 3 configured and answering, the descriptions are tried and then
      // the thread waits 2 s.
      if (port != configured) looking = false;
      break;
    }
    if (looking) {
      found[kUsbCable] = FindPortByDescription(kUsbCable);
      if (found[kUsbCable] != -1 && found[kUsbCable] != configured) {
        looking = false;
      } else {
        found[kAdapter] = FindPortByDescription(kAdapter);
        if (found[kAdapter] != -1 && found[kAdapter] != configured) looking = false;
      }
    }
    if (looking) {
      DWORD wait = WaitForSingleObject(stop, kLookInterval);
      if (wait == WAIT_OBJECT_0) return;
      // A failed wait ends the search and still writes whatever was found.
      if (wait != WAIT_TIMEOUT) break;
    }
  }
  // Preference is the USB cable, then the adapter, then the probed port; the first one found that
  // differs from the configured port is written.
  for (int port : {found[kUsbCable], found[kAdapter], found[0]}) {
    if (port == -1 || port == configured) continue;
    SetConfiguredPort(port);
    break;
  }
  // The thread stays until Stop signals it, so it never ends on its own.
  Stopped(INFINITE);  // Stop's own wait for the thread is bounded
}

CComPortDetector::CComPortDetector() = default;

CComPortDetector::~CComPortDetector() { Stop(); }

void CComPortDetector::Start() {
  if (m_running) return;
  // m_running takes the start result, so a failed start can be retried.
  m_running = m_thread.Start([](HANDLE stop) {
    CState state(stop);
    state.Run();
  });
}

int CComPortDetector::Stop() {
  if (!m_running) return 0;
  // Cleared before the wait, so a thread left to finish alone is still reported as not running.
  m_running = false;
  // A result of 1 means the thread ended within 30 s.
  return m_thread.StopOrLetGo(kStopWait) ? 1 : 0;
}
