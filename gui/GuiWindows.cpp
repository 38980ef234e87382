/*
 * Implements the helpers both windows share: the button image list, button wiring, window icons,
 * contact lookup, photo display and window growth. It also keeps one Uniscribe shaping cache per
 * distinct font. The shared state is the kept-font list and its lock. Checking and extending that
 * list happen under one lock, so a font's cache is made by one thread at a time.
 */
#include <windows.h>
#include <commctrl.h>
#include <usp10.h>
#include <cstddef>
#include <cstring>
#include <vector>
#include "AppModule.h"
#include "CLockable.h"
#include "ComBSTR.h"
#include "ComPtr.h"
#include "GuiWindows.h"
#include "ZCLLogger.h"
#include "ZCLText.h"
#include "resource.h"

namespace {
// The fonts whose caches are kept, and the lock their keeping is made under.
// The caches are never freed: freeing one would put its font back on the
// racing path, and at process end freeing buys nothing.
CLockable g_shapingLock;
std::vector<LOGFONTW> g_keptFonts;

// Shaping caches are shared by identical font descriptions; the face name is
// compared without what follows its end.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
  return std::memcmp(&a, &b, offsetof(LOGFONTW, lfFaceName)) == 0 &&
         std::wcsncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}
}  // namespace

CImageListHandle GuiMakeButtonImages(std::initializer_list<UINT> bitmaps, int room) {
  // room is only the initial capacity. With a grow step of 1, the list grows one image at a time
  // for any bitmaps beyond it.
  CImageListHandle images(::ImageList_Create(28, 28, ILC_COLOR24 | ILC_MASK, room, 1));
  // On failure, the empty handle is returned and no bitmaps are loaded.
  if (!images) return images;
  HINSTANCE instance = WtlGetResourceInstance();
  // ImageList_Add copies the image and the mask, so the loaded bitmaps are needed only for the
  // length of the loop.
  CGdiObject mask(::LoadImageW(instance, MAKEINTRESOURCEW(IDB_BUTTONMASK), IMAGE_BITMAP, 0, 0, 0));
  for (UINT id : bitmaps) {
    CGdiObject bitmap(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    ::ImageList_Add(images.Get(), static_cast<HBITMAP>(bitmap.Get()),
                    static_cast<HBITMAP>(mask.Get()));
  }
  return images;
}

void GuiAttachButton(CBitmapButton* button, HIMAGELIST images, HWND dialog, int control,
                     int firstImage) {
  button->SetImageList(images);
  // Four consecutive images serve the normal, pushed, focused/hover and disabled looks. For
  // example, firstImage 4 uses images 4 to 7.
  button->SetImages(firstImage, firstImage + 1, firstImage + 2, firstImage + 3);
  button->SetBitmapButtonExtendedStyle(BMPBTN_HOVER | BMPBTN_AUTOSIZE);
  // Subclassing comes last, so the image list and the auto-size style are in place when the button
  // is attached.
  button->SubclassWindow(::GetDlgItem(dialog, control));
}

void GuiSetDialogIcons(HWND dialog, CIconHandle* big, CIconHandle* small) {
  HINSTANCE instance = WtlGetResourceInstance();
  // Reset frees any icons the holders had before. The icon is loaded once at the big and once at
  // the small system metric size.
  big->Reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_DIALIX), IMAGE_ICON,
                                             ::GetSystemMetrics(SM_CXICON),
                                             ::GetSystemMetrics(SM_CYICON), 0)));
  small->Reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_DIALIX), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON),
                                               ::GetSystemMetrics(SM_CYSMICON), 0)));
  ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big->Get()));
  ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small->Get()));
}

GuiContact GuiFindContact(ICallHandler* handler, const std::wstring& serial,
                          const std::wstring& number) {
  GuiContact result;
  if (!handler) return result;
  CComBSTR bstrSerial(serial.c_str()), bstrNumber(number.c_str());
  IContact* raw = nullptr;  // set before the call: S_FALSE may leave it untouched
  // The HRESULT is not checked; only a non-null contact counts as found.
  handler->FindContactByNumber(bstrSerial, bstrNumber, &raw);
  CComPtr<IContact> contact;
  // Attach takes over the reference the call returned without adding one, so it is released
  // exactly once.
  contact.Attach(raw);
  if (!contact) return result;
  result.found = true;
  CComBSTR name, photo;
  // A failed or null getter leaves that string empty while found stays true.
  if (SUCCEEDED(contact->get_FormattedName(&name)) && name.m_str) result.formattedName = name.m_str;
  if (SUCCEEDED(contact->get_PhotoPath(&photo)) && photo.m_str) result.photoPath = photo.m_str;
  return result;
}

void GuiShowPicture(HWND dialog, int control, const GuiContact& contact, CImage* photo,
                    const CImage& defaultPicture) {
  HBITMAP shown = defaultPicture;
  if (contact.found && !contact.photoPath.empty()) {
    photo->Destroy();
    // If the load fails, shown stays on the default picture. STM_SETIMAGE does not take ownership,
    // so both images must outlive their display.
    if (SUCCEEDED(photo->Load(contact.photoPath.c_str()))) shown = *photo;
  }
  ::SendDlgItemMessageW(dialog, control, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(shown));
}

void GuiGrowClientArea(HWND window, int delta, bool redraw) {
  RECT outer;
  ::GetWindowRect(window, &outer);
  ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + delta,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (redraw ? 0 : SWP_NOREDRAW));
}

void GuiKeepShapingCache(HFONT font) {
  LOGFONTW description;
  if (!font || !::GetObjectW(font, sizeof(description), &description)) return;
  // The lock is held across the check, the cache creation and the push, so two threads with the
  // same font cannot both make its first cache.
  CLockGuard guard(&g_shapingLock);
  for (const LOGFONTW& kept : g_keptFonts)
    if (SameFont(kept, description)) return;
  // The memory DC exists only to select the font, because ScriptGetFontProperties builds the cache
  // for the font selected into the DC.
  CMemoryDC dc(::CreateCompatibleDC(nullptr));
  if (!dc) return;
  CSelectObject selected(dc.Get(), font);
  SCRIPT_CACHE cache = nullptr;  // kept: see g_keptFonts
  SCRIPT_FONTPROPERTIES properties = {};
  properties.cBytes = sizeof(properties);
  HRESULT hr = ::ScriptGetFontProperties(dc.Get(), &cache, &properties);
  // A failure records nothing, so a later call for the same font tries again.
  if (FAILED(hr)) {
    ZCLLogMessage(2, nullptr, "No shaping cache could be kept for the font \"%s\" (0x%08lX)",
                  ZCLWideToUtf8(description.lfFaceName).c_str(), static_cast<unsigned long>(hr));
    return;
  }
  g_keptFonts.push_back(description);
}

LRESULT GuiKeepDialogFont(UINT, WPARAM font, LPARAM, BOOL& handled) {
  GuiKeepShapingCache(reinterpret_cast<HFONT>(font));
  // The font itself is still set by the dialog's own handling.
  handled = FALSE;
  return 0;
}
