/*
 * Supplies driver back-ends that record each operation instead of touching hardware. The
 * operations all pass through Call, which runs the test's hook, logs the call with the interlock
 * flags, may hold it for the test, and returns an answer from TVREC.INI or a default. Full builds
 * the basic operation table, the other builders derive theirs by replacing or clearing entries,
 * and tvwdmBackends ties each table to a driver type. The two hooks are process-wide and serve
 * every table.
 */
#include "rec_backend.h"

#include "cmd/tvbackend.h"
#include "core/tvcardio.h"
#include "cmd/tvlock.h"
#include "tunerhw/tvparam.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace
{

void (*g_hook)(const char*);
int (*g_answerHook)(const char*, const char*, int);

// Read afresh on each call, so a test can change answers between calls. The ".\\" matters: without
// a path Windows looks for the file in its own directory, not the current one.
int Answer(const char* op, int def)
{
    return (int)GetPrivateProfileIntA("Answer", op, def, ".\\TVREC.INI");
}

// Lets a test hold one operation half-way, to see what other callers do meanwhile. It signals that
// the operation was entered, then waits for the release. The events are opened, not created, so
// without them nothing blocks, and the 30-second limit ends the wait if the test never releases
// it.
void BlockIfAsked(const char* op)
{
    char block[64] = "";
    if (!GetEnvironmentVariableA("TVREC_BLOCK", block, sizeof(block)) || strcmp(block, op) != 0)
        return;
    HANDLE entered = OpenEventA(EVENT_MODIFY_STATE, FALSE, "TVREC.ENTERED");
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, "TVREC.RELEASE");
    if (entered)
        SetEvent(entered);
    if (release)
        WaitForSingleObject(release, 30000);
    if (entered)
        CloseHandle(entered);
    if (release)
        CloseHandle(release);
}

// The order matters: the hook runs first, so the logged flags include whatever it changed, and the
// log is closed before blocking, so a test can read the line while the call is held. The answer is
// fetched last and can still be changed during the hold.
int Call(const char* op, const char* args, int def)
{
    if (g_hook)
        g_hook(op);
    char line[160];
    int n = snprintf(line, sizeof(line), "%s(%s) flags=", op, args);
    // snprintf returns the length it needed, so n can pass the buffer size; the loop then stops
    // before the remaining size wraps round. Three flags would read "tune(1,5) flags=0,1,0".
    for (int f = 0; f < WDM_FLAG_COUNT && n > 0 && n < (int)sizeof(line); f++)
        n += snprintf(line + n, sizeof(line) - n, f ? ",%d" : "%d", WdmFlagRead((WdmFlag)f));
    FILE* log = fopen(RecLogPath(GetCurrentProcessId()).c_str(), "a");
    if (log) {
        fprintf(log, "%s\n", line);
        fclose(log);
    }
    BlockIfAsked(op);
    const int answer = Answer(op, def);
    return g_answerHook ? g_answerHook(op, args, answer) : answer;
}

int Call0(const char* op, int def)
{
    return Call(op, "", def);
}

int Call1(const char* op, int a, int def)
{
    char args[32];
    snprintf(args, sizeof(args), "%d", a);
    return Call(op, args, def);
}

int Call2(const char* op, int a, int b, int def)
{
    char args[48];
    snprintf(args, sizeof(args), "%d,%d", a, b);
    return Call(op, args, def);
}

// The card-record steps of a back-end's driver load, when the test asks for them with
// TVREC.INI [Card] Read = 1: the card key of the driver type read (a card that is not configured fails the
// load), copied to the active-card key and, where the driver type does so, mirrored into MVNTVFM.INI.
bool CardRecordLoad(int devId)
{
    if (!GetPrivateProfileIntA("Card", "Read", 0, ".\\TVREC.INI"))
        return true;
    int mirror = 0;
    const char* cardKey = TVwdmCardKey(devId, &mirror);
    // A driver type without a card key has nothing to read, which counts as success.
    if (!cardKey)
        return true;
    if (!TVwdmExtRead(cardKey))
        return false;
    // The active key is saved first because the mirror is made from it.
    TVwdmExtSave(TV_CARD_KEY_ACTIVE);
    if (mirror)
        TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
    return true;
}

