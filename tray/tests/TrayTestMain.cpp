#include <windows.h>
#include <gtest/gtest.h>

namespace {

// The tray's main thread is in the multithreaded apartment; so is the tests'.
class CComEnvironment : public testing::Environment {
public:
  void SetUp() override { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { ::CoUninitialize(); }
};

testing::Environment* const g_com = testing::AddGlobalTestEnvironment(new CComEnvironment);

}  // namespace

#include "AppModule.h"
#include "CLaunchSettings.h"
#include "TrayTestSupport.h"
#include "WindowProbe.h"

namespace {

// The window layer's module, as the program's entry makes it.
struct CTestModule {
  CTestModule() { module.Init(::GetModuleHandleW(nullptr)); }
  CAppModule module;
} g_module;

// Pictures go to build/<arch>/screenshots, beside the program's folder.
std::wstring PicturePath(const wchar_t* name) {
  std::wstring folder = CLaunchSettings::GetProgramFolder(nullptr) + L"..\\screenshots\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder + name + L".png";
}

}  // namespace

void SaveScreenshot(HWND window, const wchar_t* name) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ::GdiFlush();
  // The display server draws what the program sent it in its own time.
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(WindowProbe::SaveWindow(PicturePath(name), window)) << "picture " << name;
}

