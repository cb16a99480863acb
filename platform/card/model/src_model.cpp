/*
 * Builds a simulated capture card from a scenario and reports the picture and sound it currently
 * puts out. The constructor makes the chips and attaches the fitted ones to an I2C bus;
 * VideoSignal and AudioSignal later read the chips' registers and settings back to find the input
 * and the levels. Both hold the card's lock, and VideoSignal calls DecoderInput, which takes it
 * again, so the lock must allow re-entry by the same thread. CardModelOpen shares one
 * reference-counted card across the process and makes it on first use.
 */
#include "card/cardmodel.h"
#include "card/cardtrace.h"
#include "dbgtrace/dbgtrace.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{

// The board's wiring of the decoder's analog inputs: the mode in the low nibble of register 0x02.
struct INPUT_WIRING {
    BYTE mode;
    CARD_INPUT input;
};
// A mode that is not in this table comes out of DecoderInput as CARD_INPUT_NONE.
const INPUT_WIRING kInputWiring[] = {
    {0x0, CARD_INPUT_COMPOSITE},
    {0x5, CARD_INPUT_TUNER},
    {0x7, CARD_INPUT_SVIDEO},
};

enum {
    DECODER_INPUT_REG = 0x02,
    DECODER_PORT_REG = 0x85, // bit 4 switches the board's sound input to the tuner
    DECODER_PORT_TUNER_SOUND = 0x10,
    AP_INPUT_SWITCH = 0, // PT2313 input 0: the board's sound switch; input 1: the tuner's sound
    AP_INPUT_TUNER = 1,
};

CRITICAL_SECTION g_processLock;
// 0 untouched, 1 being initialised, 2 ready.
LONG g_processLockState;
// Keeps the reference it was created with, so balanced AddRef and Release calls by callers do not
// delete it.
CardModel* g_processCard;

// The thread that moves the state from 0 to 1 initialises the lock; the others wait until they see
// 2.
CRITICAL_SECTION* ProcessLock()
{
    if (InterlockedCompareExchange(&g_processLockState, 1, 0) == 0) {
        InitializeCriticalSection(&g_processLock);
        // Set only after initialisation, or a waiting thread could enter a half-made critical
        // section.
        InterlockedExchange(&g_processLockState, 2);
    }
    while (g_processLockState != 2)
        Sleep(0);
    return &g_processLock;
}

} // namespace

void CardTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DbgTraceV("card: ", format, args);
    va_end(args);
}

CardModel::CardModel(const CARD_SCENARIO& scenario, CardClock* clock)
    : refs_(1), scenario_(scenario), clock_(clock), bus_(clock), nextKey_(0)
{
    memset(&streams_, 0, sizeof(streams_));
    // Address 0 means no remote receiver. Its chip is still built, at the table's address, so that
    // each entry of chips_ is filled; attaching is decided further down.
    BYTE remote = scenario.remoteAddress ? scenario.remoteAddress : kRegChipRows[REGCHIP_REMOTE].address;
    for (int kind = 0; kind < REGCHIP_KIND_COUNT; kind++) {
        BYTE address = kind == REGCHIP_REMOTE ? remote : kRegChipRows[kind].address;
        const REGCHIP_ROW* row = &kRegChipRows[kind];
        if (kind == REGCHIP_DECODER && scenario.videoDecoder == CARD_DECODER_SAA7118)
            row = &kSaa7118Row;
        if (kind == REGCHIP_ENCODER && scenario.videoEncoder == CARD_ENCODER_SAA7121)
            row = &kSaa7121Row;
        // Taken again from the row, because a variant row brings its own address. Only the
        // receiver follows the scenario.
        if (kind != REGCHIP_REMOTE)
            address = row->address;
        chips_[kind].reset(new RegisterChip(*row, address, this));
    }
    for (int i = 0; i < 256; i++)
        chips_[REGCHIP_EEPROM]->SetReg((BYTE)i, scenario.eeprom[i]);
    tuner_.reset(new TunerChip(kTunerRows[scenario.tuner], 0xC0, this));
    audio_.reset(new AudioProcessorChip(0x88));
    gpio_.SetInputs(scenario.gpioInputs);

    bus_.Attach(chips_[REGCHIP_DECODER].get());
    bus_.Attach(chips_[REGCHIP_ENCODER].get());
    bus_.Attach(chips_[REGCHIP_EEPROM].get());
    bus_.Attach(tuner_.get());
    // An unfitted chip exists but stays off the bus, which is why AudioSignal asks Fitted before
    // it uses the processor's settings.
    if (scenario.audioProcessor)
        bus_.Attach(audio_.get());
    if (scenario.soundDecoder)
        bus_.Attach(chips_[REGCHIP_SOUND].get());
    // Attached after the other chips, so in an address clash the receiver is the one left out.
    if (scenario.remoteAddress && !bus_.Attach(chips_[REGCHIP_REMOTE].get()))
        CardTrace("remote receiver at %02X clashes with another chip; not fitted", scenario.remoteAddress);
    for (const CARD_FAULT& f : scenario.faults)
        bus_.SetFault(f.address, (I2C_FAULT_KIND)f.kind, f.fromMs, f.toMs);
    if (!scenario.busLogPath.empty())
        bus_.SetLogFile(scenario.busLogPath.c_str());
}

