#include "encoder/qlapi.h"

#include "encdriver/qlmicrocode.h"
#include "saa7146/spcitime.h"

#include <string.h>

namespace {

enum {
    GPIO_ENCODE_RESET = 0x00504020, // GPIO1 low (reset held), GPIO2 high (encode), GPIO0 0x20
    GPIO_ENCODE_RUN = 0x00505020,
    GPIO_DECODE_RESET = 0x00404020, // GPIO2 low: decode
    GPIO_DECODE_RUN = 0x00405020,
    kEncodeResetMs = 50,
    kDecodeResetMs = 200,
    kReadyPolls = 11,
    kReadyPollMs = 2,
    kMailboxLooks = 5,
    // The FIFO never holds more than this; a status that keeps showing a message past it is the chip gone wrong.
    kMessagesPerInterrupt = 256,
    kEncodeTransferLevel = 0x4000,  // the chip holds enough for a streaming transfer
    kDecodeLevelLimit = 0xC000,     // the chip's input has room for another block below this
};

const ULONG kFailedRead = 0xFFFFFFFF;

// Message codes of the chip's FIFO and the parser states their parameter words go through.
enum ParserState {
    PS_IDLE = 0,
    PS_FF08_FIRST = 6,
    PS_FF08_SECOND = 7,
    PS_LEVEL = 8,
    PS_COUNTER = 9,
    PS_COUNTER_TAIL = 10,
    PS_FF10 = 11,
    PS_FF11 = 12,
    PS_FF80 = 13,
    PS_FF83 = 14,
    PS_FF84 = 15,
    PS_FF85 = 16,
    PS_FF86_FIRST = 17,
    PS_FF86_SECOND = 18,
    PS_FF87_FIRST = 19,
    PS_FF87_SECOND = 20,
};

// Message codes whose parameter words are consumed without effect: the code and the state it leads to.
struct MessageRow {
    USHORT code;
    ULONG next;
};
const MessageRow kMessages[] = {
    {0xFF08, PS_FF08_FIRST}, {0xFF10, PS_FF10}, {0xFF11, PS_FF11}, {0xFF80, PS_FF80}, {0xFF83, PS_FF83},
    {0xFF84, PS_FF84},       {0xFF85, PS_FF85}, {0xFF86, PS_FF86_FIRST}, {0xFF87, PS_FF87_FIRST},
};

// Where a consumed parameter word leads: the second word of a two-word message, or back to idle.
ULONG AfterParameter(ULONG state)
{
    switch (state) {
    case PS_FF08_FIRST:
        return PS_FF08_SECOND;
    case PS_FF86_FIRST:
        return PS_FF86_SECOND;
    case PS_FF87_FIRST:
        return PS_FF87_SECOND;
    default:
        return PS_IDLE;
    }
}

bool IsBootWord(ULONG word)
{
    return word == kQlBootInit || word == kQlBootParam || word == kQlBootRun;
}

// Late and early findings of one check of the picture against the sound (milliseconds, signed).
void CheckLateness(_QL_INFO* info, LONGLONG ms)
{
    if (info->checkMode == 1) {
        // Mode 1 wants two findings in a row before it counts one, so a single jitter is not corrected.
        if (ms > 150) {
            if (info->lastLateness == 1)
                ++info->lateCount;
            info->lastLateness = 1;
        } else if (ms < -50) {
            if (info->lastLateness == -1)
                ++info->earlyCount;
            info->lastLateness = -1;
        } else {
            info->lastLateness = 0;
        }
        return;
    }
    if (ms > 100)
        ++info->lateCount;
    else if (ms < -50)
        ++info->earlyCount;
}

void ProcessCounter(_QL_INFO* info, USHORT word)
{
    bool wasZero = info->counterAdvance == 0;
    ULONG advance = (ULONG)(USHORT)(word - info->previousCounter);
    info->counterAdvance = (info->counterAdvance + advance) & 0xFFFF;
    info->previousCounter = word;
    if (!info->checkEnable || info->counterAdvance <= info->checkThreshold)
        return;
    LONGLONG ms = (info->timeTable[info->tableIndex] - info->referenceTime) / 10000;
    CheckLateness(info, ms);
    info->checkThreshold += wasZero ? 12 : 15;
    info->tableIndex = (info->tableIndex + 1) % QL_TIME_TABLE;
}

} // namespace

void QLAPI_QL_INFO_Init(_QL_INFO* info)
{
    if (info)
        memset(info, 0, sizeof(*info));
}

ULONG QLAPI_Inport(_QL_INFO* info, ULONG port, const char*)
{
    if (!info || !info->debi)
        return 0;
    return info->debi->In16(port, 1);
}

