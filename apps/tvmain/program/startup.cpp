#include "program/startup.h"

#include "chantable/tvcfg.h"
#include "links/applinks.h"
#include "links/apppaths.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "panel/skinbuttons.h"
#include "program/displaymode.h"
#include "program/startrules.h"
#include "commands/hostprogram.h"
#include "commands/sourcecmd.h"
#include "skin/logo.h"
#include "skin/skinbutton.h"
#include "skin/skintrace.h"
#include "skin/tooltip.h"
#include "sound/tvsound.h"
#include "settings/appstate.h"
#include "settings/settings.h"
#include "settings/tvctl.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/log.h"
#include "suite/mixer.h"
#include "suite/registry.h"
#include "suite/sharedframe.h"
#include "suite/syssettings.h"
#include "suite/tvcommands.h"
#include "suite/wnddir.h"
#include "tuning/tvscan.h"
#include "tuning/tvtuning.h"
#include "tunerhw/tvparam.h"
#include "video/frame.h"
#include "video/videoparts.h"

#include <objbase.h>
#include <vfw.h>

#include <stdio.h>
#include <string.h>

#include <initializer_list>

int desktopCreated;

int DesktopOnCreate(HWND window, LPCREATESTRUCTA create)
{
    if (desktopCreated)
        return 1;
    desktopCreated = 1;
    panelState.hWndMain = window;
    SkinSurfaceSet(window);
    FRAME_HOOKS hooks = {};
    hooks.programShutdown = DesktopOnDestroy;
    hooks.soundMuted = SoundMuted;
    hooks.soundMuteToggle = TVaudioMute;
    FrameHooksSet(&hooks);
    appState.logoPicture = LoadBitmapA(appState.hInstApp, "LOGO");
    LogoSetPicture(appState.logoPicture);
    DesktopLoadSkinBitmaps(appState.hInstApp);
    DesktopLoadSkin();
    // The panel timer polls the remote control; a period of 0 would stop it, so it never is.
    panelState.panelTimerId = SetTimer(
        window, PANEL_TIMER_ID, panelState.panelTimerPeriod ? panelState.panelTimerPeriod : 300, nullptr);
    SkinButtonLastHitSet(nullptr);
    if (appState.appLogoOn) {
        SkinLogoLoad();
        if (!tvVariant.logoShown)
            appState.logoMsec = 0;
        if (appState.logoMsec)
            LogoShow(appState.appLogoWidth, appState.appLogoHeight, "LOGO", appState.logoMsec);
    }
    return 1;
}

namespace
{

HWND Panel()
{
    return panelState.hWndMain;
}

void RepaintPanel()
{
    InvalidateRect(Panel(), nullptr, FALSE);
    UpdateWindow(Panel());
}

// The panel's title tells how far the start-up has come.
void ShowStep(const char* title)
{
    SkinTrace("title %s", title);
    if (Panel())
        SetWindowTextA(Panel(), title);
}

void WaitCursor()
{
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));
}

void BringPanelForward()
{
    SetForegroundWindow(Panel());
    BringWindowToTop(Panel());
    SetFocus(Panel());
}

bool FrameExists()
{
    return videoState.hWndFrame && IsWindow(videoState.hWndFrame);
}

// The video frame's rectangle of step 12, where the frame goes once the panel is in place.
FRAMEPOS startFrame;

// Keys of an earlier installation that would make the library take stale tuner and card values.
void RegistryCleanUp()
{
    HKEY root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Morvane", 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
        return;
    for (const char* sub : {"TUNER", "TV1"}) {
        RegDeleteKeyA(root, sub);
        DelayBusy(10);
    }
    RegCloseKey(root);
}

