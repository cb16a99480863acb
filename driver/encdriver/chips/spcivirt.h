// The abstract faces of the capture driver's I2C chip drivers (video decoder, tuner, video encoder): every
// operation pure, in the slot order the adapter's property handlers call them by.
#pragma once

#include "kshost/kddk.h"

// Defines the result codes, argument values and pure virtual interfaces through which the decoder,
// tuner and encoder drivers are called. Callers hold an interface pointer, initialise the chip,
// use its set and get operations, and terminate it; results come back as a status code, with
// values passed through pointers. Failure is 2 and a bad argument 3 in all three result enums.
enum DMSD_Return {
    DMSD_SUCCESS = 0,
    DMSD_UNKNOWN_DEVICE = 1, // GetDeviceId of a device it does not know
    DMSD_FAILURE = 2,        // failure, or not supported
    DMSD_BAD_ARGUMENT = 3,
};

// The KS VideoProcAmp numbering.
enum DMSD_VideoColorControl {
    // These numbers also index the decoder driver's subaddress and field arrays, and its reload
    // loops from brightness to sharpness, so they must stay contiguous from 0.
    DMSD_BRIGHTNESS = 0,
    DMSD_CONTRAST = 1,
    DMSD_HUE = 2,
    DMSD_SATURATION = 3,
    DMSD_SHARPNESS = 4,
};

enum DMSD_Device {
    DMSD_DEVICE_SAA7114 = 4,
    DMSD_DEVICE_SAA7118 = 6,
};

// Used directly as an array index by the decoder driver. The registry numbers the sources
// differently, so the values must be converted on the way in and out.
enum DMSD_Source {
    DMSD_SOURCE_TUNER = 1,
    DMSD_SOURCE_COMPOSITE = 2,
    DMSD_SOURCE_SVIDEO = 3,
};

// The KS analog video standard bits the card handles: NTSC-M, and PAL-B, D, G, H, I (all taken as PAL).
enum DMSD_Standard {
    DMSD_STANDARD_NTSC = 0x001,
    DMSD_STANDARD_PAL = 0x010,
    // A mask for testing, not a standard to set: the decoder driver accepts one PAL bit at a time
    // and rejects the combination.
    DMSD_STANDARD_PAL_ALL = 0x1F0,
    DMSD_STANDARDS_SUPPORTED = 0x1F1,
};

// Compare these for equality. They are not flags: 0x1001 contains the bit of 0x1000.
enum DMSD_AudioSource {
    DMSD_AUDIO_TUNER = 0x1000,
    DMSD_AUDIO_LINE = 0x1001,
};

// Declaration order fixes the virtual table layout, so inserting or moving an operation shifts the
// slots after it, and callers must be rebuilt together with the implementations.
class CSpciVirtDmsd
{
  public:
    // Virtual, so that deleting a driver through this interface runs the derived destructor, which
    // in the decoder driver releases the encoder and I2C objects.
    virtual ~CSpciVirtDmsd() {}
    virtual void Isr(unsigned long status) = 0;
    virtual DMSD_Return InitializeDMSD(int saa7114, int encoderFlag) = 0;
    virtual DMSD_Return TerminateDMSD() = 0;
    virtual DMSD_Return SetVideoColor(int control, unsigned long value) = 0;
    virtual DMSD_Return GetVideoColor(int control, unsigned long* value) = 0;
    virtual DMSD_Return SetVideoSource(unsigned long source) = 0;
    virtual DMSD_Return GetVideoSource(unsigned long* source) = 0;
    virtual DMSD_Return SetVideoStandard(unsigned long standard) = 0;
    virtual DMSD_Return GetVideoStandard(unsigned long* standard) = 0;
    virtual DMSD_Return GetSupportedVideoStandards(unsigned long* standards) = 0;
    virtual DMSD_Return SetVideoMode(unsigned long mode) = 0;
    virtual DMSD_Return SetOutputFormat(unsigned long format) = 0;
    // An implementation may do more than report: the decoder driver changes its standard to match
    // the detected line count.
    virtual DMSD_Return Is525LinesVideo(unsigned long* lines) = 0;
    virtual DMSD_Return IsDeviceInHLock(unsigned long* locked) = 0;
    virtual DMSD_Return GetDeviceId(unsigned long* device) = 0;
    virtual DMSD_Return GetAcquisitionWindow(void* window) = 0;
    virtual DMSD_Return SetAcquisitionWindow(void* window) = 0;
    virtual DMSD_Return SetScaling(void* scaling) = 0;
    virtual DMSD_Return OpenText() = 0;
    virtual DMSD_Return StartText() = 0;
    virtual DMSD_Return StopText() = 0;
    virtual DMSD_Return CloseText() = 0;
    virtual DMSD_Return SetAudioSource(unsigned long source) = 0;
    virtual DMSD_Return GetAudioSource(unsigned long* source) = 0;
    // Nonzero restores the capture settings, 0 loads the playback set.
    virtual DMSD_Return ReloadVideoDecoder(int capture) = 0;
    virtual DMSD_Return SetVideoSourceRegistry(unsigned long source) = 0;
    virtual DMSD_Return SetVideoStandardRegistry(unsigned long standard) = 0;
};

enum TUNER_Return {
    TUNER_SUCCESS = 0,
    TUNER_FAILURE = 2,
    TUNER_BAD_ARGUMENT = 3,
};

class CSpciVirtTuner
{
  public:
    virtual ~CSpciVirtTuner() {}
    virtual void Isr(unsigned long status) = 0;
    virtual TUNER_Return InitializeTUNER(int fm1236, unsigned long mode, unsigned long ifHz) = 0;
    virtual TUNER_Return TerminateTUNER() = 0;
    virtual TUNER_Return SetMode(unsigned long mode) = 0;
    virtual TUNER_Return SetStandard(unsigned long standard) = 0;
    virtual TUNER_Return SetFrequency(unsigned long frequencyHz) = 0;
    virtual TUNER_Return SetInput(unsigned long input) = 0;
    // Two outputs: the offset counts only when *unlocked comes back 0.
    virtual TUNER_Return GetPllOffset(long* offset, unsigned long* unlocked) = 0;
    // Returns the control word itself, not a TUNER_Return; 0 means there is none for the tuner
    // type.
    virtual unsigned long GetControlCode(unsigned long divider) = 0;
};

enum DENC_Return {
    DENC_SUCCESS = 0,
    DENC_FAILURE = 2,
    DENC_BAD_ARGUMENT = 3,
};

// The decoder driver calls these operations after its own register writes and ignores the codes
// they return.
class CSpciVirtDenc
{
  public:
    virtual ~CSpciVirtDenc() {}
    virtual void Isr(unsigned long status) = 0;
    virtual DENC_Return InitializeDENC(int flag) = 0;
    virtual DENC_Return TerminateDENC() = 0;
    virtual DENC_Return SetVideoSource(unsigned long source) = 0;
    virtual DENC_Return GetVideoSource(unsigned long* source) = 0;
    virtual DENC_Return SetVideoStandard(unsigned long standard) = 0;
    virtual DENC_Return GetVideoStandard(unsigned long* standard) = 0;
    virtual DENC_Return SetOutputWindow(void* window) = 0;
};
