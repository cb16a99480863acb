// The nVidia boards' I2C bus through the board maker's NVGPIO.DLL: loading it, the read and write
// transactions step by step, and the register operations with their retries.
#include "backends/nv7108/nv7108.h"
#include "backends/nv7108/nvgpio.h"

#include "cmd/tvlock.h"
#include "core/tvstate.h"

#include "suite/ini.h"

#include <mmsystem.h>

#include <stdio.h>

namespace
{

enum {
    SPIN_ITERATIONS = 500, // the graphics chip's bus wants a short pause before each step
    RETRIES = 3,
    SLOW_DEVICE = 0x64,   // read once, and not within 3 ms of the previous transfer
    SLOW_DEVICE_GAP_MS = 3,
    LOAD_PAUSE_MS = 10,
    MAX_VALUE_BYTES = 4,
};

// The module handle and its entry points are valid only together, so they are set by
// NVwdmLoadAccessLibrary and cleared as one by NVwdmFreeAccessLibrary.
struct NVGPIO_LIBRARY_STATE {
    HMODULE module;
    PFN_NVUI2CINIT init;
    PFN_NVUI2CACCESS32 access;
    PFN_NVUGPIOACCESS32 gpio;
    int mode; // 0 none, 4 ready
};
NVGPIO_LIBRARY_STATE g_lib = {nullptr, nullptr, nullptr, nullptr, 0};

// The work word the library is handed at every step. The spin writes it through a volatile reference, so the
// pause is not optimised away.
volatile DWORD g_work;

// The pause is a count of stores, not a time, so its length depends on the processor. It also
// leaves the work word at 0 for the step that follows.
void Spin()
{
    for (int i = 0; i < SPIN_ITERATIONS; i++)
        g_work = 0;
}

// Without a loaded library this gives 1, the same as a failed bus step, so callers need no check
// of their own. Open and close pass no data and get a dummy word, so the library is handed a
// usable pointer at every step.
WORD Step(DWORD operation, WORD* data, int flags)
{
    if (!g_lib.access)
        return 1;
    WORD dummy = 0;
    return g_lib.access(const_cast<DWORD*>(&g_work), operation, data ? data : &dummy, (WORD)flags);
}

WORD Send(int value, int flags)
{
    Spin();
    WORD data = (WORD)(value & 0xFF);
    return Step(NVI2C_SEND, &data, nvwdm.portFlags | flags);
}

// With a delay of 0 Sleep is not called at all, since even Sleep(0) could give up the time slice
// in the middle of a transfer.
void Pause()
{
    if (nvwdm.i2cDelay > 0)
        Sleep((DWORD)nvwdm.i2cDelay);
}

// A transfer holds i2cAccessing for every process; another process's transfer refuses this one.
bool OtherTransferRuns()
{
    return WdmFlagRead(WDM_I2C_ACCESSING) != 0;
}

// busy is nvwdm.readBusy or nvwdm.writeBusy. Every path after this call must reach TransferEnd
// with the same one, or later transfers of that kind stay refused.
void TransferBegin(int& busy)
{
    busy = 1;
    WdmFlagHold(WDM_I2C_ACCESSING, 1);
}

// The end time is stamped for writes and failed transfers too, so the slow device's gap counts
// from whichever transfer came last.
void TransferEnd(int& busy)
{
    nvwdm.lastTransferEnd = NVwdmTick();
    WdmFlagRelease(WDM_I2C_ACCESSING);
    busy = 0;
}

// Total attempts, not extra ones. The mask makes 0x64 and 0x65 the same device. An immediate
// second read of it would fall inside the 3 ms gap and be refused by NVGPIO_I2cRead anyway.
DWORD Attempts(int address)
{
    return (address & 0xFE) == SLOW_DEVICE ? 1 : RETRIES;
}

void NvPortWrite(int address, int reg, int value)
{
    NVwdmWrite(address, reg, 1, (DWORD)value);
}

int NvPortRead(int address, int reg)
{
    return NVwdmRead(address, reg, 1);
}

} // namespace

const CHIP_PORT kNvChipPort = {NvPortWrite, NvPortRead, TVwdmLogf};

// The value wraps to 0 after about 49.7 days, so times are compared by unsigned difference, which
// stays right across the wrap.
DWORD NVwdmTick()
{
    return timeGetTime();
}


