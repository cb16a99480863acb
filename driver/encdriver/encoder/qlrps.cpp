// The RPS program that moves one transfer between the chip's data window and host memory: RPS engine 1 sets
// the DEBI port up for block transfers, then for each 32-byte block writes the DEBI command, page and address,
// uploads them and waits until the block is done; at the end it interrupts the host and stops.
#include "encoder/qlapi.h"

namespace {

enum RpsRegister {
    DEBI_CONFIG = 0x7C,
    DEBI_COMMAND = 0x80,
    RPS_PAGE1 = 0xC8,
    RPS_TOV1 = 0xD8,
    MC1 = 0xFC,
    RPS_ADDR1 = 0x108,
};

const ULONG MC1_STOP_RPS1 = 0x20000000;
const ULONG MC1_START_RPS1 = 0x20002000;
const ULONG MC1_DEBI_ENABLE = 0x08800880; // MC1 bits 7 and 11 with their write enables

// Command words: write one register (0x90000100 + register / 4), three registers from DEBI_COMMAND, clear the
// DEBI events, upload the DEBI registers, pause for the DEBI block and its upload (the last block only for the
// upload), interrupt, stop.
const ULONG RPS_WRITE_DEBI_CONFIG = 0x9000011F;
const ULONG RPS_WRITE_MC1 = 0x9000013F;
const ULONG RPS_WRITE_DEBI_BLOCK = 0x90000320;
const ULONG RPS_CLEAR_DEBI_EVENTS = 0x00100002;
const ULONG RPS_UPLOAD_DEBI = 0x40000002;
const ULONG RPS_PAUSE_DEBI = 0x20100002;
const ULONG RPS_PAUSE_UPLOAD = 0x20000002;
const ULONG RPS_INTERRUPT = 0x60000000;
const ULONG RPS_STOP = 0x50000000;

// The ports' immediate-transfer configuration (time-out 15, bits 19 and 17) with swap mode 1: the chip gives
// each 16-bit word high byte first, so the bytes land in host memory in stream order.
const ULONG DEBI_CONFIG_BLOCKS = 0x03DA0000;
const ULONG DEBI_BLOCK_32 = 0x00400000; // 32 bytes << 17
const ULONG DEBI_READ = 0x00010000;
const ULONG DEBI_PAGE_TABLE = 0x800;

const ULONG kHeadWords = 4, kWordsPerBlock = 7, kTailWords = 2;

} // namespace

int QLAPI_RPSDataTransfer(_QL_INFO* info, CSpciDmaMem* data, ULONG count)
{
    // An empty transfer would leave the chip's streaming transfer open with nothing moved.
    if (!info || !info->io || !data || !count || count % QL_RPS_BLOCK || count > QL_RPS_MAX_BYTES)
        return -1;
    ULONG blocks = count / QL_RPS_BLOCK;
    ULONG words = kHeadWords + blocks * kWordsPerBlock + kTailWords;
    CSpciDmaMem* program = info->rpsBuffer;
    if (!program || !program->GetMemPointer() || program->GetSize() < words * sizeof(ULONG) || !data->GetSize())
        return -1;
    CSpciIo* io = info->io;
    io->SetReg(MC1, MC1_STOP_RPS1, 0);
    io->SetReg(RPS_TOV1, 0, 0);

    ULONG* w = (ULONG*)program->GetMemPointer();
    bool paged = data->GetPageTablePhyAddr() != 0;
    ULONG command = DEBI_BLOCK_32 | (info->mode == QL_MODE_ENCODE ? DEBI_READ : 0) | QL_PORT_DATA;
    ULONG page = paged ? data->GetPageTablePhyAddr() + DEBI_PAGE_TABLE : 0;
    ULONG base = paged ? 0 : data->GetMemPhyAddr(0);
    *w++ = RPS_WRITE_DEBI_CONFIG;
    *w++ = DEBI_CONFIG_BLOCKS;
    *w++ = RPS_WRITE_MC1;
    *w++ = MC1_DEBI_ENABLE;
    for (ULONG k = 0; k < blocks; ++k) {
        *w++ = RPS_WRITE_DEBI_BLOCK;
        *w++ = command;
        *w++ = page;
        *w++ = base + QL_RPS_BLOCK * k;
        *w++ = RPS_CLEAR_DEBI_EVENTS;
        *w++ = RPS_UPLOAD_DEBI;
        *w++ = k + 1 < blocks ? RPS_PAUSE_DEBI : RPS_PAUSE_UPLOAD;
    }
    *w++ = RPS_INTERRUPT;
    *w++ = RPS_STOP;

    io->SetReg(RPS_ADDR1, program->GetMemPhyAddr(0), 0);
    io->SetReg(RPS_PAGE1, 0, 0);
    io->SetReg(MC1, MC1_START_RPS1, 0);
    return 0;
}
