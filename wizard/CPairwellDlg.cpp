/*
 * Runs the wizard's main dialog. At WM_INITDIALOG it builds every page into the page area, reads
 * the settings store and picks the first page. Each Show method hides all pages, shows one, sets
 * Back and Next, moves the media notify sink and records m_state. OnNext and OnBack switch on that
 * state to choose the next page and to start or stop the cable detector, the search or the pairing
 * watcher. Cancel, close and destroy first give up the single-instance name through BeginClosing,
 * then stop the work of the current page, run the launcher and end the dialog. A timer set at init
 * fires once and wakes the activation watcher, whose WM_BRING_TO_FRONT raises the window.
 */
#include <windows.h>
#include <shellapi.h>
#include "CPairwellDlg.h"
#include "CActivateInfraredPage.h"
#include "CAuthenticatePage.h"
#include "CConnectCablePage.h"
#include "CPairwellApp.h"
#include "CSearchPhonePage.h"
#include "CSelectMediaPage.h"
#include "CSetupCompletePage.h"
#include "CSupportInstallPage.h"
#include "CTroubleshootDlg.h"
#include "CWelcomePage.h"
#include "CWizardSettings.h"
#include "CommandLine.h"
#include "WizardMessage.h"
#include "ZCLLogger.h"

namespace {

// OnTimer kills this timer the first time it fires, so BringToFront runs once, about 500 ms after
// the dialog is built.
const UINT_PTR kActivationTimer = 1;
const UINT kActivationDelay = 500;
// Language strings the dialog shows itself.
const UINT kNextText = 5004, kBackText = 5005, kCancelText = 5006, kHelpText = 5007, kFinishText = 5008;
const UINT kNoMedia = 5507;

// The order is Back, Next, Cancel, Help. It must match the texts array in OnInitDialog and the
// m_buttons slots, which are indexed the same way.
const int kButtonIds[4] = {IDC_BACK, IDC_NEXT, IDC_WIZARD_CANCEL, IDC_WIZARD_HELP};

void ShellLauncher(const std::wstring& path) {
  // Nothing is reported when the launcher cannot start.
  ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, L"", SW_SHOWDEFAULT);
}
// Launch calls this pointer, and SetLauncher swaps it, so a test can stop the real program from
// starting.
CPairwellDlg::Launcher g_launcher = &ShellLauncher;

CPairwellApp& App() { return *CPairwellApp::Get(); }

// A zero timeout only tests the event, and a null handle counts as not signalled.
bool IsSignalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

}  // namespace

// A null argument restores the shell launcher, so g_launcher is never null. The old value is
// returned so that a test can put it back.
CPairwellDlg::Launcher CPairwellDlg::SetLauncher(Launcher launcher) {
  Launcher previous = g_launcher;
  g_launcher = launcher ? launcher : &ShellLauncher;
  return previous;
}

// Runs before the base class is built, so it reaches the app through Get. It returns an empty
// handle when there is no app or the language is left-to-right, and the base then gets a null
// template.
CPairwellDlg::CGlobalMemory CPairwellDlg::FlippedTemplate() {
  CPairwellApp* app = CPairwellApp::Get();
  if (!app || !app->m_rightToLeft) return CGlobalMemory();
  return CGlobalMemory(CRTLHelper::FlipDialog(GetModuleHandleW(nullptr), IDD, FALSE));
}

// Delegates so that the flipped memory exists before the base-class initializer locks it.
CPairwellDlg::CPairwellDlg() : CPairwellDlg(FlippedTemplate()) {}

// The handle stays locked from here until the destructor unlocks it. m_flipped owns the memory and
// frees it afterwards.
CPairwellDlg::CPairwellDlg(CGlobalMemory flipped)
    : CAppFxDialog<CPairwellDlg>(flipped ? static_cast<const DLGTEMPLATE*>(GlobalLock(flipped.Get())) : nullptr),
      m_flipped(std::move(flipped)),
      m_welcomePage(new CWelcomePage),
      m_mediaPage(new CSelectMediaPage),
      m_cablePage(new CConnectCablePage),
      m_infraredPage(new CActivateInfraredPage),
      m_searchPage(new CSearchPhonePage),
      m_completePage(new CSetupCompletePage),
      m_authenticatePage(new CAuthenticatePage),
      m_supportPage(new CSupportInstallPage),
      m_troubleshoot(new CTroubleshootDlg) {
  // LR_SHARED leaves the icon with the system, so the dialog never destroys it.
  m_icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PAIRWELL), IMAGE_ICON, 0,
                                         0, LR_DEFAULTSIZE | LR_SHARED));
  // OnSetCursor shows this cursor whenever Busy is true.
  m_busyCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  // Both are manual-reset events that start unsignalled, and they stay signalled until they are
  // reset.
  m_supportNeeded.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_supportNotNeeded.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// The pages and the watcher go before the settings store and the events.