bool NVwdmLoaded()
{
    return g_lib.mode == 4 && g_lib.module;
}

// Clearing the pointers with the module makes Step refuse instead of calling into unloaded code,
// and makes a second call harmless.
void NVwdmFreeAccessLibrary()
{
    if (g_lib.module)
        FreeLibrary(g_lib.module);
    g_lib = {nullptr, nullptr, nullptr, nullptr, 0};
}

bool NVwdmLoadAccessLibrary()
{
    // Read before any bus step, because the decoder reads at the end of this function already
    // pause by it. Writing it back puts the key into the settings even when it was absent.
    nvwdm.i2cDelay = IniReadInt("Remote", "I2cDelay", 0, TV_INI_SETTINGS);
    IniWriteInt("Remote", "I2cDelay", nvwdm.i2cDelay, TV_INI_SETTINGS);
    // A repeated load first gives up the earlier module, so its reference count does not grow.
    NVwdmFreeAccessLibrary();
    HMODULE module = LoadLibraryA(NVGPIO_LIBRARY);
    if (!module)
        return false;
    g_lib.module = module;
    g_lib.init = reinterpret_cast<PFN_NVUI2CINIT>(reinterpret_cast<void*>(GetProcAddress(module, "nvuI2CInit")));
    g_lib.access = reinterpret_cast<PFN_NVUI2CACCESS32>(
        reinterpret_cast<void*>(GetProcAddress(module, "nvuI2CAccess32")));
    g_lib.gpio = reinterpret_cast<PFN_NVUGPIOACCESS32>(
        reinterpret_cast<void*>(GetProcAddress(module, "nvuGPIOAccess32")));
    if (!g_lib.init || !g_lib.access || !g_lib.gpio) {
        NVwdmFreeAccessLibrary();
        return false;
    }
    TVwdmLogWrite("LoadLibrary NVGPIO.DLL OK");
    g_lib.mode = 4;
    if (g_lib.init(1) == 0) {
        NVwdmFreeAccessLibrary();
        return false;
    }
    TVwdmLogWrite("LoadLibrary NVGPIO.DLL Init OK");
    // These are the first real transfers. A register that cannot be read is kept as 0, and the
    // load still succeeds.
    nvwdm.savedReg9 = NVwdmDecoderRead(9);
    Sleep(LOAD_PAUSE_MS);
    nvwdm.savedReg3 = NVwdmDecoderRead(3);
    Sleep(LOAD_PAUSE_MS);
    nvwdm.savedReg2 = NVwdmDecoderRead(2);
    Sleep(LOAD_PAUSE_MS);
    // Register 2 is expected to have 0xC in its high four bits: 0xC4 passes, while 0x00 from a
    // failed read is read once more. The second value is kept whatever it is.
    if ((nvwdm.savedReg2 & 0xF0) != 0xC0) {
        nvwdm.savedReg2 = NVwdmDecoderRead(2);
        Sleep(LOAD_PAUSE_MS);
    }
    return true;
}

