// The plug-in's state (one static instance) and the capture controller behind the commands, with the settings
// record of capgraph.ini. All of it runs on the host's thread.
#pragma once

#include "capgraph/dialogs.h"
#include "capgraph/filtergraph.h"
#include "capgraph/plugin.h"

#include <dshow.h>

struct CapturePlugin {
    HWND parent;
    DWORD style;
    CAPTURE_CALLBACK callback;
    HWND window;         // the capture window; the plug-in is initialised while it exists
    bool deviceOpen;
    bool captureRunning; // the capture loop of command 27 runs
    bool previewWanted;
    bool stopOnClick;
    DWORD timeLimitMs, rangeStartMs, rangeEndMs;
    DWORD loopStartTick;
    bool stopRequested; // the graph reported an abort
    DWORD lastError;
    char errorText[360];
};

// [MainSec] AudioSource of capgraph.ini: read when the library loads, written back when it unloads.
class CaptureSettings
{
  public:
    CaptureSettings();
    ~CaptureSettings();
    int audioSource;
};

// The free space of the drive whose root is given, in kilobytes; -1 when it cannot be read. Replaceable so
// that a test can report a nearly full drive.
typedef LONGLONG (*FREE_SPACE_QUERY)(const char* root);
LONGLONG QueryRootFreeKb(const char* root);
extern FREE_SPACE_QUERY g_freeSpaceQuery;
// The system's two free-space calls, as QueryRootFreeKb finds them (the extended one looked up in kernel32 at
// each call, null where the system lacks it).
typedef BOOL(WINAPI* GET_DISK_FREE_EX)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
typedef BOOL(WINAPI* GET_DISK_FREE)(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
// QueryRootFreeKb over the calls given: the extended call's total free bytes when there is one, else the
// clusters of the plain call.
LONGLONG QueryRootFreeKbWith(const char* root, GET_DISK_FREE_EX getFreeEx, GET_DISK_FREE getFree);
// The root of the path (up to the first backslash, or the share's for a path beginning with two).
bool CaptureDriveRoot(const char* fullPath, char* root, size_t size);

class CaptureController
{
  public:
    CaptureController();
    ~CaptureController();

    int CountDevices();
    int GetDeviceNames(CAPTURE_DEVICE* record);
    int OpenDevice(HWND videoWindow, int index);
    void CloseDevice();
    int SetPreview(bool on);
    int RunCapture(const CAPTURE_REQUEST* request);
    int GetStatus(CAPTURE_STATUS* status);
    CAPTURE_FORMAT* GetFormat();
    void OpenPropertyPage(HWND owner, int position);
    int ShowCaptureProperties(HWND owner);

    // The capture window's parts: the graph's video to the window's size; graph notices while capturing.
    void FitVideo(int width, int height);
    // Takes every waiting event; true when one of them was an abort (the error code is then set).
    bool DrainEvents();
    // Lets go of every graph and interface before the library goes (and COM with it).
    void ReleaseAll();
    bool HasGraph() const { return graph_ != nullptr; }
    DWORD ErrorCode() const { return errorCode_; }

    // The process is ending: the destructor leaves what it holds alone.
    static bool processEnding;

  private:
    bool FindCard();
    bool FindUsb();
    int BuildPreview();
    bool SetUpVideoWindow(FilterGraphBase* graph);
    int PrepareCapture(const char* fileName);
    bool CaptureGraphComplete() const;
    void StopCapture();
    bool StopTest();
    void DeleteGraph();
    void ReleaseEvents();

    DWORD errorCode_;
    char deviceName_[261];
    bool graphBuilt_, capturePrepared_, previewing_, capturing_;
    bool formatFixed_;
    DWORD captureStartTick_;
    HWND videoWindow_;
    HWND notifyWindow_;
    UINT notifyMessage_;
    CAPTURE_FORMAT* format_;
    PropertyPageContext pages_;
    bool usb_;
    FilterGraphBase* graph_;
    IMediaEventEx* events_;
    struct Entry {
        int index;
        bool usb;
    } devices_[2];
    int deviceCount_;
    int openIndex_;
    IAMAnalogVideoDecoder* decoder_;
};

extern CaptureController g_controller;
extern CaptureSettings g_settings;
extern CapturePlugin g_plugin;
extern HINSTANCE g_module;

// The window class of the capture window.
#define CAPTURE_WINDOW_CLASS "dswQuarlon"
enum { WM_CAPTURE_GRAPH_NOTIFY = 0x401 };
