/*
 * Keeps each phone as a key=value identity file in its own folder, plus one shared record of
 * sequence-numbered device notices kept as text. PlugPhone, UnplugPhone and RemovePhone each hold
 * the world's lock, read the phone as it was, and let NoticeOfChange decide what the watchers are
 * told. ChangePhoneUnlocked appends that notice before the file change and puts the record back if
 * the change throws, so a failed change leaves no notice behind. AnnounceDevice appends notices
 * that come with no phone change. Readers ask ReadDeviceChanges for what came after a sequence
 * they already saw, and ReadNotices keeps only the announced notices from that.
 */
#include <windows.h>
#include "PhoneWorld.h"
#include <algorithm>
#include <sstream>
#include "FileSystem.h"
#include "PhoneWorldStore.h"
#include "TrelkApi.h"

// The phones of the world: each one's identity file, and the device notices,
// asked for as such or recorded with a phone's change.

namespace PhoneSim {

using namespace WorldStore;

namespace {

const wchar_t kPhoneFile[] = L"phone.txt";
const wchar_t kNoticesFile[] = L"notices.txt";
// Enough for a watcher that could not look for a while to find every change.
const size_t kNoticesKept = 1000;
// Written as an optional fifth word after the four numbers; ParseNotices sets phoneChange only
// when this exact word is there.
const char kPhoneChangeMark[] = "phone";
const wchar_t kRemovedFolder[] = L"removed";

std::string FormatPhone(const CPhone& p) {
  std::ostringstream s;
  s << "serial=" << EscapeValue(p.serial) << "\n"
    << "model=" << EscapeValue(p.model) << "\n"
    << "manufacturer=" << EscapeValue(p.manufacturer) << "\n"
    << "friendly=" << EscapeValue(p.friendlyName) << "\n"
    << "connected=" << (p.connected ? 1 : 0) << "\n"
    << "info=" << p.info << "\n"
    << "type=" << p.typeCode << "\n"
    << "detail1=" << EscapeValue(p.detail1) << "\n"
    << "detail2=" << EscapeValue(p.detail2) << "\n"
    << "detail3=" << EscapeValue(p.detail3) << "\n"
    << "detailvalue=" << p.detailValue << "\n"
    << "capabilities=" << p.capabilities << "\n";
  // Each connection must start with its "conn.id" line. ParsePhone opens a new connection on that
  // key and drops any "conn." line that comes before the first one.
  for (const CConnection& c : p.connections) {
    // "conn.id" opens a connection; the lines after it fill it.
    s << "conn.id=" << c.deviceId << "\n"
      << "conn.media=" << c.media << "\n"
      << "conn.state=" << c.state << "\n"
      << "conn.name=" << EscapeValue(c.name) << "\n"
      << "conn.address=" << EscapeValue(c.address) << "\n";
  }
  return s.str();
}

CPhone ParsePhone(const std::string& text) {
  CPhone p;
  // Keys it does not know are ignored, and a key given twice keeps its last value.
  ForEachValue(text, [&](const std::string& key, const std::string& value) {
    if (key == "serial") p.serial = UnescapeValue(value);
    else if (key == "model") p.model = UnescapeValue(value);
    else if (key == "manufacturer") p.manufacturer = UnescapeValue(value);
    else if (key == "friendly") p.friendlyName = UnescapeValue(value);
    else if (key == "connected") p.connected = ToNumber(value) != 0;
    else if (key == "info") p.info = ToNumber(value);
    else if (key == "type") p.typeCode = ToNumber(value);
    else if (key == "detail1") p.detail1 = UnescapeValue(value);
    else if (key == "detail2") p.detail2 = UnescapeValue(value);
    else if (key == "detail3") p.detail3 = UnescapeValue(value);
    else if (key == "detailvalue") p.detailValue = ToNumber(value);
    else if (key == "capabilities") p.capabilities = ToNumber(value);
    else if (key == "conn.id") {
      p.connections.push_back(CConnection());
      p.connections.back().deviceId = ToNumber(value);
    } else if (!p.connections.empty()) {
      CConnection& c = p.connections.back();
      if (key == "conn.media") c.media = ToNumber(value);
      else if (key == "conn.state") c.state = ToNumber(value);
      else if (key == "conn.name") c.name = UnescapeValue(value);
      else if (key == "conn.address") c.address = UnescapeValue(value);
    }
  });
  return p;
}

// A line with no tab, or without four leading numbers, is skipped instead of failing the whole
// record. The serial after the tab may hold any character once unescaped.
std::vector<CNotice> ParseNotices(const std::string& text) {
  std::vector<CNotice> notices;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // "<sequence> <reason> <media> <info>[ phone]\t<serial>"
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::istringstream numbers(line.substr(0, tab));
    CNotice notice;
    if (!(numbers >> notice.sequence >> notice.reason >> notice.media >> notice.info)) continue;
    std::string mark;
    notice.phoneChange = (numbers >> mark) && mark == kPhoneChangeMark;
    notice.serial = UnescapeValue(line.substr(tab + 1));
    notices.push_back(notice);
  }
  return notices;
}

std::string FormatNotices(const std::vector<CNotice>& notices) {
  std::ostringstream out;
  for (const CNotice& n : notices) {
    out << n.sequence << " " << n.reason << " " << n.media << " " << n.info;
    if (n.phoneChange) out << " " << kPhoneChangeMark;
    out << "\t" << EscapeValue(n.serial) << "\n";
  }
  return out.str();
}

// The phone a folder's identity file holds; false when there is none.
bool ReadPhoneFile(const std::wstring& folder, CPhone* phone) {
  std::string text;
  if (!ReadWhole(Join(folder, kPhoneFile), &text)) return false;
  *phone = ParsePhone(text);
  return true;
}

// What a change of a phone's identity file tells the watchers: a phone that
// comes, goes, or changes while connected; false for nothing to tell.
bool NoticeOfChange(const CPhone* before, const CPhone* after, CNotice* notice) {
  // A missing phone counts as disconnected. For example, before connected and after null (a
  // removal) gives REMOVED told with the old phone's details. Before and after both disconnected
  // gives false even if they differ, so a change made while the phone is away is never told.
  bool was = before && before->connected, is = after && after->connected;
  const CPhone* told = is ? after : before;
  if (!was && is) notice->reason = LNYX_DEVICE_ADDED;
  else if (was && !is) notice->reason = LNYX_DEVICE_REMOVED;
  else if (was && is && *before != *after) notice->reason = LNYX_DEVICE_UPDATED;
  else return false;
  notice->serial = told->serial;
  notice->media = told->PrimaryMedia();
  notice->info = told->info;
  notice->phoneChange = true;
  return true;
}

}  // namespace