WORD NVGPIO_I2cRead(int address, int withRegister, int reg, int count, BYTE* buffer)
{
    address &= 0xFF;
    reg &= 0xFF;
    const DWORD start = NVwdmTick();
    if ((address & 0xFE) == SLOW_DEVICE && start - nvwdm.lastTransferEnd <= SLOW_DEVICE_GAP_MS)
        return 1;
    if (nvwdm.readBusy) {
        if (nvwdm.logRead)
            TVwdmLogf("NVGPIO_I2cRead(%02X, %02X) = BUSY !", address, reg);
        return 1;
    }
    if (OtherTransferRuns())
        return 1;
    TransferBegin(nvwdm.readBusy);
    // error names the stage reached, for the log: -5 nothing to read, -4 bus not opened, -3 device
    // address refused, -2 register refused, -1 read address refused, 0 or more the number of bytes
    // lost.
    int error = -5;
    int lost = 0;
    if (count > 0) {
        error = -4;
        // The bus is closed before it is opened, and the result is ignored, so the transfer does
        // not start on a bus still held open.
        Step(NVI2C_CLOSE, nullptr, 0);
        Spin();
        const WORD opened = Step(NVI2C_OPEN, nullptr, nvwdm.portFlags);
        Pause();
        if (opened != 0) {
            lost++;
        } else {
            bool ok = true;
            if (withRegister) {
                error = -3;
                const WORD sent = Send(address & 0xFE, NVI2C_START);
                Pause();
                if (sent != 0) {
                    lost++;
                    ok = false;
                    if (nvwdm.logRead)
                        TVwdmLogf("Start code %02X lost %8ld", address & 0xFE, (long)NVwdmTick());
                } else {
                    const WORD subSent = Send(reg, NVI2C_MORE);
                    Pause();
                    error = -2;
                    if (subSent != 0) {
                        lost++;
                        ok = false;
                        if (nvwdm.logRead)
                            TVwdmLogf("  Sub code %02X lost %8ld", reg, (long)NVwdmTick());
                    }
                }
            }
            if (ok) {
                // The register byte went out with NVI2C_MORE, without a stop, so this start turns
                // the same transfer round to reading.
                const WORD sent = Send(address | 1, NVI2C_START);
                Pause();
                error = -1;
                if (sent != 0) {
                    lost++;
                    if (nvwdm.logRead)
                        TVwdmLogf("      Read %02X lost %8ld", address | 1, (long)NVwdmTick());
                } else {
                    error = 0;
                    // A lost byte does not end the loop, because only the last byte carries the
                    // stop. With count 3 and the second byte lost, the flags are still 4, 4, 2 and
                    // error ends as 1.
                    for (int i = 0; i < count; i++) {
                        Spin();
                        WORD data = 0;
                        const int flags = nvwdm.portFlags | (i == count - 1 ? NVI2C_LAST : NVI2C_MORE);
                        const WORD got = Step(NVI2C_RECEIVE, &data, flags);
                        Pause();
                        if (got != 0) {
                            buffer[i] = 0xFF;
                            lost++;
                            error++;
                        } else {
                            buffer[i] = (BYTE)(data & 0xFF);
                        }
                    }
                }
            }
            Spin();
            Step(NVI2C_CLOSE, nullptr, 0);
            Pause();
        }
    }
    WORD status = (error != 0 || lost != 0) ? 1 : 0;
    if (nvwdm.logRead)
        TVwdmLogf("NVGPIO_I2cRead(%02X, %02X) = %04lX, (%04lX), nError %d, %s, %ld", address, reg,
                   (unsigned long)status, (unsigned long)(count > 0 ? buffer[0] : 0xFF), error,
                   error ? " ...... Read_Error" : "", (long)start);
    // Done after the log line, which therefore shows the byte as received. One lost byte fails the
    // whole read, even if the first byte arrived.
    if (status && buffer)
        buffer[0] = 0xFF;
    TransferEnd(nvwdm.readBusy);
    return status;
}

WORD NVGPIO_I2cWrite(int address, int regCount, const BYTE* regs, int dataCount, const BYTE* data)
{
    address &= 0xFF;
    // Only for the log lines; the counts are tested first because regs or data may be null when
    // their count is 0.
    const int firstReg = regCount > 0 ? regs[0] : 0;
    const int firstData = dataCount > 0 ? data[0] : 0;
    if (nvwdm.writeBusy) {
        if (nvwdm.logWrite)
            TVwdmLogf("NVGPIO_I2cWrite(%02X, %d, %02X, %d, %02X) ---> BUSY !", address, regCount, firstReg,
                       dataCount, firstData);
        return 1;
    }
    if (OtherTransferRuns())
        return 1;
    const DWORD start = NVwdmTick();
    TransferBegin(nvwdm.writeBusy);
    // From here status reflects only the open and the device address.
    WORD status = Step(NVI2C_OPEN, nullptr, nvwdm.portFlags);
    if (status == 0) {
        status = Send(address & 0xFE, NVI2C_START);
        if (status == 0) {
            // The device's answers to register and data bytes are not looked at: a refused byte shows in
            // the next read.
            for (int i = 0; i < regCount; i++)
                Send(regs[i], i == regCount - 1 && dataCount == 0 ? NVI2C_LAST_REGISTER : NVI2C_MORE);
            for (int i = 0; i < dataCount; i++)
                Send(data[i], i == dataCount - 1 ? NVI2C_LAST : NVI2C_MORE);
        }
    }
    // Runs even when the open failed, unlike in the read.
    Step(NVI2C_CLOSE, nullptr, 0);
    Pause();
    if (nvwdm.logWrite)
        TVwdmLogf("NVGPIO_I2cWrite(%02X, %d, %02X, %d, %02X) = %04lX, %8ld", address, regCount, firstReg,
                   dataCount, firstData, (unsigned long)status, (long)start);
    TransferEnd(nvwdm.writeBusy);
    return status;
}