CPairwellDlg::~CPairwellDlg() {
  // OnDestroy and OnBack stop the watcher too. This call covers the object going away, because the
  // watcher's thread posts to this window.
  StopPairingWatcher();
  // Balances the GlobalLock in the constructor before m_flipped frees the memory.
  if (m_flipped) GlobalUnlock(m_flipped.Get());
}

void CPairwellDlg::SetBluetoothMode(const std::wstring& guid) {
  m_bluetoothMode = true;
  // substr keeps at most kGuidLimit characters and leaves a shorter string whole. Call it before
  // the window exists, because OnInitDialog reads the mode.
  m_guid = guid.substr(0, kGuidLimit);
}

LRESULT CPairwellDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CPairwellApp& app = App();
  m_closing = false;  // an object may make its window again
  // Set first, so that activation posts reach this window from the start.
  app.SetMainWindow(m_hWnd);
  // Step 1.
  if (app.m_rightToLeft)
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  // Step 2: icon, skins and texts.
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  m_background.SetBackground(m_hWnd);
  // All four buttons share the app's single button skin.
  for (int i = 0; i < 4; ++i) m_buttons[i].Attach(GetDlgItem(kButtonIds[i]), &app.Skins().button);
  m_picture.Attach(GetDlgItem(IDC_PICTURE_PLACE), &m_pictureSkin);
  SetWindowText(app.GetLanguageString(IDS_CAPTION).c_str());
  const UINT texts[4] = {kBackText, kNextText, kCancelText, kHelpText};
  for (int i = 0; i < 4; ++i) ::SetDlgItemTextW(m_hWnd, kButtonIds[i], app.GetLanguageString(texts[i]).c_str());
  // Step 3: the pages inside the page area.
  HWND area = GetDlgItem(IDC_PAGE_AREA);
  // WS_EX_CONTROLPARENT lets Tab move into the controls of the pages. SWP_FRAMECHANGED below makes
  // the removed edges take effect.
  LONG_PTR areaEx = GetWindowLongPtrW(area, GWL_EXSTYLE);
  SetWindowLongPtrW(area, GWL_EXSTYLE, (areaEx | WS_EX_CONTROLPARENT) & ~(WS_EX_STATICEDGE | WS_EX_WINDOWEDGE));
  SetWindowPos(area, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  m_welcomePage->SetBluetoothMode(m_bluetoothMode);
  m_welcomePage->CreatePage(area, this);
  // A media page that could not be created returns null, and the border change is skipped.
  if (HWND media = m_mediaPage->CreatePage(area, this)) {
    SetWindowLongPtrW(media, GWL_STYLE, GetWindowLongPtrW(media, GWL_STYLE) & ~WS_BORDER);
    SetWindowPos(media, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  m_cablePage->CreatePage(area, this);
  m_infraredPage->CreatePage(area, this);
  m_searchPage->CreatePage(area, this);
  m_completePage->SetBluetoothMode(m_bluetoothMode);
  m_completePage->CreatePage(area, this);
  m_authenticatePage->CreatePage(area, this);
  m_supportPage->CreatePage(area, this);
  m_troubleshoot->CreateTroubleshoot(this);
  // Step 4: a new settings file starts with "1", which shows the welcome page.
  m_settings.reset(new CWizardSettings());
  // A failed open or load is only logged, and the wizard goes on with the store's values as they
  // stand.
  if (!m_settings->Open() || !m_settings->Load())
    ZCLLogMessage(2, nullptr, "Pairwell: the settings file could not be read");
  // True shows the welcome page first. It also decides whether the media page enables Back.
  m_welcomeInUse = m_settings->GetHideWelcome();
  // Step 5.
  if (!m_deviceId.empty()) {
    m_supportPage->AddDevice(m_deviceId);
    ShowSupportPage();
  } else if (m_welcomeInUse) {
    ShowWelcomePage();
  } else if (m_bluetoothMode) {
    m_searchPage->SetGuid(m_guid);
    ShowSearchPage();
  } else {
    ShowSelectMediaPage(false);
  }
  // Step 6.
  app.MediaUtility().SetNotifySink(m_welcomePage.get());
  SetTimer(m_hWnd, kActivationTimer, kActivationDelay, nullptr);
  return TRUE;
}

// --- Pages and buttons.

void CPairwellDlg::ShowPage(HWND page, bool picture) {
  // Every page switch clears the sink. Callers that want a page to get notifications set it after
  // this call.
  App().MediaUtility().SetNotifySink(nullptr);
  HWND area = GetDlgItem(IDC_PAGE_AREA);
  ::ShowWindow(area, SW_HIDE);
  for (HWND each : {m_welcomePage->m_hWnd, m_mediaPage->m_hWnd, m_cablePage->m_hWnd, m_infraredPage->m_hWnd,
                    m_searchPage->m_hWnd, m_completePage->m_hWnd, m_authenticatePage->m_hWnd,
                    m_supportPage->m_hWnd})
    if (each) ::ShowWindow(each, SW_HIDE);
  ::ShowWindow(m_picture.GetHwnd() ? m_picture.GetHwnd() : GetDlgItem(IDC_PICTURE_PLACE),
               picture ? SW_SHOW : SW_HIDE);
  // A null page leaves only the picture and the area showing.
  if (page) ::ShowWindow(page, SW_SHOW);
  ::ShowWindow(area, SW_SHOW);
}

// -1 leaves a button as it is.
void CPairwellDlg::SetButtons(int back, int next) {
  // For example, SetButtons(-1, 1) on the authenticate page leaves Back as it was and enables
  // Next.
  if (back >= 0) WtlEnableItem(m_hWnd, IDC_BACK, back != 0);
  if (next >= 0) WtlEnableItem(m_hWnd, IDC_NEXT, next != 0);
}

// When the pressed button has just been disabled, as Next is by ShowWaitingPage, focus goes to the
// dialog.
void CPairwellDlg::FocusAfter(int id) {
  HWND button = GetDlgItem(id);
  ::SetFocus(::IsWindowEnabled(button) ? button : m_hWnd);
}

void CPairwellDlg::ShowWelcomePage() {
  ShowPage(m_welcomePage->m_hWnd, false);
  SetButtons(0, 1);
  m_state = kWelcome;
}

void CPairwellDlg::ShowSelectMediaPage(bool showHint) {
  ShowPage(m_mediaPage->m_hWnd, true);
  // Back is enabled only when the welcome page is in use, since only then is there a page before
  // this one.
  SetButtons(m_welcomeInUse ? 1 : 0, 1);
  m_mediaPage->Reset();
  m_mediaPage->ShowHint(showHint);
  // Clears the busy flag set by the waiting pages.
  App().m_busy = FALSE;
  m_state = kSelectMedia;
}

// The cable and infrared pages wait for a phone with the busy cursor.
void CPairwellDlg::ShowWaitingPage(HWND page, DWORD mediaCode, int state) {
  ShowPage(page, true);
  SetButtons(1, 0);
  // Makes Busy true, so the cursor shows the app-starting shape.
  App().m_busy = TRUE;
  m_mediaCode = mediaCode;
  m_state = state;
}

void CPairwellDlg::ShowCablePage() {
  ShowWaitingPage(m_cablePage->m_hWnd, kMediaCodeCable, kCable);
  m_cablePage->StartWaiting(m_hWnd);
}

void CPairwellDlg::ShowInfraredPage() {
  ShowWaitingPage(m_infraredPage->m_hWnd, kMediaCodeInfrared, kInfrared);
  m_infraredPage->StartWaiting(m_hWnd);
}

void CPairwellDlg::ShowSearchPage() {
  ShowPage(m_searchPage->m_hWnd, true);
  SetButtons(1, 0);
  // ShowTroubleshoot passes this code on.
  m_mediaCode = kMediaCodeBluetooth;
  m_state = kSearch;
}

void CPairwellDlg::ShowAuthenticatePage() {
  ShowPage(m_authenticatePage->m_hWnd, true);
  SetButtons(-1, 1);
  App().MediaUtility().SetNotifySink(m_authenticatePage.get());
  m_state = kAuthenticate;
}

void CPairwellDlg::ShowSupportPage() {
  ShowPage(m_supportPage->m_hWnd, true);
  SetButtons(1, 1);
  m_state = kSupport;
}

// Cancel becomes the way out, and is enabled again: the installation
// disables it while it runs.
void CPairwellDlg::ShowCompletePage() {
  ShowPage(m_completePage->m_hWnd, true);
  SetButtons(0, 0);
  HWND cancel = GetDlgItem(IDC_WIZARD_CANCEL);
  ::SetWindowTextW(cancel, App().GetLanguageString(kFinishText).c_str());
  ::EnableWindow(cancel, TRUE);
  ::SetFocus(cancel);
  // The page is filled before it becomes the sink.
  m_completePage->Fill();
  App().MediaUtility().SetNotifySink(m_completePage.get());
  m_state = kComplete;
}

void CPairwellDlg::ShowTroubleshoot() { m_troubleshoot->Show(m_mediaCode); }

// --- Next and Back.

LRESULT CPairwellDlg::OnNext(WORD, WORD, HWND, BOOL&) {
  CPairwellApp& app = App();
  CMediaUtility& media = app.MediaUtility();
  switch (m_state) {
    case kWelcome:
      // The media list is refreshed before the availability check below.
      media.RefreshMedia();
      // The tick clears the stored flag, so a later start skips the welcome page.
      if (m_welcomePage->IsHideWelcomeTicked()) {
        m_settings->SetHideWelcome(false);
        if (!m_settings->Save()) ZCLLogMessage(2, nullptr, "Pairwell: the settings file could not be saved");
      }
      // With no medium of any kind, a message is shown and a close is posted, and OnClose ends the
      // wizard once this handler returns. The early return skips FocusAfter.
      if (!media.IsMediaAvailable(kMediaCable | kMediaCable2 | kMediaInfrared | kMediaBluetooth)) {
        ShowWizardMessage(m_hWnd, kNoMedia);
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return 0;
      }
      if (m_bluetoothMode) {
        m_searchPage->SetGuid(m_guid);
        ShowSearchPage();
      } else {
        ShowSelectMediaPage(false);
        // Set after ShowSelectMediaPage, because ShowPage cleared the sink.
        media.SetNotifySink(m_mediaPage.get());
      }
      break;
    case kSelectMedia: {
      CMediaDevice device;
      switch (m_mediaPage->GetSelectedMedia()) {
        case IDC_MEDIA_CABLE:
          // A phone already connected on either cable kind goes straight to the support check.
          // Otherwise the cable page waits while the detector runs.
          if (FindDeviceByMedia(kMediaCable, &device) || FindDeviceByMedia(kMediaCable2, &device)) {
            CheckSupportNeeded(&device);
          } else {
            ShowCablePage();
            media.EnableMedium(kMediaCable);
            media.EnableMedium(kMediaCable2);
            media.CableDetector().Start();
          }
          break;
        case IDC_MEDIA_INFRARED:
          if (FindDeviceByMedia(kMediaInfrared, &device)) {
            CheckSupportNeeded(&device);
          } else if (media.EnableMedium(kMediaInfrared)) {
            ShowInfraredPage();
          } else {
            m_mediaCode = kMediaCodeInfrared;
            ShowTroubleshoot();
          }
          break;
        case IDC_MEDIA_BLUETOOTH:
          ShowSearchPage();
          break;
        default:
          break;
      }
      break;
    }
    case kCable:
      ShowCompletePage();
      // The detector is stopped after the page changes.
      media.CableDetector().Stop();
      break;
    case kSearch: {
      CSearchEntry entry;
      // Without a selection nothing changes and the search page stays.
      if (!m_searchPage->GetSelectedEntry(&entry)) break;
      if (entry.paired) {
        // A paired but untrusted phone is made trusted first. If that fails, the message is shown
        // and the page stays.
        if (!entry.trusted && !MakeTrusted(entry.address)) {
          ShowWizardMessage(m_hWnd, kPairingFailedText);
          break;
        }
        std::wstring serial;
        // A phone found connected goes to the support check without a device. Otherwise the wizard
        // completes. The serial is not used here.
        if (FindDeviceByAddress(entry.address, &serial))
          CheckSupportNeeded(nullptr);
        else
          ShowCompletePage();
      } else {
        // The address goes to the shared events for the worker, and the entry goes to the
        // authenticate page.
        app.Events().SetSelectedDeviceAddress(entry.address);
        m_authenticatePage->SetEntry(entry);
        ShowAuthenticatePage();
      }
      break;
    }
    case kAuthenticate:
      StartPairing();
      break;
    case kSupport:
      // The installation may take minutes a phone: it runs on the page's
      // worker, which posts WM_INSTALL_DONE.
      SetButtons(0, 0);
      WtlEnableItem(m_hWnd, IDC_WIZARD_CANCEL, false);
      if (!m_supportPage->StartInstall(m_hWnd)) {
        ZCLLogMessage(2, nullptr, "Pairwell: the support installation did not start");
        SetButtons(1, 1);
        WtlEnableItem(m_hWnd, IDC_WIZARD_CANCEL, true);
      }
      break;
    // Covers kInfrared and any other state.
    default:
      ShowCompletePage();
      break;
  }
  // Runs after every case except the no-media exit.
  FocusAfter(IDC_NEXT);
  return 0;
}

LRESULT CPairwellDlg::OnBack(WORD, WORD, HWND, BOOL&) {
  CMediaUtility& media = App().MediaUtility();
  switch (m_state) {
    case kSelectMedia:
      ShowWelcomePage();
      media.SetNotifySink(m_welcomePage.get());
      break;
    case kCable:
      ShowSelectMediaPage(true);
      media.CableDetector().Stop();
      media.SetNotifySink(m_mediaPage.get());
      break;
    case kSearch:
      // A pending search is cancelled through its event before the page is left.
      if (App().SearchWorker().IsSearchPending()) SetEvent(App().Events().Get(CWizardEvents::SearchCancel));
      // In Bluetooth mode with the welcome page in use, Back returns to the welcome page.
      // Otherwise it goes to the media page with its hint.
      if (m_bluetoothMode && m_welcomeInUse)
        ShowWelcomePage();
      else
        ShowSelectMediaPage(true);
      break;
    case kInfrared:
    case kSupport:
      ShowSelectMediaPage(true);
      break;
    case kAuthenticate:
      // The watcher is stopped before the search page is shown again.
      StopPairingWatcher();
      ShowSearchPage();
      break;
    // Covers kWelcome and kComplete.
    default:
      ShowWelcomePage();
      break;
  }
  FocusAfter(IDC_BACK);
  return 0;
}

// --- Help, keys, cursor and timer.

DWORD CPairwellDlg::HelpContext() const {
  switch (m_state) {
    // Bluetooth mode picks other topics only for the welcome and complete pages. For example, the
    // welcome page gives 3608 in Bluetooth mode and 3600 otherwise.
    case kWelcome: return m_bluetoothMode ? 3608 : 3600;
    case kSelectMedia: return 3601;
    case kCable: return 3602;
    case kInfrared: return 3603;
    case kSearch: return 3605;
    case kAuthenticate: return 3606;
    case kSupport: return 3610;
    case kComplete: return m_bluetoothMode ? 3609 : 3607;
    default: return 3600;
  }
}

LRESULT CPairwellDlg::OnHelp(WORD, WORD, HWND, BOOL&) {
  ShowWizardHelp(HelpContext());
  return 0;
}

LRESULT CPairwellDlg::OnHelpMessage(UINT, WPARAM, LPARAM, BOOL&) {
  ShowWizardHelp(HelpContext());
  // TRUE marks WM_HELP (F1) as handled.
  return TRUE;
}

// The dialog's own IDOK and IDCANCEL (Enter and Escape) end nothing.
LRESULT CPairwellDlg::OnEnterOrEscape(WORD, WORD, HWND, BOOL&) { return 0; }

BOOL CPairwellDlg::PreTranslateMessage(MSG* msg) {
  // Escape is always swallowed. Enter on Help opens help, and Enter elsewhere than Next, Back or
  // Cancel is swallowed, so Enter only presses one of those buttons.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    HWND focus = ::GetFocus();
    if (focus == GetDlgItem(IDC_WIZARD_HELP)) {
      ShowWizardHelp(HelpContext());
      return TRUE;
    }
    if (focus != GetDlgItem(IDC_NEXT) && focus != GetDlgItem(IDC_BACK) && focus != GetDlgItem(IDC_WIZARD_CANCEL))
      return TRUE;
  }
  return CAppFxDialog<CPairwellDlg>::PreTranslateMessage(msg);
}

bool CPairwellDlg::Busy() {
  CPairwellApp& app = App();
  CWizardEvents& events = app.Events();
  CDeviceSearchWorker& worker = app.SearchWorker();
  // True while the busy flag is set, while a worker task is pending, or while a request event is
  // signalled.
  return app.m_busy || worker.IsSearchPending() || worker.IsPairPending() || worker.IsUnpairPending() ||
         IsSignalled(events.Get(CWizardEvents::SearchRequest)) ||
         IsSignalled(events.Get(CWizardEvents::PairRequest)) ||
         IsSignalled(events.Get(CWizardEvents::UnpairRequest));
}

LRESULT CPairwellDlg::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!Busy()) {
    // When not busy, handled is set to FALSE so that the default cursor handling runs.
    handled = FALSE;
    return FALSE;
  }
  SetCursor(m_busyCursor);
  return TRUE;
}