void PrepareFiles()
{
    AppSetHomeDir();
    LogWrite("INIT CLEAR");
    // The shared settings may have been removed while the program started.
    AppSeedSharedSettings();
    AppWinDirFileUnlock(FM_INI);
    AppWinDirFileUnlock(TV_INI);
    AppWinDirFileUnlock(IFOLDER_INI);
    char clasper[MAX_PATH];
    if (AppWinDirFile("CLASPER.INI", clasper, sizeof(clasper)))
        AppFileRemove(clasper);
    SystemVersionLog();
    WaitCursor();
    // The program's own files of the program folder, which a copy from CD leaves read-only.
    for (const char* name : {"TVCFG.BIN", "recplan.BIN", "timerrec.BIN", "IVCAPARM.BIN", "IVWDMPRM.BIN"})
        AppFileUnlock(name);
    // The picture stays on screen: no display reset on resume, no monitor power-down.
    if (IniReadInt("TV", "SuspendOff", 1, FM_INI))
        SystemSuspendOff();
    appState.appDebug = IniReadInt("DATA", "Debug", 0, TV_INI);
    IniWriteInt("DATA", "Debug", appState.appDebug, TV_INI);
    // The kind of program registered as hWndVFW, which the scheduler reads before it sends TV commands
    // there. While another program is live in that entry (the remote panel runs beside a tvmain with video
    // or an FM program), the kind is that program's own and stays.
    HWND registered = WndDirFind(WNDDIR_VFW, WNDDIR_HWND_VFW);
    if (!registered || registered == Panel())
        WritePrivateProfileStringA(WNDDIR_VFW, WNDDIR_EXEC_TYPE, "TV", WNDDIR_FILE);
}

void PaintPanelFirst()
{
    if (tvVariant.brandAtFirstPaint)
        DesktopPaintButtons(Panel(), &panelDrawRect);
    panelState.hMenuPopup = LoadMenuA(appState.hInstApp, "POPUP");
    if (!tvVariant.brandAtFirstPaint)
        return;
    SkinBrandLoad();
    RepaintPanel();
}

void ReadFramePosition()
{
    FRAMEPOS stored;
    if (videoState.fullScreenOnly) {
        FrameFixPosRead(&stored.x, &stored.y, &stored.width, &stored.height);
    } else {
        stored.x = IniReadInt("VFW", "PosX", 160, TV_INI);
        stored.y = IniReadInt("VFW", "PosY", 120, TV_INI);
        stored.width = IniReadInt("VFW", "Width", 320, TV_INI);
        stored.height = IniReadInt("VFW", "Height", 240, TV_INI);
    }
    int fullScreen = 0;
    startFrame = StartFramePos(stored, videoState.fullScreenOnly, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CXFRAME), &fullScreen);
    if (fullScreen)
        videoState.fullScreen = 1;
}

int ProgramTVformat()
{
    return tvFormat;
}

// The TV format from MVNTVFM.INI [TV] System, or from the capture driver's "Video System" text.
void ReadTVformat()
{
    const int system = IniReadInt("TV", "System", 1, FM_INI);
    char videoSystem[64] = "";
    if (system == TV_FORMAT_FROM_VIDEO_SYSTEM) {
        GetPrivateProfileStringA("Pixel", "Video System", "", videoSystem, sizeof(videoSystem), FM_INI);
        char line[96];
        snprintf(line, sizeof(line), "Video System = %s", videoSystem);
        LogWrite(line);
    }
    tvFormat = TVformatResolve(system, videoSystem);
}

void SourceAndFormat()
{
    StartupSourceAndFormat();
    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV", "tvFormat", (DWORD)tvFormat);
    // The capture side's name of the standard; formats without one leave the key alone.
    const char* standard = TVformatStandardSet(tvFormat);
    if (standard)
        WritePrivateProfileStringA("VFW", "StandardSet", standard, TV_INI);
}

void LoadChannelTable()
{
    tuningState.tvFreeScan = IniReadInt("TV", "EnableFreeScan", 0, FM_INI);
    ShowStep("Read TV Configuration");
    TVCFG_HOOKS hooks = {};
    hooks.drawChannel = DesktopDrawChannel;
    hooks.drawStatus = DesktopDrawStatus;
    hooks.osdChannelNumberShow = OsdChannelNumberShow;
    TVconfigureSetHooks(&hooks);
    TVconfigureRead();
    TVinfoSave();
}

void ForceDisplayMode()
{
    if (IniReadInt("VFW", "ForceRes", 0, FM_INI) == 0)
        return;
    DisplayModeForce(IniReadInt("VFW", "FixW", 640, FM_INI), IniReadInt("VFW", "FixH", 480, FM_INI));
    DelayPump(300);
}