// Every field takes part, so plugging in an identical phone gives no UPDATED notice.
bool CPhone::operator==(const CPhone& o) const {
  return serial == o.serial && model == o.model && manufacturer == o.manufacturer &&
         friendlyName == o.friendlyName && connected == o.connected && info == o.info &&
         connections == o.connections && typeCode == o.typeCode && detail1 == o.detail1 &&
         detail2 == o.detail2 && detail3 == o.detail3 && detailValue == o.detailValue &&
         capabilities == o.capabilities;
}

bool CPhoneWorld::IsValidSerial(const std::wstring& serial) { return !serial.empty(); }

// The folder for a serial may already hold an identity file with another serial. It counts as the
// serial's own only when no identity file can be read there, or when the file's serial matches
// exactly.
bool CPhoneWorld::OwnFolderUnlocked(const std::wstring& serial, std::wstring* folder) {
  *folder = PhoneFolder(serial);
  std::string text;
  return !ReadWhole(Join(*folder, kPhoneFile), &text) || ParsePhone(text).serial == serial;
}

std::wstring CPhoneWorld::WritableFolderUnlocked(const std::wstring& serial) {
  std::wstring folder;
  if (!OwnFolderUnlocked(serial, &folder))
    ThrowWorldError(ZCL_POS, ERROR_ALREADY_EXISTS, "Another serial number's phone has the folder", folder);
  return folder;
}