void QLAPI_Outport(_QL_INFO* info, ULONG port, ULONG value, const char*)
{
    if (!info || !info->debi)
        return;
    info->debi->Out16(port, value, 1);
}

int QLAPI_OutportArrayUS(_QL_INFO* info, ULONG port, const USHORT* words, ULONG count)
{
    if (!info || !info->debi || (!words && count))
        return 0;
    for (ULONG i = 0; i < count; ++i) {
        // A word the port did not take never reached the chip: the download is broken.
        if (info->debi->Out16(port, words[i], 1) != CSpciDebi::DEBI_OK)
            return 0;
        if (i % 4)
            continue;
        // The chip takes words in groups of four; before the next group it must show itself ready again.
        bool ready = false;
        for (int poll = 0; poll < kReadyPolls && !ready; ++poll) {
            ULONG status = QLAPI_Inport(info, QL_PORT_STATUS, "status");
            if (status == kFailedRead)
                return 0;
            ready = (status & QL_STATUS_READY) != 0;
            if (!ready)
                qlSleep(kReadyPollMs);
        }
        if (!ready)
            return 0;
    }
    return 1;
}

void QLAPI_ResetQL5840B(_QL_INFO* info, CSpciIo* io)
{
    if (!info || !io)
        return;
    // GPIO1 is the chip's reset (held low, then raised); GPIO2, read as the reset ends, picks its half.
    bool encode = info->mode == QL_MODE_ENCODE;
    ULONG ms = encode ? kEncodeResetMs : kDecodeResetMs;
    io->SetReg(CSpciIo::GPIO_CTRL, encode ? GPIO_ENCODE_RESET : GPIO_DECODE_RESET, 1);
    qlSleep(ms);
    io->SetReg(CSpciIo::GPIO_CTRL, encode ? GPIO_ENCODE_RUN : GPIO_DECODE_RUN, 1);
    qlSleep(ms);
}

int QLAPI_Start(_QL_INFO* info)
{
    if (!info)
        return 0;
    DbgPrint("encdriver: chip start (mode %lu)\n", info->mode);
    info->bufferLevel = 0;
    info->lateCount = info->earlyCount = 0;
    info->lateCorrections = info->earlyCorrections = 0;
    info->streaming = 0;
    QLAPI_Outport(info, QL_PORT_COMMAND, QL_CMD_START, "start");
    QLAPI_Outport(info, QL_PORT_COMMAND, 0, "end of command");
    QLAPI_Outport(info, QL_PORT_IRQ_ENABLE, QL_IRQ_NORMAL, "interrupts");
    return 0;
}

void QLAPI_Stop(_QL_INFO* info)
{
    if (!info)
        return;
    int posted = qlSendCommand(info, QL_CMD_STOP);
    DbgPrint("encdriver: chip stop %s\n", posted ? "posted" : "not posted: a command still waits");
}

void QLAPI_Resume(_QL_INFO* info)
{
    if (!info)
        return;
    DbgPrint("encdriver: chip resume\n");
    info->endOfStream = 0;
    info->stopped = 0;
    info->transferDue = 1;
    info->dataReady = 1;
    QLAPI_Outport(info, QL_PORT_COMMAND, QL_CMD_RESUME, "resume");
    QLAPI_Outport(info, QL_PORT_COMMAND, 0, "end of command");
    QLAPI_Outport(info, QL_PORT_IRQ_ENABLE, QL_IRQ_WITH_REQUESTS, "interrupts");
}

int qlSendCommand(_QL_INFO* info, USHORT command)
{
    if (!info)
        return 0;
    for (int look = 0; look < kMailboxLooks; ++look) {
        if (!*(volatile UCHAR*)&info->commandPending) {
            // The word before the flag: the interrupt handler delivers what the flag shows.
            info->pendingCommand = command;
            KeMemoryBarrier();
            *(volatile UCHAR*)&info->commandPending = 1;
            return 1;
        }
    }
    return 0;
}

void qlProcessDataTransfer(_QL_INFO* info)
{
    if (info->mode == QL_MODE_ENCODE) {
        if (info->endOfStream)
            return;
        info->transferFlags |= QL_XFER_REQUEST_SERVED;
        // A block went to the host; the chip's next report sets the level again. Never below empty.
        info->bufferLevel = info->bufferLevel > QL_TRANSFER_BLOCK ? info->bufferLevel - QL_TRANSFER_BLOCK : 0;
        info->transferDue = info->dataReady = info->bufferLevel >= kEncodeTransferLevel ? 1 : 0;
        return;
    }
    if (info->bufferLevel < kDecodeLevelLimit) {
        info->transferDue = info->dataReady = 1;
        info->bufferLevel += QL_TRANSFER_BLOCK;
    } else {
        info->transferDue = info->dataReady = 0;
    }
}