void ComShow(int count)
{
    char text[48];
    snprintf(text, sizeof(text), "IVINIT : ComInitialized = %d", count);
    LogWrite(text);
    TextBoxShow(&statusBox, 0, 3, text);
    DelayPumpMsec(500);
}

// ERROR_DLL_INIT_FAILED_LOGOFF: a library's start failed because the session is ending; only a restart
// helps.
enum : DWORD { kLibraryNeedsRestart = 1143 };

// A library that could not be bound: the program goes on without hardware effects. The error is the one
// the system holds now - a missing file reads ERROR_MOD_NOT_FOUND on the NT family (ERROR_DLL_NOT_FOUND on
// older systems), a failing library entry ERROR_DLL_INIT_FAILED.
void ReportUnboundLibrary()
{
    const DWORD error = GetLastError();
    char text[48];
    snprintf(text, sizeof(text), "LoadLibrary Fail %ld", (long)error);
    MessageBoxA(Panel(), text, error == kLibraryNeedsRestart ? "Restart PC" : "tunerhw", MB_OK | MB_ICONINFORMATION);
}

void AttachLibrary()
{
    appState.comInitialized++;
    if (appState.comInitialized > 1)
        ComShow(appState.comInitialized);
    CoInitialize(nullptr);
    appState.tvLibAttached = TvCtlDllHandle("tunerhw.DLL") ? 1 : 0;
    appState.tvLibBindingDone = 1;
    if (!appState.tvLibAttached && TvCtlClasper() != 0)
        ReportUnboundLibrary();
    // The picture stays on screen while the TV program runs; the user's settings come back with the next
    // log-on, as these changes are not stored.
    SystemParametersInfoA(SPI_SETPOWEROFFACTIVE, 0, nullptr, 0);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
}

// The shared frame of the snapshots: created once, its header telling the snapshot filter the largest
// picture it may deliver. Without a view (its error shown) there are simply no snapshots.
void SharedFrameCreate()
{
    if (!tvVariant.sharedMemory || !ShmCreate(SHAREDFRAME_NAME, sizeof(SHAREDFRAME)))
        return;
    SHAREDFRAME* frame = ShmFrame();
    if (frame)
        SharedFrameHeaderInit(&frame->header);
}

void CreateVideoWindows()
{
    if (!videoState.vfwNoVideo) {
        FrameCreateWindow();
    } else {
        // Without video the panel is what the remote-control programs and the card utility look for.
        WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_RMT, Panel());
        panelState.panelPublishedAsRmt = 1;
    }
    WndDirWrite(WNDDIR_VFW, WNDDIR_HWND_FRAME, videoState.hWndFrame);
}

// The file a recording goes to when the user has named none: beside the program.
void DefaultRecordFile()
{
    CreateDirectoryA("C:\\TEMP", nullptr);
    char file[MAX_PATH] = "";
    GetPrivateProfileStringA("QL5840", "File", "", file, sizeof(file), FM_INI);
    if (file[0])
        return;
    char dir[MAX_PATH] = "";
    const DWORD n = GetCurrentDirectoryA(sizeof(dir), dir);
    if (n == 0 || n >= sizeof(dir) || snprintf(file, sizeof(file), "%s\\ZU2000.MPG", dir) >= (int)sizeof(file))
        return;
    for (const char* section : {"QL5840", "QL5840.Prdef", "QL5840.Param"})
        WritePrivateProfileStringA(section, "File", file, FM_INI);
}

void LoadDriver()
{
    if (tvVariant.encoderAtStart) {
        EncParamInit();
        MPGenOnPreviewInit();
        Sleep(250);
    }
    const int result = TvCtlSet(TVP_LOAD_DRIVER, TV_DRV_QL5840);
    mpgenCardReady = result == TV_OK ? 1 : 0;
    char line[48];
    snprintf(line, sizeof(line), "TVP_LOAD_DRIVER = %d", result);
    LogWrite(line);
    FitFrame();
    WaitCursor();
}

