// The encoder chip library: brings the QL5840 on the bridge's DEBI port up for encoding or decoding (reset pulse,
// microcode, parameter block, header words), starts, stops and resumes it, services its interrupt (data
// requests and the messages it posts in its transmit FIFO) and builds the RPS program that moves compressed
// data between the chip's data window and host memory in 32-byte DEBI blocks. Free functions over one state
// record, owned by the MPEG capture port or the hardware-playback port.
#pragma once

#include "saa7146/spcidebi.h"
#include "saa7146/spcidmamem.h"
#include "saa7146/spciio.h"

// The chip's host ports (DEBI addresses).
enum QlPort {
    QL_PORT_FIFO = 6,       // transmit FIFO: boot answers and messages to the host
    QL_PORT_COMMAND = 8,    // commands and parameter words; every command is followed by a 0
    QL_PORT_IRQ_ENABLE = 10,
    QL_PORT_STATUS = 12,
    QL_PORT_ADDRESS_LOW = 14, // chip memory address for the data window
    QL_PORT_ADDRESS_HIGH = 16,
    QL_PORT_TRANSFER = 22,  // 0x8000 + words / 4, or QL_TRANSFER_STREAM
    QL_PORT_MICROCODE = 28,
    QL_PORT_DATA = 0x8000,  // the chip memory data window, one 16-bit word per access
};

enum QlStatusBit {
    QL_STATUS_DATA_REQUEST = 0x0001,
    QL_STATUS_MESSAGE = 0x0002, // a word waits in the FIFO (also: a boot stage answered)
    QL_STATUS_READY = 0x0008,   // ready for the next word on port 8 or 28
};

enum QlWord {
    QL_CMD_START = 0x1001,
    QL_CMD_STOP = 0x2001,
    QL_CMD_RESUME = 0x3001,
    QL_CMD_HEADER_LOADED = 0x6001,
    QL_IRQ_NORMAL = 0x0802,
    QL_IRQ_WITH_REQUESTS = 0x0803,
    QL_IRQ_STREAMING = 0x0A00,
    QL_IRQ_DECODER_LOADED = 0x0A01,
    QL_HEADER_WRITE_ADDRESS = 0x72C0,
    QL_HEADER_READ_ADDRESS = 0x7240,
    QL_ENCODER_LOADED_ADDRESS = 0xB64C,
    QL_DECODER_LOADED_ADDRESS = 0xB6C4,
    QL_TRANSFER_WORDS = 0x8000, // plus the number of words divided by 4
    QL_TRANSFER_STREAM = 0x8F00,
    QL_MSG_STREAM_STARTED = 0x9999,
    QL_MSG_END_OF_STREAM = 0xA5A5,
    QL_MSG_BUFFER_LEVEL = 0xFF09,
};

enum QlMode {
    QL_MODE_DECODE = 0,
    QL_MODE_ENCODE = 1,
};

// The picture class of the loaded header.
enum VIDEO_TYPE {
    VIDEO_TYPE_SIF = 1,        // 240 or 288 lines
    VIDEO_TYPE_480_WIDE = 2,   // 480 samples wide
    VIDEO_TYPE_FULL = 3,
};

enum {
    QL_ENCINIT_WORDS = 1275,
    QL_ENCRUN_WORDS = 3712,
    QL_DECINIT_WORDS = 480,
    QL_DECRUN_WORDS = 2157,
    QL_HEADER_WORDS = 40,
    QL_PARAM_WORDS = 133,
    QL_DECODE_PARAM_WORDS = 11,
    QL_HEADER_CAPACITY = 48, // buffer entries, the empty element after the file's last word included
    QL_PARAM_CAPACITY = 160,
    QL_FILE_MAX_BYTES = 32000,
    QL_PATH_MAX = 255,
    QL_TIME_TABLE = 256,
    QL_LOAD_ATTEMPTS = 5,
    QL_RPS_BLOCK = 32,
    QL_RPS_MAX_BYTES = 0x7C00,
    QL_TRANSFER_BLOCK = 3840, // what one streaming transfer moves, in the library's level units
};

// The chip's built-in words.
extern const USHORT (&us_encinit)[QL_ENCINIT_WORDS];
extern const USHORT (&us_encrun)[QL_ENCRUN_WORDS];
extern const USHORT (&us_decinit)[QL_DECINIT_WORDS];
extern const USHORT (&us_decrun)[QL_DECRUN_WORDS];
extern const USHORT us_current_hdr[QL_HEADER_WORDS];
extern const USHORT us_current_par[QL_PARAM_WORDS];
extern const USHORT us_decode_par[QL_DECODE_PARAM_WORDS];
extern const USHORT us_decode_PAL_par[QL_DECODE_PARAM_WORDS];