// The table's init takes no argument, so the driver type is a template parameter. It becomes part
// of the operation name: type 3 would log "init3" and take its answer from that entry.
template <int DEV> int Init()
{
    char key[16];
    snprintf(key, sizeof(key), "init%d", DEV);
    const int answer = Call0(key, 1);
    // The card record is read only when the answer is positive, and its failure turns the result
    // into 0. An answer of 0 or below is passed on unchanged.
    return answer > 0 && !CardRecordLoad(DEV) ? 0 : answer;
}
int Exit()
{
    return Call0("exit", 0);
}
int SourceSelect(int s)
{
    return Call1("sourceSelect", s, 0);
}
int Tune(int air, int ch)
{
    // The last argument is the answer given when TVREC.INI has no entry; 66 is the same value as
    // the 0x42 used below.
    return Call2("tune", air, ch, 66);
}
int PreTune(int ch)
{
    return Call1("preTune", ch, 0);
}
int PictureSet(int c, int v)
{
    return Call2("pictureSet", c, v, 0);
}
int PictureGet(int c)
{
    return Call1("pictureGet", c, 128);
}
int DecoderRefresh()
{
    return Call0("decoderRefresh", 0);
}
int AudioEnable(int on)
{
    return Call1("audioEnable", on, 0);
}
int AudioMode(int m)
{
    return Call1("audioMode", m, 0);
}
int AudioStatus()
{
    return Call0("audioStatus", 2);
}
// Logs under the same name as AudioStatus, so one TVREC.INI entry serves both; only the default
// differs, 6 instead of 2.
int GenericAudioStatus()
{
    return Call0("audioStatus", 6);
}
int AudioInput(int s)
{
    return Call1("audioInput", s, 0);
}
int GpioEnableSet(int b)
{
    return Call1("gpioEnableSet", b, 0);
}
int GpioEnableGet()
{
    return Call0("gpioEnableGet", 0);
}
int GpioDataSet(int b)
{
    return Call1("gpioDataSet", b, 0);
}
int GpioDataGet()
{
    return Call0("gpioDataGet", 0);
}
// The port has operation names of its own, so the log tells it from the separate enable and data
// registers.
int GpioPortSet(int b)
{
    return Call1("gpioPortSet", b, 0);
}
int GpioPortGet()
{
    return Call0("gpioPortGet", 0);
}
int FmTune(int k)
{
    return Call1("fmTune", k, 0x42);
}
int FmPrepare(int k)
{
    return Call1("fmPrepare", k, 0);
}
int PllWrite(int d, int c)
{
    return Call2("pllWrite", d, c, 0x42);
}
int TunerStatus()
{
    return Call0("tunerStatus", 0x42);
}
int RemoteKey()
{
    return Call0("remoteKey", 0);
}
int TunerRegWrite(int r, int v)
{
    return Call2("tunerRegWrite", r, v, 0);
}
int TunerRegRead(int r)
{
    return Call1("tunerRegRead", r, 0xFF);
}
int AudioProcWrite(int a, int v)
{
    return Call2("audioProcWrite", a, v, 0);
}

// Chips with separate GPIO enable and data registers (Bt878, Bt848, CX2388x).
template <int DEV> constexpr TVWDM_BACKEND Full()
{
    // Starts with all entries null. The ones for tune, preTune and decoderRefresh are not set
    // here; the builders below add them where a type has them.
    TVWDM_BACKEND ops = {};
    ops.name = "rec";
    ops.init = Init<DEV>;
    ops.exit = Exit;
    ops.sourceSelect = SourceSelect;
    ops.pictureSet = PictureSet;
    ops.pictureGet = PictureGet;
    ops.audioEnable = AudioEnable;
    ops.audioMode = AudioMode;
    ops.audioStatus = AudioStatus;
    ops.audioInput = AudioInput;
    ops.gpioEnableSet = GpioEnableSet;
    ops.gpioEnableGet = GpioEnableGet;
    ops.gpioDataSet = GpioDataSet;
    ops.gpioDataGet = GpioDataGet;
    ops.fmTune = FmTune;
    ops.fmPrepare = FmPrepare;
    ops.pllWrite = PllWrite;
    ops.tunerStatus = TunerStatus;
    ops.remoteKey = RemoteKey;
    ops.tunerRegWrite = TunerRegWrite;
    ops.tunerRegRead = TunerRegRead;
    ops.audioProcWrite = AudioProcWrite;
    return ops;
}