CardModel::~CardModel() {}

HRESULT CardModel::Create(const CARD_SCENARIO& scenario, CardClock* clock, CardModel** card)
{
    if (!card || !clock)
        return E_POINTER;
    *card = new CardModel(scenario, clock);
    CardTrace("card made from %s: %u stations, %u keys, %u faults, %u problems", scenario.origin.c_str(),
              (unsigned)scenario.stations.size(), (unsigned)scenario.keys.size(),
              (unsigned)scenario.faults.size(), (unsigned)scenario.problems.size());
    for (const std::string& p : scenario.problems)
        CardTrace("scenario: %s", p.c_str());
    return S_OK;
}

ULONG CardModel::AddRef()
{
    return (ULONG)InterlockedIncrement(&refs_);
}

ULONG CardModel::Release()
{
    // Only the returned count may be used from here on; another thread's release may already have
    // deleted the object.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

CARD_INPUT CardModel::DecoderInput()
{
    CardLock hold(*this);
    // The high nibble is ignored: 0xC5 is still mode 5, the tuner.
    BYTE mode = Decoder().Reg(DECODER_INPUT_REG) & 0x0F;
    for (const INPUT_WIRING& w : kInputWiring) {
        if (w.mode == mode)
            return w.input;
    }
    return CARD_INPUT_NONE;
}

CARD_VIDEO_SIGNAL CardModel::VideoSignal()
{
    CardLock hold(*this);
    CARD_VIDEO_SIGNAL v;
    memset(&v, 0, sizeof(v));
    v.input = DecoderInput();
    // A station index for the tuner, -2 for composite, -3 for S-Video, -1 for no source.
    // PictureMaker uses it in its cache key, so the values must stay distinct.
    v.sourceId = -1;
    v.lines = scenario_.tuner == CARD_TUNER_NTSC ? 525 : 625;
    v.brightness = Decoder().Reg(0x0A);
    v.contrast = Decoder().Reg(0x0B);
    v.saturation = Decoder().Reg(0x0C);
    v.hue = Decoder().Reg(0x0D);
    if (v.input == CARD_INPUT_TUNER) {
        TUNER_RECEPTION r = tuner_->Reception();
        // An unlocked tuner shows snow, while an unconnected video input sets neither flag and is
        // drawn black.
        v.noise = !r.locked;
        if (r.locked) {
            v.locked = true;
            v.sourceId = r.station;
            v.source = scenario_.stations[r.station].source;
        }
    } else if (v.input == CARD_INPUT_COMPOSITE && scenario_.compositeConnected) {
        v.locked = true;
        v.sourceId = -2;
        v.source = scenario_.composite;
    } else if (v.input == CARD_INPUT_SVIDEO && scenario_.svideoConnected) {
        v.locked = true;
        v.sourceId = -3;
        v.source = scenario_.svideo;
    }
    if (v.locked)
        v.lines = v.source.lines;
    return v;
}

CARD_AUDIO_SIGNAL CardModel::AudioSignal()
{
    CardLock hold(*this);
    CARD_AUDIO_SIGNAL a;
    memset(&a, 0, sizeof(a));
    a.gain[0] = a.gain[1] = 1.0;
    // The tuner's sound, and the line input's: the composite source's sound when something is plugged in
    // there, else the S-Video source's (the two video inputs share the one line-in jack).
    const CARD_SOURCE* tunerSound = nullptr;
    TUNER_RECEPTION r = tuner_->Reception();
    if (r.locked)
        tunerSound = &scenario_.stations[r.station].source;
    const CARD_SOURCE* lineSound = scenario_.compositeConnected ? &scenario_.composite
                                   : scenario_.svideoConnected  ? &scenario_.svideo
                                                                : nullptr;
    // With bit 4 set the tuner is heard, otherwise the line input. Either may be null, which ends
    // as silence.
    const CARD_SOURCE* switched =
        (Decoder().Reg(DECODER_PORT_REG) & DECODER_PORT_TUNER_SOUND) ? tunerSound : lineSound;
    const CARD_SOURCE* out = switched;
    if (Fitted(audio_->Address())) {
        int input = audio_->Input();
        // A fitted processor can also take the tuner directly, past the switch. Its other inputs
        // give no sound.
        out = input == AP_INPUT_SWITCH ? switched : input == AP_INPUT_TUNER ? tunerSound : nullptr;
        a.gain[0] = audio_->Gain(0);
        a.gain[1] = audio_->Gain(1);
    }
    if (out && out->toneHz) {
        a.present = true;
        a.toneHz = out->toneHz;
        a.sound = out->sound;
    }
    return a;
}

BYTE CardModel::RemoteCode(bool consume)
{
    CardLock hold(*this);
    // The clock counts 100 ns units; 10000 of them make the millisecond atMs is given in.
    DWORD nowMs = (DWORD)(clock_->Now() / 10000);
    // Stops at the first key that is not yet due, so the scenario's keys must be sorted by time.
    while (nextKey_ < scenario_.keys.size() && scenario_.keys[nextKey_].atMs <= nowMs) {
        keysWaiting_.push_back(scenario_.keys[nextKey_].code);
        nextKey_++;
    }
    // 0xFF tells the caller that no key is waiting.
    if (keysWaiting_.empty())
        return 0xFF;
    BYTE code = keysWaiting_.front();
    // Without consume the code stays at the front and the next call returns it again.
    if (consume)
        keysWaiting_.erase(keysWaiting_.begin());
    return code;
}

CARD_STREAM_COUNTERS CardModel::StreamCounters()
{
    CardLock hold(*this);
    return streams_;
}

void CardModel::CountVideo(DWORD delivered, DWORD dropped)
{
    CardLock hold(*this);
    streams_.videoFrames += delivered;
    streams_.videoDropped += dropped;
}

void CardModel::CountAudio(DWORD delivered, DWORD dropped)
{
    CardLock hold(*this);
    streams_.audioBlocks += delivered;
    streams_.audioDropped += dropped;
}

HRESULT CardModelOpen(CardModel** card)
{
    if (!card)
        return E_POINTER;
    *card = nullptr;
    HRESULT hr = S_OK;
    // Creation happens inside the lock, so two threads opening at once get the same card.
    EnterCriticalSection(ProcessLock());
    if (!g_processCard) {
        CARD_SCENARIO scenario;
        std::string path = ScenarioDefaultPath();
        // The result can be ignored: without a file the scenario holds the built-in values.
        ScenarioLoad(path.c_str(), &scenario);
        hr = CardModel::Create(scenario, CardRealClock(), &g_processCard);
    }
    if (g_processCard) {
        g_processCard->AddRef();
        *card = g_processCard;
    }
    LeaveCriticalSection(ProcessLock());
    return hr;
}