LRESULT CPairwellDlg::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
  // Other timer ids are passed on unhandled.
  if (id != kActivationTimer) {
    handled = FALSE;
    return 0;
  }
  KillTimer(m_hWnd, kActivationTimer);
  App().BringToFront();
  return 0;
}

// A second start asked for the wizard: it ends once the window has come
// forward, and a closing wizard leaves it to take the name instead.
LRESULT CPairwellDlg::OnBringToFront(UINT, WPARAM request, LPARAM, BOOL&) {
  if (m_closing) return 0;
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetForegroundWindow(m_hWnd);
  // A troubleshoot window shown meanwhile stays over the wizard.
  PostMessageW(m_hWnd, WM_RAISE_TROUBLESHOOT, 0, 0);
  // Called only after the window has come forward, with the request number from wParam.
  App().AnswerActivation(request);
  return 0;
}

LRESULT CPairwellDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Only the minimized window is drawn here, with the icon centred. For example, a 32-wide client
  // and a 32-wide icon give x = (32 - 32 + 1) / 2 = 0.
  if (!IsIconic(m_hWnd)) {
    handled = FALSE;
    return 0;
  }
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(m_hWnd, &client);
  int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  DrawIcon(dc, (client.right - client.left - cx + 1) / 2, (client.bottom - client.top - cy + 1) / 2, m_icon);
  EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CPairwellDlg::OnQueryDragIcon(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(m_icon); }

