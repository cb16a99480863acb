// How a build of the library chooses its back-end at TVP_LOAD_DRIVER: which driver types it drives with a
// chipset back-end of its own (and whether those look for a capture device first), and the rules that read
// the chipset from the capture device's friendly name. The shared library knows every chipset; tvmain's
// build knows only the encoder card and runs every other type on the generic DirectShow back-end. Each build
// defines tvwdmLoadRules once, beside its back-end table.
#pragma once

// A driver type with a back-end of its own in this build.
struct TVWDM_LOAD_TYPE {
    int devId;
    // Non-null: the back-end reaches its device by itself, so no capture device is looked for; this line
    // goes to the library log instead.
    const char* noDetectLog;
    // Non-null: logged before the back-end starts.
    const char* initLog;
};

// One rule of detection: the driver type of a device whose friendly name holds one (or all) of the texts,
// found anywhere in the name without regard to case.
struct TVWDM_NAME_RULE {
    int devId;
    int needAll;          // 1: every text must be in the name; 0: any one of them
    const char* texts[6]; // ended by a null entry
};

struct TVWDM_LOAD_RULES {
    // Ended by a row with driver type 0. A type that is not listed runs on the generic back-end under its
    // own number; a listed type whose back-end the build does not carry fails to start.
    const TVWDM_LOAD_TYPE* types;
    // Tested in order; the first rule that holds decides. Ended by a row with driver type 0. A name that no
    // rule holds for is a generic device (2098).
    const TVWDM_NAME_RULE* nameRules;
};

extern const TVWDM_LOAD_RULES tvwdmLoadRules;

// The driver type the build's name rules give a device's friendly name; 2098 when none holds.
int TVwdmNameRuleType(const char* name);
// 1 when detection passes over a device of this friendly name (it is neither counted nor chosen): the
// card's own filters, the system's capture mappers and devices that carry no TV tuner.
int TVwdmNameSkipped(const char* name);
