/*
 * Shares the capture device's COM objects through one record and converts picture settings between
 * a 0 to 255 scale and the driver's own range. Setting and reading both pass through WithControl,
 * which looks the interface up anew for each call and releases it afterwards. Until the builder
 * and the capture filter are both present, these calls do nothing.
 */
#include "cmd/tvdevice.h"
#include "cmd/tvhandlers.h"

#include <uuids.h>

TvWdmDevice wdmDevice = {};

void TVwdmReleaseFilters()
{
    if (wdmDevice.builder)
        wdmDevice.builder->Release();
    if (wdmDevice.procAmp)
        wdmDevice.procAmp->Release();
    if (wdmDevice.capture)
        wdmDevice.capture->Release();
    // Clearing the pointers lets a repeated call pass without releasing an object twice.
    wdmDevice.builder = nullptr;
    wdmDevice.procAmp = nullptr;
    wdmDevice.capture = nullptr;
}

long ProcAmpToDevice(int value, long min, long max)
{
    // The span counts both ends, so 255 still lands inside the range: for -100..100, 128 gives 0
    // and 255 gives 100.
    return min + (long)((double)value / 256.0 * (double)(max - min + 1));
}

int ProcAmpFromDevice(long current, long min, long max)
{
    // Rounds to nearest, yet a coarse range loses steps: in -100..100, 128 is stored as 0 and
    // reads back as 127.
    return (int)((double)(current - min) / (double)(max - min + 1) * 256.0 + 0.5);
}

namespace
{

bool PropertyOf(int control, long* property)
{
    switch (control) {
    case 3:
        *property = VideoProcAmp_Brightness;
        return true;
    case 4:
        *property = VideoProcAmp_Contrast;
        return true;
    case 5:
        *property = VideoProcAmp_Hue;
        return true;
    case 6:
        *property = VideoProcAmp_Saturation;
        return true;
    default:
        return false;
    }
}

// The range and the current value with its flags; false when the filter answers neither.
bool ReadControl(IAMVideoProcAmp* amp, long property, long* min, long* max, long* current, long* flags)
{
    long step = 0, def = 0, caps = 0;
    if (FAILED(amp->GetRange(property, min, max, &step, &def, &caps)))
        return false;
    return SUCCEEDED(amp->Get(property, current, flags));
}

// Runs use(amp, property, min, max, current, flags) on the control when the capture filter has it with a
// usable range; nothing happens otherwise.
template <class Use> void WithControl(int control, Use use)
{
    long property;
    if (!PropertyOf(control, &property))
        return;
    IAMVideoProcAmp* amp = TVwdmFindProcAmp();
    if (!amp)
        return;
    long min, max, current, flags;
    if (ReadControl(amp, property, &min, &max, &current, &flags) && min < max)
        use(amp, property, min, max, current, flags);
    // FindInterface handed over a counted reference, so it is dropped here whether or not the
    // range was usable.
    amp->Release();
}

} // namespace

IAMVideoProcAmp* TVwdmFindProcAmp()
{
    if (!wdmDevice.capture || !wdmDevice.builder)
        return nullptr;
    IAMVideoProcAmp* amp = nullptr;
    if (FAILED(wdmDevice.builder->FindInterface(&PIN_CATEGORY_CAPTURE, wdmDevice.capture, IID_IAMVideoProcAmp,
                                                reinterpret_cast<void**>(&amp))))
        return nullptr;
    return amp;
}

void TVwdmProcAmpSet(int control, int value)
{
    WithControl(control, [value](IAMVideoProcAmp* amp, long property, long min, long max, long, long flags) {
        // The flags just read go back unchanged, so the control keeps its automatic or manual
        // mode.
        amp->Set(property, ProcAmpToDevice(value, min, max), flags);
    });
}

void TVwdmProcAmpGet(int control, int* value)
{
    if (!value)
        return;
    // When the control is unavailable this never runs and *value keeps what the caller put there.
    WithControl(control, [value](IAMVideoProcAmp*, long, long min, long max, long current, long) {
        *value = ProcAmpFromDevice(current, min, max);
    });
}
