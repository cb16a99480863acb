// The capture device that detection chose, with the DirectShow objects held for the back-ends and the
// picture-control scaling. Cleared as a whole at the start of every driver load.
#pragma once

#include <windows.h>

#include <strmif.h>

struct TvWdmDevice {
    char name[256];                // friendly name after the alias step; empty when no device was chosen
    ICaptureGraphBuilder* builder; // capture graph builder of detection
    IBaseFilter* capture;          // the chosen device's capture filter
    IAMVideoProcAmp* procAmp;      // the capture filter's picture controls; may be absent
};
extern TvWdmDevice wdmDevice;