// Returns the record as it was, so a caller can write it back if the change that follows fails.
std::string CPhoneWorld::AppendNoticeUnlocked(CNotice notice) {
  std::string before;
  ReadWhole(Join(m_folder, kNoticesFile), &before);
  std::vector<CNotice> notices = ParseNotices(before);
  // The next sequence follows the last one kept, even after trimming, so sequences keep rising.
  // With no record yet, numbering starts at 1.
  notice.sequence = notices.empty() ? 1 : notices.back().sequence + 1;
  notices.push_back(notice);
  // With 1000 notices already kept, appending the 1001st erases the oldest one, leaving sequences
  // 2 to 1001.
  if (notices.size() > kNoticesKept) notices.erase(notices.begin(), notices.end() - kNoticesKept);
  WriteUnlocked(Join(m_folder, kNoticesFile), FormatNotices(notices));
  return before;
}

template <class Change>
void CPhoneWorld::ChangePhoneUnlocked(const CPhone* before, const CPhone* after, Change change) {
  CNotice notice;
  // Nothing to tell, so the change runs without touching the record.
  if (!NoticeOfChange(before, after, &notice)) return change();
  std::string notices = AppendNoticeUnlocked(notice);
  try {
    change();
  } catch (...) {
    try {
      // The record is restored from the text read before the append, which also undoes any
      // trimming.
      WriteUnlocked(Join(m_folder, kNoticesFile), notices);
    } catch (const ZCLException&) {
      // The phone's own failure is the one its caller hears of.
    }
    throw;
  }
}

bool CPhoneWorld::PlugPhone(const CPhone& phone) {
  if (!IsValidSerial(phone.serial)) return false;
  {
    CLock lock(*this);
    // Throws when another serial's phone owns the folder. This happens inside the lock block, so
    // Notify below is skipped.
    std::wstring folder = WritableFolderUnlocked(phone.serial);
    CPhone before;
    bool known = ReadPhoneFile(folder, &before);
    Changed();
    // A phone seen for the first time is passed as null, so it is told as ADDED only if it arrives
    // connected.
    ChangePhoneUnlocked(known ? &before : nullptr, &phone,
                        [&] { WriteUnlocked(Join(folder, kPhoneFile), FormatPhone(phone)); });
  }
  Notify();
  return true;
}

bool CPhoneWorld::UnplugPhone(const std::wstring& serial) {
  if (!IsValidSerial(serial)) return false;
  {
    CLock lock(*this);
    std::wstring folder = PhoneFolder(serial);
    CPhone before;
    // A folder that holds another serial's phone counts as no phone here, so nothing is changed or
    // told.
    if (!ReadPhoneFile(folder, &before) || before.serial != serial) return false;
    CPhone phone = before;
    phone.connected = false;
    Changed();
    ChangePhoneUnlocked(&before, &phone, [&] { WriteUnlocked(Join(folder, kPhoneFile), FormatPhone(phone)); });
  }
  Notify();
  return true;
}

