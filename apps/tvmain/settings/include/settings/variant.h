// The two programs built from the TV program's sources: tvmain, the TV program with its video frame, and
// tvremote, the small remote-control panel without video, recording or snapshots that loads the TV hardware
// library at run time. The shared code asks this record wherever the two differ; each program's build brings
// its own row (tvmain: variant_tvmain.cpp; tvremote: apps/tvremote/variant.cpp).
#pragma once

#include <windows.h>

// A program that holds the card or the remote receiver, closed before this one takes them. A required one
// that will not close stops the start-up.
struct TV_CLOSER {
    int (*close)();
    bool required;
};

struct TV_VARIANT {
    // Identity.
    const char* className;     // the panel's window class, also the single-instance test
    const char* instanceMutex; // held for the program's life (copies started at one instant)
    const char* title;         // the panel's title
    const char* exec;          // written as the TV program that the scheduler and the tray program start
    const char* helpFile;
    int logoWidth, logoHeight; // the LOGO bitmap
    // The panel: where it is created, its size, the area its skin is drawn in and its status text box.
    int panelX, panelY, panelWidth, panelHeight;
    RECT drawRect;
    RECT statusRect;

    // What the program has. Each 0 leaves a step of the shared start-up or shutdown out.
    int videoFrame;      // a video frame window; without one the no-video path is always taken
    int publishesClass;  // IFOLDER.INI [VFW] ClassTV tested and written, MVNTV.INI [DATA] ExecTV written
    int sharedMemory;    // the snapshots' named shared memory
    int encoderAtStart;  // the encoder parameter files and the preview graph prepared before the driver load
    int logoShown;       // the logo window at start
    int brandAtFirstPaint; // the brand picture and the panel painted as soon as the skin names are set
    int captureMenu;       // the capture menu built at start-up
    int panelFollowsSource; // the panel's width and buttons follow the source (DesktopEnable)
    int brightnessFirst;    // the stored brightness sent before the source at the end of the start-up

    // Programs closed by the pre-initialisation, in order; ends with a null routine.
    const TV_CLOSER* closers;
};

extern const TV_VARIANT tvVariant;