// USB devices without GPIO (SunPlus, Winbond).
template <int DEV> constexpr TVWDM_BACKEND NoGpio()
{
    TVWDM_BACKEND ops = Full<DEV>();
    ops.gpioEnableSet = nullptr;
    ops.gpioEnableGet = nullptr;
    ops.gpioDataSet = nullptr;
    ops.gpioDataGet = nullptr;
    return ops;
}

// One port of bits serves both GPIO commands (Nogatech, nVidia, SAA7134, the encoder card); the nVidia
// board and the encoder card also refresh their decoder, and the nVidia board switches it before tuning.
template <int DEV> constexpr TVWDM_BACKEND Port(bool refresh, bool preTune)
{
    TVWDM_BACKEND ops = Full<DEV>();
    // Enable and data share the same two functions, so either command reads or writes the one
    // port.
    ops.gpioEnableSet = GpioPortSet;
    ops.gpioEnableGet = GpioPortGet;
    ops.gpioDataSet = GpioPortSet;
    ops.gpioDataGet = GpioPortGet;
    if (refresh)
        ops.decoderRefresh = DecoderRefresh;
    if (preTune)
        ops.preTune = PreTune;
    return ops;
}

// The generic path: tunes through the driver's tuner; no sound switch, FM, PLL or GPIO.
constexpr TVWDM_BACKEND Generic()
{
    // Only the entries named below change; tunerStatus, remoteKey and the tuner register calls
    // stay as Full set them.
    TVWDM_BACKEND ops = NoGpio<TV_DRV_GENERIC>();
    ops.tune = Tune;
    ops.audioEnable = nullptr;
    ops.audioStatus = GenericAudioStatus;
    ops.fmTune = nullptr;
    ops.fmPrepare = nullptr;
    ops.pllWrite = nullptr;
    return ops;
}

// The tables need static storage, because the list below keeps their addresses.
const TVWDM_BACKEND kBt878 = Full<TV_DRV_BT878>();
const TVWDM_BACKEND kBt4nt = Full<TV_DRV_BT4NT>();
const TVWDM_BACKEND kCx = Full<TV_DRV_CX2388X>();
const TVWDM_BACKEND kSunPlus = NoGpio<TV_DRV_SUNPLUS>();
const TVWDM_BACKEND kWinbond = NoGpio<TV_DRV_WINBOND>();
const TVWDM_BACKEND kNogatech = Port<TV_DRV_NOGATECH>(false, false);
const TVWDM_BACKEND kNvidia = Port<TV_DRV_NVIDIA>(true, true);
const TVWDM_BACKEND kSaa7134 = Port<TV_DRV_SAA7134>(false, false);
const TVWDM_BACKEND kQl5840 = Port<TV_DRV_QL5840>(true, false);
const TVWDM_BACKEND kGeneric = Generic();

} // namespace

// The entry with the null table marks the end, so new driver types go before it.
const TVWDM_BACKEND_ENTRY tvwdmBackends[] = {
    {TV_DRV_BT878, &kBt878},
    {TV_DRV_BT4NT, &kBt4nt},
    {TV_DRV_CX2388X, &kCx},
    {TV_DRV_SUNPLUS, &kSunPlus},
    {TV_DRV_WINBOND, &kWinbond},
    {TV_DRV_NOGATECH, &kNogatech},
    {TV_DRV_NVIDIA, &kNvidia},
    {TV_DRV_SAA7134, &kSaa7134},
    {TV_DRV_QL5840, &kQl5840},
    {TV_DRV_GENERIC, &kGeneric},
    {0, nullptr},
};

// The hook is called at the start of each operation, before it is logged; null turns it off.
void RecBackendSetHook(void (*hook)(const char* op))
{
    g_hook = hook;
}

// The hook receives the answer already looked up, and what it returns replaces that answer; null
// turns it off.
void RecBackendSetAnswerHook(int (*hook)(const char* op, const char* args, int answer))
{
    g_answerHook = hook;
}
