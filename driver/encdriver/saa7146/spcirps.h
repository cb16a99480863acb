// RPS programs: a list of entries (wait for video events, write and upload registers, call back) built into
// the bridge's command words, placed in DMA memory and run on whichever of the bridge's two RPS engines is free.
// The program repeats (it jumps back to its first entry) until it is stopped; its interrupts come back to
// callbacks, each called once per pass of its entry.
#pragma once

#include "saa7146/spcidmamem.h"
#include "saa7146/spciio.h"

typedef void (*tRpsCallBack)(void* context);

struct tCBEntry {
    tRpsCallBack callback;
    void* context;
};

struct tCBList {
    ULONG count;
    tCBEntry* entries;
};

class CSpciRps : public CSpciIo
{
  public:
    enum RpsReturn {
        RPS_OK = 0,
        RPS_NO_MEMORY = 1,
        RPS_BAD_ENTRY = 3,
        RPS_OVERFLOW = 7,
        RPS_NOTHING_TO_RUN = 8,
        RPS_NOTHING_TO_STOP = 9,
        RPS_NO_ENGINE = 10,
        RPS_TABLE_FULL = 11,
    };
    enum {
        LIST_REPEAT = 1,  // the repeating part of the program
        CMD_WRITE = 1,
        kCallbackSlots = 256,
        kMaxFixups = 4,
    };
    // Line-count requests an entry's event word may hold (at most one).
    static const ULONG LINE_A = 0x8000;
    static const ULONG LINE_B = 0x10000;
    static const ULONG LINE_A_ODD = 0x4000000;  // port A's threshold with its field flag; waits on LINE_A
    static const ULONG LINE_B_ODD = 0x8000000;  // port B's with its field flag; waits on LINE_B

    // One step of a program, as the caller describes it.
    struct tRpsEntry {
        ULONG id;        // given by AddToList
        ULONG listKind;  // LIST_REPEAT
        ULONG eventWord; // signal events to wait for, plus at most one line-count request
        ULONG mode;      // how the events combine (0-3, bits 26-27 of the pause)
        ULONG line;      // for a line-count request (12 bits)
        tCBList* callbacks;
        ULONG commandKind; // CMD_WRITE
        ULONG memAddress;
        tRegList* regs;
    };

    // One entry as built: its command words follow the header.
    struct tRpsCmdList {
        ULONG id;
        ULONG eventWord;
        ULONG mode;
        LONG line;              // -1: no line-count request
        ULONG fixupCount;
        ULONG fixups[kMaxFixups]; // word indexes of the threshold writes, patched for the engine
        ULONG hasCallbacks;
        ULONG wordCount;
        ULONG memAddress;
        ULONG capacity;         // words the block holds
        ULONG words[1];
    };

    explicit CSpciRps(const CSpciIo& io);
    ~CSpciRps() override;

    // Stops the program when it runs, builds the entry's commands and appends it (entry->id is set).
    int AddToList(tRpsEntry* entry);
    // Places the program and runs it on a free engine (the argument is unused: null).
    int ExecuteList(tRpsCmdList* list);
    int StopExecution(tRpsCmdList* list);
    // From the interrupt DPC: the engine's interrupt, late, time-out and error sources.
    void Isr(unsigned long status) override;

    // For tests and traces.
    int Engine() const { return (int)m_Engine; }
    ULONG ProgramAddress() const { return m_pProgram ? m_pProgram->GetMemPhyAddr(0) : 0; }
    // The built entry at that position of the repeating list, or null.
    const tRpsCmdList* GetCmdList(ULONG index);

    // The per-engine constants.
    struct tRpsInfo {
        ULONG interruptBit;
        ULONG lateBit;
        ULONG timeoutBit;
        ULONG errorBit;
        ULONG isrMask;
        ULONG addressReg;
        ULONG pageWrite;   // the write command of the engine's page register
        ULONG threshWrite; // the masked write of the engine's threshold register
        ULONG runMc1;
        ULONG stopMc1;
    };
    static const tRpsInfo m_RpsInfoTbl[2];

  private:
    // 16 bytes per slot: the word the program stores MC1 into when it passes the slot's entry.
    struct tCallbackSlot {
        volatile ULONG word;
        tRpsCallBack callback;
        void* context;
        tRpsCmdList* cmd;
    };

    struct CmdWriter;
    tRpsCmdList* BuildEntry(const tRpsEntry& entry, int* error);
    static int BuildLineCntEventCmd(const tRpsEntry& entry, ULONG* eventWord, CmdWriter& writer, tRpsCmdList* cmd);
    static void BuildEventCmd(const tRpsEntry& entry, ULONG eventWord, CmdWriter& writer);
    static void BuildRegisterCmd(const tRpsEntry& entry, CmdWriter& writer);
    int AddCallBack(const tRpsEntry& entry, tRpsCmdList* cmd, CmdWriter& writer);
    void FreeSlots(tRpsCmdList* cmd);
    int CreatePhysicalRps(int engine);
    void FreeList(CList& list);

    ULONG m_IdCounter;
    volatile LONG m_Engine; // taken with an exchange: the DPC's time-out stop may race a caller's stop
    USHORT m_TotalWords;
    volatile LONG m_IsrId;
    LONG m_HighestSlot;
    ULONG m_SlotCount;
    tCallbackSlot* m_pSlots;
    CSpciDmaMem* m_pSlotMem;
    CSpciDmaMem* m_pProgram;
    CList m_Lists[2];
    ULONG* m_pActive;
};