// Bytes 12 34 give 0x1234. A count outside 1..4 is taken as 1.
int NVwdmRead(int address, int reg, int count)
{
    if (count < 1 || count > MAX_VALUE_BYTES)
        count = 1;
    const DWORD attempts = Attempts(address);
    for (DWORD a = 0; a < attempts; a++) {
        BYTE buffer[MAX_VALUE_BYTES] = {};
        const int withRegister = reg != NV_NO_REGISTER;
        if (NVGPIO_I2cRead(address, withRegister, withRegister ? reg : 0, count, buffer) == 0) {
            DWORD value = 0;
            for (int i = 0; i < count; i++)
                value = (value << 8) | buffer[i];
            return (int)value;
        }
    }
    return -1;
}

// The low byte goes first, the reverse of NVwdmRead: 0x1234 with count 2 is sent as 34 12. When
// all attempts fail, the caller is not told.
void NVwdmWrite(int address, int reg, int count, DWORD value)
{
    if (count < 1 || count > MAX_VALUE_BYTES)
        count = 1;
    BYTE bytes[MAX_VALUE_BYTES];
    for (int i = 0; i < count; i++)
        bytes[i] = (BYTE)((value >> (8 * i)) & 0xFF);
    const BYTE regByte = (BYTE)(reg & 0xFF);
    const DWORD attempts = Attempts(address);
    for (DWORD a = 0; a < attempts; a++) {
        const WORD status = reg == NV_NO_REGISTER ? NVGPIO_I2cWrite(address, 0, nullptr, count, bytes)
                                                  : NVGPIO_I2cWrite(address, 1, &regByte, count, bytes);
        if (status == 0)
            return;
    }
}

// Each NVwdmRead retries by itself, so an ordinary decoder address gets up to six transfers. A
// result of 0 may be a real value or a failure.
int NVwdmDecoderRead(int reg)
{
    int value = NVwdmRead(wdmDecoderI2C, reg, 1);
    if (value == -1)
        value = NVwdmRead(wdmDecoderI2C, reg, 1);
    return value == -1 ? 0 : value;
}

void NVwdmMarkChanged()
{
    wdmChChanging = 1;
    WdmFlagRelease(WDM_CH_CHANGING);
}

// Must be followed by NVwdmMarkChanged, which releases the flag held here.
void NVwdmMarkTuning()
{
    wdmChChanging = 2;
    WdmFlagHold(WDM_CH_CHANGING, 2);
}

void NVwdmDecoderWrite(int reg, int value)
{
    NVwdmWrite(wdmDecoderI2C, reg, 1, (DWORD)(value & 0xFF));
    // The remote polls of every process skip one turn while the decoder settles.
    NVwdmMarkChanged();
}

// Divider 0x1234 and control 0x8E30 go out as 12 34 8E 30, high bytes first, which is why
// NVwdmWrite is not used. The status is read even when every write attempt failed.
int NVwdmTunerWrite(int address, int divider, int control)
{
    if (!NVwdmLoaded())
        return 0;
    const BYTE bytes[4] = {(BYTE)((divider >> 8) & 0xFF), (BYTE)(divider & 0xFF), (BYTE)((control >> 8) & 0xFF),
                           (BYTE)(control & 0xFF)};
    const DWORD attempts = Attempts(address);
    for (DWORD a = 0; a < attempts; a++) {
        if (NVGPIO_I2cWrite(address & 0xFE, 0, nullptr, 4, bytes) == 0)
            break;
    }
    return NVwdmRead(address, NV_NO_REGISTER, 1);
}

// The tuning mark covers just this read and is replaced on failure too, so -1 is returned with the
// flag already released.
int NVwdmTunerStatus()
{
    if (!NVwdmLoaded())
        return 0;
    NVwdmMarkTuning();
    const int status = NVwdmRead(wdmTunerI2C, NV_NO_REGISTER, 1);
    NVwdmMarkChanged();
    return status;
}
