// The card description record MVNWDMEXT: how one board built on a capture chipset differs from the others
// (sound-input switching, I2C addresses of its chips, video inputs, remote control). The card configuration
// utility writes it as named values under a card key of HKLM Software\Morvane; each back-end reads it at the
// start of its driver load, copies it to the active-card key Software\Morvane\TV1 (which the TV programs
// read) and mostly mirrors part of it into MVNTVFM.INI. One copy per process, shared by all back-ends.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// The active-card key: holds the values of the loaded card key after a driver load.
#define TV_CARD_KEY_ACTIVE "Software\\Morvane\\TV1"

enum {
    TV_CARD_DEFAULT_TEXT = 64, // the key's default value
    TV_CARD_TEXT = 32,         // Copyright, Company, Product, Function
    TV_CARD_KEYS_NAMED = 40,   // RemoteKey00 .. RemoteKey39
    TV_CARD_KEYS = 64,         // the table some back-ends scan; entries 40 and up are always 0
    TV_CARD_NUMBERS = 99,      // numeric values stored under their names
};

// Audio-processor chip codes of AudioProcessor and AgpioStart, and the other sound-input switches that
// AgpioStart names on I2C-switched boards.
enum {
    TV_CARD_AP_8979 = 8979,      // audio processor at I2C 0x88
    TV_CARD_AP_8981 = 8981,      // audio processor at I2C 0x80
    TV_CARD_TDA8425 = 33829,     // TDA8425 sound switch
    TV_CARD_SOUNDPORT_866 = 866, // one-byte sound ports
    TV_CARD_SOUNDPORT_868 = 868,
    TV_CARD_SOUNDPORT_872 = 872,
};

// Field order and widths are those of the registry description; texts are zero-terminated 8-bit text in
// their fixed fields, numbers unsigned 32-bit. Each field bears its registry value's name.
#pragma pack(push, 1)
struct MVNWDMEXT {
    char DefaultText[TV_CARD_DEFAULT_TEXT]; // default value of the key: free text, copied only
    char Copyright[TV_CARD_TEXT];           // copied only
    char Company[TV_CARD_TEXT];             // board maker: searched for brand words
    char Product[TV_CARD_TEXT];             // board model: searched, mirrored, logged
    char Function[TV_CARD_TEXT];            // "TV" or "TV+FM"
    // 8979 or 8981 route TVP_AUDIO_LEVEL to the audio processor.
    uint32_t AudioProcessor;
    // First GPIO bit of the sound-input field, or the code of the I2C sound switch.
    uint32_t AgpioStart;
    uint32_t AgpioEnd;  // last GPIO bit of the sound-input field
    uint32_t AudioTV;   // sound-input value for the tuner sources (4, 5)
    uint32_t AudioFM;   // ... for FM radio (3)
    uint32_t AudioLine; // ... for composite, S-Video and camera (0, 1, 2)
    uint32_t AudioNC;   // ... for no sound (255)
    uint32_t AudioMTS;  // ... used by the Bt848 back-end's sound-mode switch
    uint32_t AudioSW;   // last sound-input value selected
    uint32_t AmutePin;  // GPIO mute line, its values muted and on, last state
    uint32_t AmuteOn;
    uint32_t AmuteOff;
    uint32_t AmuteStatus;
    uint32_t FmFreq; // last FM frequency, kHz
    uint32_t GPIE;   // GPIO interrupt-enable mask (Bt848)
    uint32_t GPOE;   // GPIO output-enable mask
    // Sound decoder: 38992 a TDA9850, 13328 an MSP3410; on GPIO boards the sound-mode field's first bit.
    uint32_t MTSioStart;
    uint32_t MTSioEnd; // TDA9850 address (0xB4, else 0xB6); on GPIO boards the field's last bit
    uint32_t MTSioST;  // sound-mode values: stereo, SAP, SAP2, mono, current
    uint32_t MTSioSAP;
    uint32_t MTSioSAP2; // MTSioSAP when stored as 0
    uint32_t MTSioMONO;
    uint32_t MTSioSW;
    uint32_t MTSspST; // stereo and SAP status bits (Bt848)
    uint32_t MTSspSAP;
    uint32_t MTSsvST; // status masks: bits clear in the sound port's byte = stereo / SAP received
    uint32_t MTSsvSAP;
    uint32_t RemoteStart; // GPIO bit field of the remote code
    uint32_t RemoteEnd;
    uint32_t RemoteCode;    // copied only
    uint32_t RemoteDecoder; // receiver kind: 100, 300, 855, 866, 868, 872, 4101, 34164 (PCF8574)
    uint32_t RemoteI2C;     // I2C address of the receiver or sound port
    uint32_t RemoteI2Cex;   // second receiver address (Bt848)
    uint32_t RemoteReset;   // reset line, code and delay of a GPIO receiver
    uint32_t RemoteRScode;
    uint32_t RemoteRSdelay;
    uint32_t RemoteBitmap; // non-zero: the code is assembled from the bit lines below
    uint32_t RemoteBit0;
    uint32_t RemoteBit1;
    uint32_t RemoteBit2;
    uint32_t RemoteBit3;
    uint32_t RemoteBit4;
    uint32_t RemoteBit5;
    uint32_t RemoteBit6;
    uint32_t RemoteBit7;
    uint32_t RemoteBitS;  // strobe line
    uint32_t RemoteBitSV; // strobe's active value
    // Remote key table: raw receiver code in bits 16 and up, key number in the low byte. RemoteKey[i] is the
    // value RemoteKey<i as two digits>; entries 40 and up are not stored and stay 0.
    uint32_t RemoteKey[TV_CARD_KEYS];
    uint32_t Saa711I2C;      // video decoder address; 0 = the back-end's default
    uint32_t TunerI2C;       // tuner address; 0 = 0xC0
    uint32_t TunerBrand;     // tuner band records and FM values; 128 = a tuner that tunes itself
    uint32_t TVfreq;         // copied only
    uint32_t TVout;          // copied and re-read only
    uint32_t VideoComposite; // inputs: non-zero when present; on decoder-switched boards the input-mode byte
    uint32_t VideoSVideo;
    uint32_t VideoTuner;
    uint32_t VideoCamera;
    uint32_t VideoLCCamera; // non-zero: the camera is the Lumicam camera
    uint32_t PowerOnEnabit; // port value at driver load, or-ed into sound-mode port writes
    uint32_t PowerOffValue; // port value when the driver is freed
};
#pragma pack(pop)
static_assert(sizeof(MVNWDMEXT) == TV_CARD_DEFAULT_TEXT + 4 * TV_CARD_TEXT + 4 * (TV_CARD_NUMBERS + 24),
              "MVNWDMEXT: 192 bytes of text, 99 stored numbers and 24 unstored key entries");
static_assert(offsetof(MVNWDMEXT, AudioProcessor) == 192, "numbers follow the texts");
static_assert(offsetof(MVNWDMEXT, Saa711I2C) == 192 + 4 * (47 + TV_CARD_KEYS), "key table of 64 entries");

// One stored value of the record, in the order the values are written: its registry name, where it sits in
// the record, the field width for texts (0 for numbers) and the number it reads as when the value is
// missing. The key's default value has the empty name.
struct TVWDM_EXT_FIELD {
    const char* name;
    size_t offset;
    int textSize;
    uint32_t missing;
};
// The five texts followed by the 99 numbers.
const TVWDM_EXT_FIELD* TVwdmExtFields(int* count);
