#pragma once
#include <windows.h>
#include <string>
#include <vector>

// A popup menu's lines as the plug-in's tests read them: the in-process seam
// is handed the menu, the pictures and the cross-process host find it on the
// screen.

struct MenuLine {
  std::wstring text;
  UINT state;  // as GetMenuState gives it, by position
};

inline std::vector<MenuLine> ReadMenuLines(HMENU menu) {
  std::vector<MenuLine> lines;
  for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = L"";
    ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    lines.push_back({text, ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION)});
  }
  return lines;
}

inline std::vector<std::wstring> MenuTexts(const std::vector<MenuLine>& lines) {
  std::vector<std::wstring> texts;
  for (const MenuLine& line : lines) texts.push_back(line.text);
  return texts;
}

// The popup menu on the screen while its window shows, else null; its
// window in *window, for keys posted to it.
inline HMENU ShownMenu(HWND* window = nullptr) {
  HWND found = ::FindWindowW(L"#32768", nullptr);
  if (!found || !::IsWindowVisible(found)) return nullptr;
  if (window) *window = found;
  return reinterpret_cast<HMENU>(::SendMessageW(found, MN_GETHMENU, 0, 0));
}
