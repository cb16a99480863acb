// The operations every capture-chipset back-end offers to the command handlers. A back-end is one const
// table of these; a null entry means the chip has no such function, and the handler then answers what the
// command map gives for it (listed with each entry). All values and results are signed 32-bit integers.
#pragma once

struct TVWDM_BACKEND {
    const char* name; // for the library log

    // TVP_LOAD_DRIVER: start the back-end; > 0 loaded, 0 or below failed. Null: never loads.
    int (*init)();
    // Release everything init took (before every load and at the library detach). Null: nothing to free.
    int (*exit)();

    // TVP_SOURCE: route the video source (TV_SOURCE 0..5) and its sound. Null: -2.
    int (*sourceSelect)(int source);
    // TVP_CHANNEL on back-ends that tune through the capture driver's own tuner interface instead of the
    // library's PLL routines (the generic DirectShow path): air = 1 for the air table. 66 means tuned with
    // a signal. Null: -2.
    int (*tune)(int air, int channel);
    // Run before the library's channel routines tune (the nVidia board switches its decoder input to the
    // tuner). Null: nothing.
    int (*preTune)(int channel);

    // TVP_BRIGHTNESS .. TVP_SATURATION (control 3..6, value 0..255) and their reads. Null: -2.
    int (*pictureSet)(int control, int value);
    int (*pictureGet)(int control);
    // TVP_DECODER_REFRESH: re-apply the video-decoder set-up; also run after every tuning. Null: nothing.
    int (*decoderRefresh)();

    // TVP_AUDIO_ENABLE: sound on (non-zero) or off. Null: -6.
    int (*audioEnable)(int on);
    // TVP_AUDIO_MODE: the TV application's sound-mode codes (2 stereo, 3 mono, 4 SAP, 5 SAP2, 6 mute,
    // 8 PAL D/K, 9 PAL I, 10 PAL B/G). Null: -2.
    int (*audioMode)(int mode);
    // TVP_AUDIO_STATUS: 0x2 stereo received, 0x4 second audio program received. Null: -2.
    int (*audioStatus)();
    // Route the sound input of a source (TV_SOURCE 0..5, or 255 for none); the FM command uses it on
    // micro-tuner boards before it tunes. Null: nothing.
    int (*audioInput)(int source);

    // TVP_GPIO_ENABLE and TVP_GPIO_DATA, set and get. On chips with one port both pairs point at the same
    // functions. Null: -2.
    int (*gpioEnableSet)(int bits);
    int (*gpioEnableGet)();
    int (*gpioDataSet)(int bits);
    int (*gpioDataGet)();

    // TVP_FM_FREQUENCY: tune the FM radio (kHz); the tuner status byte. Null: -6.
    int (*fmTune)(int kHz);
    // Once per process, before the first FM tuning on micro-tuner boards (the Conexant tuner filter's FM
    // switch). Null: nothing.
    int (*fmPrepare)(int kHz);

    // TunerPllWrite and TVP_TUNER_PLL: write the tuner's divider and control-and-band word; the tuner's
    // status byte (0..255), 255 when the tuner did not answer. Null: 255.
    int (*pllWrite)(int divider, int control);
    // TVP_TUNER_STATUS: the tuner's status byte. Null: -2.
    int (*tunerStatus)();
    // TVP_REMOTE_KEY: 0x40 | key number when a key is present, 0 when none; a negative result also counts
    // as no key. Null: 0.
    int (*remoteKey)();

    // One-byte register access to the tuner at wdmTunerI2C, for the micro-tuner routines. A write returns
    // 0 when done; a read returns the byte, or 0xFF. Null: nothing written, reads 0xFF.
    int (*tunerRegWrite)(int reg, int value);
    int (*tunerRegRead)(int reg);
    // One command byte to the audio processor at the I2C address. Null: nothing sent.
    int (*audioProcWrite)(int address, int value);
};

// One row of a build's back-end table: the driver type and its operations.
struct TVWDM_BACKEND_ENTRY {
    int devId;
    const TVWDM_BACKEND* ops;
};

// The back-ends this build of the library carries, ended by a row with null operations. Each build (the
// shared library, tvmain's library) defines its own table.
extern const TVWDM_BACKEND_ENTRY tvwdmBackends[];

// The operations of a driver type; an unknown type gets the generic back-end's (2098). Null when the build
// carries neither.
const TVWDM_BACKEND* TVwdmBackendFor(int devId);
// The operations of the loaded driver type (DevID).
const TVWDM_BACKEND* TVwdmBackend();