// Transfer flags the interrupt handler leaves for its port.
enum QlTransferFlag {
    QL_XFER_STREAM_STARTED = 0x1, // the port starts QLAPI_RPSDataTransfer
    QL_XFER_REQUEST_SERVED = 0x2, // a data request was served: the port completes its block
};

struct _QL_INFO {
    UCHAR dataReady;        // the chip wants a data transfer now
    UCHAR playbackStandard; // low byte of the adapter's analog video standard (playback port)
    UCHAR commandPending;   // one-slot mailbox for a command to port 8
    USHORT pendingCommand;
    UCHAR transferDue;
    UCHAR endOfStream;      // message 0xA5A5
    UCHAR stopped;          // the stop command was delivered
    ULONG mode;             // QL_MODE_ENCODE or QL_MODE_DECODE
    USHORT status;          // port 12 as last read
    USHORT irqEnable;       // port 10 as last read
    ULONG parserState;      // 0 to 20
    CSpciIo* io;            // reset pins and RPS registers
    CSpciDebi* debi;
    ULONG transferFlags;    // QlTransferFlag
    // Bytes the chip holds, in the level units its messages give (decoding: as reported; encoding: 16 per unit
    // reported). Signed: the library's own accounting never takes it below 0.
    LONG bufferLevel;
    // Decoding: progress of the chip's picture counter against the presentation times the port stores.
    ULONG counterAdvance;
    USHORT previousCounter;
    ULONG checkThreshold;
    LONGLONG timeTable[QL_TIME_TABLE]; // 100-ns units
    LONGLONG currentTime;
    ULONG tableIndex;       // the library's
    ULONG portTableIndex;   // the port's
    UCHAR streaming;        // a streaming transfer is in progress
    UCHAR streamStarted;    // message 0x9999
    UCHAR headerSeen;       // set by the playback port from the first header it copies
    ULONG checkMode;        // 1 or 2
    LONG lastLateness;      // 1 late, -1 early, 0 neither
    LONGLONG referenceTime; // presentation time of the sound being played, 100-ns units
    ULONG lateCount;
    ULONG lateCorrections;
    ULONG earlyCount;
    ULONG earlyCorrections;
    ULONG checkEnable;      // set by the audio render engine at every audio-out interrupt
    CSpciDmaMem* rpsBuffer; // the RPS program's memory, set by the port
};

void QLAPI_QL_INFO_Init(_QL_INFO* info);
ULONG QLAPI_Inport(_QL_INFO* info, ULONG port, const char* label);
void QLAPI_Outport(_QL_INFO* info, ULONG port, ULONG value, const char* label);
int QLAPI_OutportArrayUS(_QL_INFO* info, ULONG port, const USHORT* words, ULONG count);
void QLAPI_ResetQL5840B(_QL_INFO* info, CSpciIo* io);
// 1 when the chip is loaded, 0 after five failed attempts; videoType is written only when a header file gave
// the size fields.
int QLAPI_LoadMicroCode(_QL_INFO* info, ULONG mode, ULONG* videoType);
int qlLoadMicroCode(_QL_INFO* info, const USHORT* header, ULONG headerCount, const USHORT* param, ULONG paramCount);
int QLAPI_Start(_QL_INFO* info);
void QLAPI_Stop(_QL_INFO* info);
void QLAPI_Resume(_QL_INFO* info);
int qlSendCommand(_QL_INFO* info, USHORT command);
void QLAPI_InterruptHandler(_QL_INFO* info);
void qlProcessDataTransfer(_QL_INFO* info);
void qlProcessHIUCommand(_QL_INFO* info);
// 0, or -1 when the count is not a multiple of 32 or above 0x7C00 bytes (nothing written then).
int QLAPI_RPSDataTransfer(_QL_INFO* info, CSpciDmaMem* data, ULONG count);
void qlSleep(ULONG ms);
void qlPassiveLevelSleep(ULONG ms);

// The loader's reading of the two word files.
HANDLE wkOpen(const WCHAR* path, int mode, ULONG* size);
ULONG wkRead(HANDLE file, void* buffer, ULONG length);
void wkClose(HANDLE file);
// Reads the whole file into the reader's buffer; false (the buffer empty) when it is over 32,000 bytes or
// cannot be read.
bool memfileLoad(HANDLE file, ULONG length);
bool memfileEof();
ULONG memfileTxtHexToUlong(ULONG* value);
// A header (header nonzero) or parameter word file into words (48 or 160 entries): 1 and its word count when it
// gives a usable block, else 0 with the built-in words and their count (a trace line says why a file that was
// there gave none).
int qlLoadWordFile(const WCHAR* path, int header, USHORT* words, ULONG* count);
// The picture class of header words 2 and 3 (the sequence header's size fields).
ULONG qlVideoType(USHORT word2, USHORT word3);
// The picture class of the header words the next encoder load will use ("HdrFilePath", else the built-in
// words), as QLAPI_LoadMicroCode finds it.
ULONG QLAPI_HeaderVideoType();