void ReadPreviewMode()
{
    char product[129] = "";
    RegReadString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1", "Product", product, sizeof(product));
    char line[160];
    snprintf(line, sizeof(line), "Product = %s", product);
    LogWrite(line);
    panelState.hMenuWdm = LoadMenuA(appState.hInstApp, "WDM_MENU");
    const int previewOnly = IniReadInt("VFW", "PreviewOnly", 0, FM_INI);
    char vga[64] = "";
    GetPrivateProfileStringA("AP", "VGA_PC", "", vga, sizeof(vga), FM_INI);
    if (previewOnly != 0)
        videoState.previewMode = previewOnly;
    else if (StrFindNoCase(vga, "Trident"))
        videoState.previewMode = 1; // that chip cannot overlay the picture
    videoState.previewModeSaved = videoState.previewMode;
    VfwVoiceIni(1);
}

void SystemReady()
{
    panelState.dlgBoxOpen = 1;
    panelState.panelReady = 1;
    ShowStep("TV System is Ready");
    if (FrameExists())
        FramePaint(videoState.hWndFrame);
    BringPanelForward();

    videoState.previewMode = videoState.previewModeSaved;
    // The library's station list may have changed since the channels were saved: they follow their
    // stations.
    if (tuningState.tvFreeScan == 1)
        TVinfoRemap();
    if (videoState.fullScreenOnly)
        panelState.tvOnTop = 1;
    if (panelState.tvOnTop)
        SendMessageA(Panel(), WM_COMMAND, IDM_TOPMOST, 0);
}

void Teletext()
{
    ShowStep("Set Teletext");
    for (int command : {IDM_CHANNEL_DOWN, IDM_CHANNEL_UP, IDM_VOLUME_DOWN, IDM_VOLUME_UP}) {
        SKINBUTTON* b = SkinButtonFind(command);
        if (b)
            b->state = 0;
    }
    appState.tvWSText = IniReadInt("TV", "WSText", 0, FM_INI);
    ReadTVformat();
    // No teletext is broadcast in the NTSC countries.
    if (appState.tvWSText && tvFormat >= 1 && tvFormat <= 4)
        appState.tvWSText = 0;
    MPGenSourceSet(sourceState.tvSource);
    // The source command brings the card, the panel and the encoder input to the current source.
    if (appState.tvLibAttached) {
        SendMessageA(Panel(), WM_COMMAND, SourceCommandOf(sourceState.tvSource), 0);
        soundState.tvMtsMode = StartMtsKeep(soundState.tvMtsMode);
    } else {
        TVsourceSelect(sourceState.tvSource);
    }
}

// The panel centred just above the task bar, when MVNTVFM.INI [AP] MoveWin asks for it.
void PlacePanel()
{
    DesktopPlaceHome();
}

void PlaceFrame()
{
    ShowStep("CapEditVolume");
    // Sound on again at the stored volume.
    CapEditVolume(IDM_VOLUME_UP, 0);
    ShowStep("Show Source");
    DesktopDrawSource();

    const FRAMEPOS& p = startFrame;
    if (videoState.fullScreen && !videoState.fullScreenOnly) {
        FrameMoveWindow(IniReadInt("VFW", "OrgX", 0, TV_INI), IniReadInt("VFW", "OrgY", 0, TV_INI),
                        IniReadInt("VFW", "OrgW", 328, TV_INI), IniReadInt("VFW", "OrgH", 248, TV_INI));
    } else if (IniReadInt("VFW", "FullScreenInit", 0, FM_INI) == 0) {
        FrameMoveWindow(p.x, p.y, p.width, p.height);
    } else {
        int x = p.x, y = p.y, w = p.width, h = p.height;
        FrameRectIni(2, &x, &y, &w, &h);
    }

    if (FrameExists()) {
        ShowStep("Show VDWF");
        FramePaint(videoState.hWndFrame);
    }
    FitFrameVfw();
    PlacePanel();

    ShowStep("DesktopEnable");
    DesktopEnable();
    ShowStep("DesktopOnPaint");
    RepaintPanel();
    panelState.dlgBoxOpen = 0;
}