bool CPhoneWorld::RemovePhone(const std::wstring& serial) {
  if (!IsValidSerial(serial)) return false;
  {
    CLock lock(*this);
    std::wstring folder;
    // Both checks are needed: OwnFolderUnlocked is true for a folder with no identity file, even
    // when the folder does not exist at all.
    if (!OwnFolderUnlocked(serial, &folder) || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
      return false;
    CPhone before;
    bool known = ReadPhoneFile(folder, &before);
    Changed();
    // Moved out of the phones first, in one step, so that a file that cannot
    // be deleted leaves no half phone behind; what stays there is no phone.
    std::wstring removed = Join(m_folder, kRemovedFolder);
    MakeFolders(removed);
    static LONG removals = 0;
    wchar_t name[64];
    // Process, thread and a shared counter together give every removal its own name. MoveFileExW
    // without flags fails if the target already exists.
    swprintf(name, 64, L"%lu.%lu.%ld", GetCurrentProcessId(), GetCurrentThreadId(), InterlockedIncrement(&removals));
    std::wstring away = Join(removed, name);
    ChangePhoneUnlocked(known ? &before : nullptr, nullptr, [&] {
      if (!MoveFileExW(folder.c_str(), away.c_str(), 0))
        ThrowWorldError(ZCL_POS, GetLastError(), "The phone's folder cannot be removed:", folder);
    });
    // Deleting happens after the notice and the move, so a tree that cannot be deleted leaves only
    // leftovers under "removed" and no half phone.
    DeleteFolderTree(away);
  }
  Notify();
  return true;
}

bool CPhoneWorld::ReadPhone(const std::wstring& serial, CPhone* phone) {
  if (!IsValidSerial(serial)) return false;
  std::string text;
  // ReadLocked is used instead of the world's lock. The serial check rejects a folder that holds
  // another serial's phone.
  if (!ReadLocked(Join(PhoneFolder(serial), kPhoneFile), &text)) return false;
  *phone = ParsePhone(text);
  return phone->serial == serial;
}

std::vector<CPhone> CPhoneWorld::ListPhones(bool connectedOnly) {
  std::vector<CPhone> phones;
  CLock lock(*this);
  std::wstring root = Join(m_folder, kPhonesFolder);
  for (const std::wstring& name : FolderEntries(root, true)) {
    std::string text;
    if (!ReadWhole(Join(Join(root, name), kPhoneFile), &text)) continue;
    CPhone phone = ParsePhone(text);
    // Only a phone found again under its own serial number is listed.
    if (phone.serial.empty() || _wcsicmp(EscapeFileName(phone.serial).c_str(), name.c_str()) != 0) continue;
    if (phone.connected || !connectedOnly) phones.push_back(phone);
  }
  // Listed by serial, so the order does not depend on how the folder entries come back.
  std::sort(phones.begin(), phones.end(), [](const CPhone& a, const CPhone& b) { return a.serial < b.serial; });
  return phones;
}

void CPhoneWorld::AnnounceDevice(DWORD reason, const std::wstring& serial, DWORD media, DWORD info) {
  {
    CLock lock(*this);
    CNotice notice;
    notice.reason = reason;
    notice.media = media;
    notice.info = info;
    notice.serial = serial;
    Changed();
    AppendNoticeUnlocked(notice);
  }
  Notify();
}

std::vector<CNotice> CPhoneWorld::ReadDeviceChanges(DWORD afterSequence) {
  std::string text;
  if (!ReadLocked(Join(m_folder, kNoticesFile), &text)) return std::vector<CNotice>();
  std::vector<CNotice> notices = ParseNotices(text), after;
  // A last sequence below the one asked for means the record was emptied and started again. For
  // example, a record holding only sequence 1, asked for changes after 7, is returned whole.
  if (!notices.empty() && notices.back().sequence < afterSequence) return notices;
  for (const CNotice& n : notices)
    if (n.sequence > afterSequence) after.push_back(n);
  return after;
}

std::vector<CNotice> CPhoneWorld::ReadNotices(DWORD afterSequence) {
  std::vector<CNotice> asked;
  // Only the notices given through AnnounceDevice are kept, not the ones recorded with a phone's
  // change.
  for (const CNotice& n : ReadDeviceChanges(afterSequence))
    if (!n.phoneChange) asked.push_back(n);
  return asked;
}

DWORD CPhoneWorld::LastNoticeSequence() {
  std::vector<CNotice> notices = ReadDeviceChanges(0);
  // Returns 0 when there is no record or the record is empty.
  return notices.empty() ? 0 : notices.back().sequence;
}

}  // namespace PhoneSim