void qlProcessHIUCommand(_QL_INFO* info)
{
    ULONG word = QLAPI_Inport(info, QL_PORT_FIFO, "message");
    if (word == kFailedRead)
        return;
    bool encode = info->mode == QL_MODE_ENCODE;
    switch (info->parserState) {
    case PS_IDLE:
        if (word == QL_MSG_STREAM_STARTED) {
            info->streamStarted = 1;
            if (!encode)
                info->transferDue = info->dataReady = 1;
        } else if (word == QL_MSG_END_OF_STREAM) {
            info->endOfStream = 1;
            info->transferDue = info->dataReady = 0;
        } else if (word == QL_MSG_BUFFER_LEVEL) {
            info->parserState = PS_LEVEL;
        } else if (!IsBootWord(word)) {
            for (const MessageRow& row : kMessages) {
                if (row.code == word)
                    info->parserState = row.next;
            }
        }
        break;
    case PS_LEVEL:
        if (encode) {
            info->bufferLevel = (LONG)(word * 16);
            info->parserState = PS_IDLE;
        } else {
            info->bufferLevel = (LONG)word;
            info->parserState = PS_COUNTER;
        }
        break;
    case PS_COUNTER:
        if (!encode)
            ProcessCounter(info, (USHORT)word);
        info->parserState = encode ? PS_IDLE : PS_COUNTER_TAIL;
        break;
    default:
        // States 1 to 5 have no way in; every parameter word is consumed.
        info->parserState = AfterParameter(info->parserState);
        break;
    }
}

void QLAPI_InterruptHandler(_QL_INFO* info)
{
    if (!info || !info->debi)
        return;
    ULONG status = QLAPI_Inport(info, QL_PORT_STATUS, "status");
    ULONG enable = QLAPI_Inport(info, QL_PORT_IRQ_ENABLE, "enable");
    QLAPI_Outport(info, QL_PORT_IRQ_ENABLE, 0, "mask");
    // A read that failed tells nothing: nothing is taken as pending.
    if (status == kFailedRead)
        status = 0;
    if (enable == kFailedRead)
        enable = 0;
    info->status = (USHORT)status;
    info->irqEnable = (USHORT)enable;
    if (info->streaming)
        enable = QL_STATUS_DATA_REQUEST | QL_STATUS_MESSAGE;
    ULONG pending = status & enable;
    info->transferDue = 0;
    if (pending & QL_STATUS_DATA_REQUEST) {
        info->streaming = 0;
        qlProcessDataTransfer(info);
    }
    for (int n = 0; (pending & QL_STATUS_MESSAGE) && n < kMessagesPerInterrupt; ++n) {
        qlProcessHIUCommand(info);
        status = QLAPI_Inport(info, QL_PORT_STATUS, "status");
        if (status == kFailedRead)
            status = 0;
        info->status = (USHORT)status;
        pending = status & enable;
    }
    if (!info->streaming) {
        if ((status & QL_STATUS_READY) && info->commandPending) {
            USHORT command = info->pendingCommand;
            QLAPI_Outport(info, QL_PORT_COMMAND, command, "command");
            QLAPI_Outport(info, QL_PORT_COMMAND, 0, "end of command");
            if (command == QL_CMD_STOP)
                info->stopped = 1;
            else if (command == QL_CMD_RESUME)
                info->stopped = 0;
            *(volatile UCHAR*)&info->commandPending = 0;
        }
        if (info->mode == QL_MODE_DECODE) {
            qlProcessDataTransfer(info);
        } else if (!info->endOfStream && info->bufferLevel >= kEncodeTransferLevel) {
            info->transferDue = info->dataReady = 1;
        }
    }
    if (info->transferDue && !info->stopped) {
        info->streaming = 1;
        QLAPI_Outport(info, QL_PORT_IRQ_ENABLE, QL_IRQ_STREAMING, "streaming");
        QLAPI_Outport(info, QL_PORT_TRANSFER, QL_TRANSFER_STREAM, "stream");
        info->transferFlags |= QL_XFER_STREAM_STARTED;
    } else {
        QLAPI_Outport(info, QL_PORT_IRQ_ENABLE, QL_IRQ_NORMAL, "interrupts");
    }
}

void qlSleep(ULONG ms)
{
    Sleep(ms * 1000);
}

void qlPassiveLevelSleep(ULONG ms)
{
    Sleep2(ms);
}
