// The channel table TVCFG: everything the TV programs know about the tuner channels of the air and cable
// bands, kept in one fixed block that is stored byte for byte as TVCFG.BIN in the current folder. The main
// program and the remote panel load and save the same file, so this module has no window code of its own; the
// few screen calls it makes go through TVCFG_HOOKS.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    TV_AIR_CHANNELS = 69,    // air band channels 1-69; also the none value of the air band's positions
    TV_CABLE_CHANNELS = 125, // cable band channels 1-125; also the cable band's none value
    TV_CHLIST_SIZE = 10,
    TV_PREVIEW_LIST_SIZE = 400,
    TV_PREVIEW_CONVERTED = 200, // preview entries that follow a numbering switch
    TV_NAME_SIZE = 60,
};

#pragma pack(push, 1)

// One channel. The physical number is always the record index + 1 once the table is renumbered; the
// logical position is the record's 0-based slot in its band's logical map, or the band's channel count
// when it has none.
struct TVCHINFO {
    uint8_t fineTune; // 128 is the centre; 0 is unset and becomes 128 when the channel is tuned
    uint8_t physical;
    uint8_t listed; // non-zero: channel up/down, the preview and the setup list step through it
    uint8_t logical;
    char name[TV_NAME_SIZE]; // NUL-terminated; empty means no name
};
static_assert(sizeof(TVCHINFO) == 64, "TVCHINFO is a 64-byte file record");

// The whole table, in memory and in TVCFG.BIN alike (little-endian, no header). Each band has one spare
// record and one spare map entry after its channels; they belong to no channel but are stored with the block.
struct TVCFG {
    TVCHINFO air[TV_AIR_CHANNELS + 1];
    TVCHINFO cable[TV_CABLE_CHANNELS + 1];
    uint32_t airList[TV_CHLIST_SIZE];
    uint32_t cableList[TV_CHLIST_SIZE];
    uint32_t airPreview[TV_PREVIEW_LIST_SIZE];
    uint32_t cablePreview[TV_PREVIEW_LIST_SIZE];
    uint32_t airLogMap[TV_AIR_CHANNELS + 1];     // position -> record index, or 69 for an empty position
    uint32_t cableLogMap[TV_CABLE_CHANNELS + 1]; // position -> record index, or 125
};
#pragma pack(pop)

static_assert(sizeof(TVCFG) == 16608, "TVCFG.BIN is a 16,608-byte block");
static_assert(offsetof(TVCFG, cable) == 4480, "cable records");
static_assert(offsetof(TVCFG, airList) == 12544, "air channel list");
static_assert(offsetof(TVCFG, cableList) == 12584, "cable channel list");
static_assert(offsetof(TVCFG, airPreview) == 12624, "air preview list");
static_assert(offsetof(TVCFG, cablePreview) == 14224, "cable preview list");
static_assert(offsetof(TVCFG, airLogMap) == 15824, "air logical map");
static_assert(offsetof(TVCFG, cableLogMap) == 16104, "cable logical map");

// The current band view: valid after TVconfigureRead; the pointers stay null while there is no table.
extern TVCFG* tvCfg;
extern TVCHINFO* tvCHinfo;      // the current band's records
extern uint32_t* tvLogMap;      // the current band's logical map
extern uint32_t* tvChList;      // the current band's 10-entry list
extern uint32_t* tvPreviewList; // the current band's preview list
extern int tvChannelCount;      // 69 for air, 125 for cable
extern int tvChannel;           // current channel, 0-based, in the current numbering
extern int tvLogical;           // 0 physical numbering, 1 logical numbering

// Loads the table: allocates it when absent, fills the defaults, reads TVCFG.BIN from the current folder,
// repairs the numbering and points the view at the band of MVNTV.INI [VFW] TVtype. 1 when the file was read.
int TVconfigureRead();
// Writes CHINFO.TXT (when debugging) and TVCFG.BIN. 1 only when the whole block reached the file; on failure
// the previous TVCFG.BIN is left as it was.
int TVconfigureWrite();
// Physical numbers to index + 1 and logical positions recomputed from the maps, both bands.
void TVconfigureRenumber();
// Frees the table at shutdown and clears the view.
void TVconfigureFree();
// Points the view at the air band for the air tuner source (5), at the cable band for every other source.
void TVconfigureSelectBand(int source);

// Name of a channel of either band in the current numbering; buffer holds TV_NAME_SIZE bytes. Returns buffer
// when the name is not empty, else null with buffer set to "".
char* TVchannelName(int air, int index, char* buffer);
// Conversions between the numberings over the current band; the band count means none.
int TVchannelL2P(int position);
int TVchannelP2L(int index);
// The numbering switch command: flips tvLogical and carries the channel and the lists over.
void TVlogicalSwitch();

// Screen and environment calls of the module. A null member does nothing (screen calls), or takes the
// default: messageBox shows a plain MessageBox owned by the main panel (DelaySetMainWindow), debugOn reads
// MVNTV.INI [DATA] Debug, alloc is calloc.
struct TVCFG_HOOKS {
    void (*drawChannel)();                               // panel channel number
    void (*drawStatus)();                                // panel status field
    void (*osdChannelNumberShow)(int channel, int flag); // on-screen channel number
    void (*messageBox)(const char* text);
    int (*debugOn)();            // the program's debug switch, loaded at start-up
    void* (*alloc)(size_t size); // zero-filled, released with free()
};
// Copies the hooks (null restores every default).
void TVconfigureSetHooks(const TVCFG_HOOKS* hooks);