void CaptureFileCheck()
{
    char* file = captureFiles.vfwAVIfile;
    if (!file[0] || DiskFreeKB(file) == -1)
        lstrcpynA(file, "C:\\ZI2000.AVI", FILE_TEXT_SIZE);
    if (videoState.hWndCapture && IsWindow(videoState.hWndCapture))
        SendMessageA(videoState.hWndCapture, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, (LPARAM)file);
}

bool IsEndRequest(const MSG& msg)
{
    if (msg.message == WM_CLOSE)
        return true;
    const int command = LOWORD(msg.wParam);
    return msg.message == WM_COMMAND && (command == IDM_POWER_OFF || command == IDM_EXIT);
}

// Half a second for the windows to settle: the panel's own input and timer messages are dropped, so that no
// command runs in the middle of the sequence; a request to end the program is kept for when it is through.
void Settle(DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD now = GetTickCount();
        if (now < start || now - start >= ms)
            return;
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(1);
            continue;
        }
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);
            return;
        }
        if (msg.hwnd == Panel()) {
            if (IsEndRequest(msg))
                panelState.closePending = 1;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void ShowPanel()
{
    RepaintPanel();
    videoState.vfwRedraw = 3;
    BringPanelForward();
    PlacePanel();
    if (videoState.fullScreenOnly) {
        ShowWindow(Panel(), SW_MINIMIZE);
        if (FrameExists())
            SetFocus(videoState.hWndFrame);
        DelayPump(1000);
        RECT panel, frame;
        if (FrameExists() && GetWindowRect(Panel(), &panel) && GetWindowRect(videoState.hWndFrame, &frame))
            SetWindowPos(Panel(), nullptr, panel.left, frame.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return;
    }
    ShowWindow(Panel(), SW_SHOWNORMAL);
    SetFocus(Panel());
    RECT r;
    if (IniReadInt("AP", "MoveWin", 1, FM_INI) != 0 && GetWindowRect(Panel(), &r) &&
        r.top != DesktopWorkAreaHeight() - tvVariant.panelHeight)
        PlacePanel();
    Sleep(50);
    RedrawWindow(Panel(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void ToolTipAndChannel()
{
    WaitCursor();
    panelState.startupDone = 0;
    ToolTipInit(Panel());
    // The channel's name is shown through a field of its own at the status field's place.
    channelNameBox = statusBox;
    TVscanAsk();
    // The band's last channel, in the numbering in use, over the band of the source (the table was read with
    // the band the library used last).
    TVconfigureSelectBand(sourceState.tvSource);
    const bool air = sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA;
    if (tvLogical)
        tvChannel = air ? tuningState.tvAirLogical : tuningState.tvCableLogical;
    else
        tvChannel = air ? tuningState.tvAirChannel : tuningState.tvCableChannel;
    // The card's sound and picture settle from the source selection before the tuner is set.
    Sleep(200);
    TVchannelSet(tvChannel);
    TVsourceTitle();
    FitFrame();
    SetClassLongPtrA(Panel(), GCLP_HICON, (LONG_PTR)LoadIconA(appState.hInstApp, "AICON"));
    if (FrameExists())
        SetClassLongPtrA(videoState.hWndFrame, GCLP_HICON, (LONG_PTR)LoadIconA(appState.hInstApp, "IVVFW"));
}

void FullScreenStart()
{
    if (videoState.fullScreen && !videoState.fullScreenOnly) {
        videoState.fullScreen = 0;
        PostMessageA(Panel(), WM_COMMAND, IDM_FULLSCREEN, 0);
    } else if (videoState.fullScreenOnly) {
        if (FrameExists())
            SetFocus(videoState.hWndFrame);
        videoState.vfwOSD = 1;
        ShowCursor(FALSE);
    }
}

void SourceAndSchedule()
{
    if (tvVariant.brightnessFirst)
        TvCtlSet(TVP_BRIGHTNESS, pictureState.vfwBrightness);
    DesktopEnable();
    TvCtlSet(TVP_SOURCE, sourceState.tvSource);
    // A scheduled recording waits for the program that the scheduler has just started.
    if (IniReadInt("recplan", "Schedule", 0, FM_INI)) {
        LogWrite("Scheduled recording waiting");
        PostMessageA(Panel(), WM_COMMAND, IDM_RECORD_SCHEDULED, 0);
    }
    if (IniReadInt("VFW", "FullScreenInit", 0, FM_INI)) {
        videoState.fullScreen = 0;
        PostMessageA(Panel(), WM_COMMAND, IDM_FULLSCREEN, 0);
    }
}

// The source once more, then the stored picture values, which the decoder lost with the driver load.
void PictureValues()
{
    TvCtlSet(TVP_SOURCE, sourceState.tvSource);
    const PICTURE_STATE& p = pictureState;
    TvCtlSet(TVP_BRIGHTNESS, p.vfwBrightness);
    TvCtlSet(TVP_SATURATION, p.vfwSaturation);
    TvCtlSet(TVP_CONTRAST, p.vfwContrast);
    TvCtlSet(TVP_HUE, p.vfwHue);
}

// The tuner's sound mode; a card without mode switching is put into mono once.
void SoundModeStart()
{
    if (!TVsourceIsTuner(sourceState.tvSource))
        return;
    if (soundState.tvMtsMode != 0) {
        TVmtsSet();
        return;
    }
    soundState.tvMtsMode = 3;
    TVmtsSet();
    soundState.tvMtsMode = 0;
}

// The preview runs once the sequence is through: a toggle that leaves the graph paused is undone.
void StartPreview()
{
    WaitCursor();
    panelState.startupDone = 1;
    MPGenSourceSet(sourceState.tvSource);
    MPGenPauseToggle();
    DelayPumpMsec(500);
    if (mpgenPaused)
        MPGenPauseToggle();
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
}

} // namespace

void StartupSourceAndFormat()
{
    TVsourceIni(1);
    soundState.tvMtsMode = IniReadInt("TV", "MTS", 0, FM_INI);
    if (soundState.tvMtsMode == 0) {
        // A card without sound-mode switching: the MTS button leaves the panel.
        SkinButtonOffset(SkinButtonFind(IDM_MTS), 567, 121);
    }
    EncParamSetTVFormatSource(ProgramTVformat);
    ReadTVformat();
    GetPrivateProfileStringA("Country", "Country", "", tuningState.tvCountry, sizeof(tuningState.tvCountry), FM_INI);
}

int DesktopInit()
{
    // The system-restore monitor is kept off while the TV program runs.
    SystemRestoreSet(0);
    RegistryCleanUp();
    videoState.fullScreenOnly = IniReadInt("VFW", "FullScreenOnly", 0, FM_INI);
    IniWriteInt("VFW", "EnableHighColorDDE", IniReadInt("VFW", "EnableHighColorDDE", 0, FM_INI), FM_INI);
    {
        FRAMEPOS r = videoState.framePos;
        FrameRectIni(1, &r.x, &r.y, &r.width, &r.height);
        FrameRectIni(2, &r.x, &r.y, &r.width, &r.height);
    }
    PrepareFiles();
    PaintPanelFirst();
    ReadFramePosition();
    SourceAndFormat();
    LoadChannelTable();
    ForceDisplayMode();
    IniWriteInt("TV", "MuteAux", 1, TV_INI);
    AttachLibrary();

    DesktopIni(1);
    MixerInitSource(Panel());
    // The sound stays off while the start-up runs: the Mute state from off to on.
    if (SKINBUTTON* mute = SkinButtonFind(IDM_MUTE))
        mute->state = 0;
    TVaudioMute();
    if (tvVariant.captureMenu)
        DesktopCaptureMenu();
    ImageBufferSetPanel(Panel());
    ImageBufferAlloc(1024, 768, 24);
    SharedFrameCreate();
    CreateVideoWindows();
    DefaultRecordFile();
    LoadDriver();
    ReadPreviewMode();
    SystemReady();

    Teletext();
    PlaceFrame();
    CaptureFileCheck();
    Settle(500);
    ShowPanel();
    ToolTipAndChannel();
    FullScreenStart();
    SourceAndSchedule();
    PictureValues();
    SoundModeStart();
    StartPreview();
    LogWrite("DesktopInit done");
    return 1;
}