// --- Closing.

void CPairwellDlg::Launch() {
  // Nothing starts in Bluetooth mode or when m_launchAtEnd is FALSE. Otherwise the launcher gets
  // the install folder plus \Kelvast.exe.
  if (m_bluetoothMode || !App().m_launchAtEnd) return;
  g_launcher(App().GetInstallFolder() + L"\\Kelvast.exe");
}

// A start from here on gets a wizard of its own: the name is given up
// before the slow part of the ending (threads joined, the worker stopped).
void CPairwellDlg::BeginClosing() {
  m_closing = true;
  App().ReleaseSingleInstance();
}

LRESULT CPairwellDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  BeginClosing();
  // Unlike OnClose, Cancel signals WizardCancel but does not cancel a pending search itself.
  SetEvent(App().Events().Get(CWizardEvents::WizardCancel));
  // The cable detector runs only on the cable page.
  if (m_state == kCable) App().MediaUtility().CableDetector().Stop();
  Launch();
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CPairwellDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  BeginClosing();
  if (m_state == kCable) App().MediaUtility().CableDetector().Stop();
  // A close cancels a pending search only from the search page.
  if (m_state == kSearch && App().SearchWorker().IsSearchPending())
    SetEvent(App().Events().Get(CWizardEvents::SearchCancel));
  Launch();
  EndDialog(IDCANCEL);
  return 0;
}

// However the window goes (a quit message ends the modal loop without a
// close), the name is given up before the pages' joins.
LRESULT CPairwellDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Also reached after OnCancel or OnClose, so BeginClosing may run a second time here.
  BeginClosing();
  KillTimer(m_hWnd, kActivationTimer);
  StopPairingWatcher();
  // Clearing the sink stops media notifications from reaching pages that are going away.
  App().MediaUtility().SetNotifySink(nullptr);
  for (int i = 0; i < 4; ++i) m_buttons[i].Detach();
  m_picture.Detach();
  m_background.Release();
  if (m_troubleshoot->m_hWnd) m_troubleshoot->DestroyWindow();
  // The settings store goes here, while the window still exists, and before the pages.
  m_settings.reset();
  // handled is set to FALSE so that the base class also sees WM_DESTROY.
  handled = FALSE;
  return 0;
}
