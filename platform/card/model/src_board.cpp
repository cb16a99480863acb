/*
 * Builds a simulated card from text: an I2C bus with chips on it, a timed script of remote-control
 * keys and the sound of the tuned station. BoardLoad reads a profile section into a BOARD_DESC,
 * and CardBoard::Create then makes the listed chips through the factories in kBoardChipKinds and
 * attaches them to the bus. The chips keep a pointer to the board and ask it for sound and key
 * codes while they are being read. Bad entries don't stop the loading: they are left out,
 * collected as problem lines and traced by Create. The key queue shares the bus lock, since chips
 * take codes from it during transfers.
 */
#include "card/board.h"
#include "card/cardtrace.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

namespace
{

enum { SECTION_BUFFER = 32768, MAX_PROBLEMS = 100, NICAM_IDENTITY = 0x11 };

// The factories share one signature so that kBoardChipKinds can hold them. The last argument is
// the entry's value or the kind's default, and factories that leave it unnamed ignore it. The
// caller owns the returned chip.
I2cChip* MakeTuner(CardBoard& board, BYTE address, DWORD)
{
    return new TunerChip(kTunerRows[board.Scenario().tuner], address, &board.Scenario().stations);
}
I2cChip* MakeMicroTuner(CardBoard& board, BYTE address, DWORD)
{
    return new MicroTunerChip(address, &board);
}
I2cChip* MakeSaa7108(CardBoard& board, BYTE address, DWORD)
{
    return new Saa7108Chip(address, &board);
}
I2cChip* MakeTda8425(CardBoard& board, BYTE address, DWORD)
{
    return new BoardRegChip("TDA8425 sound switch", address, &board);
}
I2cChip* MakeMsp3410(CardBoard&, BYTE address, DWORD)
{
    return new Msp3410Chip(address);
}
I2cChip* MakeTda9850(CardBoard& board, BYTE address, DWORD)
{
    return new Tda9850Chip(address, &board);
}
I2cChip* MakeMtsDecoder(CardBoard& board, BYTE address, DWORD)
{
    return new MtsDecoderChip(address, &board);
}
I2cChip* MakeNicam(CardBoard& board, BYTE address, DWORD identity)
{
    return new NicamChip(address, (BYTE)identity, &board);
}
// The value is the level the port latch holds at power-on. BoardParseChips has already limited it
// to one byte, so the cast loses nothing.
I2cChip* MakePcf8574(CardBoard& board, BYTE address, DWORD powerOn)
{
    return new PortChip("PCF8574 port expander", address, BOARD_PORT_REMOTE, (BYTE)powerOn, &board);
}
I2cChip* MakePort868(CardBoard& board, BYTE address, DWORD)
{
    return new Port868Chip(address, &board);
}
I2cChip* MakePort872(CardBoard& board, BYTE address, DWORD powerOn)
{
    return new PortChip("sound port 872", address, BOARD_PORT_SOUND, (BYTE)powerOn, &board);
}
I2cChip* MakeRegs(CardBoard& board, BYTE address, DWORD)
{
    return new BoardRegChip("register chip", address, &board);
}
I2cChip* MakeIfDemodulator(CardBoard& board, BYTE address, DWORD)
{
    return new BoardRegChip("IF demodulator", address, &board);
}
// Uses the same reading mode as the PCF8574 but ignores a configured value: the latch starts at
// 0xFF whatever the entry says.
I2cChip* MakeRemote(CardBoard& board, BYTE address, DWORD)
{
    return new PortChip("remote-control receiver", address, BOARD_PORT_REMOTE, 0xFF, &board);
}

const char* SkipSeparators(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == ',')
        p++;
    return p;
}

// Keeps at most MAX_PROBLEMS lines, so a badly broken section can't grow the list without end;
// later lines are dropped silently.
void Problem(BOARD_DESC* desc, const std::string& line)
{
    if (desc->problems.size() < MAX_PROBLEMS)
        desc->problems.push_back(line);
}

// Compares without regard to case and returns null for an unknown name, which both callers must
// check. The pointer leads into the constant table, so nobody frees it.
const BOARD_CHIP_KIND* KindNamed(const std::string& name)
{
    for (int i = 0; i < kBoardChipKindCount; i++) {
        if (_stricmp(kBoardChipKinds[i].name, name.c_str()) == 0)
            return &kBoardChipKinds[i];
    }
    return nullptr;
}

} // namespace

// Each row is name, default value, factory. The default matters only to NICAM, PCF8574 and
// port872, whose factories use their last argument. Names must differ by more than case, because
// KindNamed takes the first match.
const BOARD_CHIP_KIND kBoardChipKinds[] = {
    {"tuner", 0, MakeTuner},           // PLL tuner of the scenario's kind
    {"microtuner", 0, MakeMicroTuner}, // tuner module programmed register by register
    {"SAA7108", 0, MakeSaa7108},       // video decoder
    {"TDA8425", 0, MakeTda8425},       // sound switch
    {"MSP3410", 0, MakeMsp3410},       // sound processor
    {"TDA9850", 0, MakeTda9850},       // BTSC stereo decoder
    {"MTSDEC", 0, MakeMtsDecoder},     // the Bt848 boards' sound decoder (status: 0x40 stereo, 0x20 dual)
    {"NICAM", NICAM_IDENTITY, MakeNicam},
    {"PCF8574", 0xFF, MakePcf8574},    // port expander: remote code in, video switch out
    {"port868", 0, MakePort868},       // sound and remote port with register numbers
    {"port872", 0xFF, MakePort872},    // sound port without register numbers
    {"remote", 0, MakeRemote},         // remote receiver read without register number
    {"regs", 0, MakeRegs},             // plain registers behind a subaddress (audio processor, controllers)
    {"IFDEMOD", 0, MakeIfDemodulator}, // the tuner's IF demodulator: registers 0-2 as written
};
const int kBoardChipKindCount = (int)(sizeof(kBoardChipKinds) / sizeof(kBoardChipKinds[0]));

// Splits the text at blanks, tabs and commas into entries of the form kind@address or
// kind@address:value, and appends the good ones to desc->chips. A bad entry costs only itself: it
// is reported and the loop goes on. The order of entries is kept and matters later, as Create lets
// the first chip at an address win.
void BoardParseChips(const char* text, BOARD_DESC* desc)
{
    const char* p = SkipSeparators(text);
    while (*p) {
        const char* end = p;
        while (*end && *end != ' ' && *end != '\t' && *end != ',')
            end++;
        const std::string entry(p, end);
        p = SkipSeparators(end);

        // For "regs@80:5", at is 4 and colon is 7, so the address text is the 2 characters from
        // position 5, "80", and the value text is "5". The colon is searched from the @ onwards,
        // so one inside the kind name isn't taken for the value separator.
        const size_t at = entry.find('@');
        const size_t colon = entry.find(':', at == std::string::npos ? 0 : at);
        BOARD_CHIP chip = {entry.substr(0, at), 0, 0, false};
        const BOARD_CHIP_KIND* kind = at == std::string::npos ? nullptr : KindNamed(chip.kind);
        DWORD address = 0;
        const std::string addressText =
            at == std::string::npos
                ? ""
                : entry.substr(at + 1, colon == std::string::npos ? std::string::npos : colon - at - 1);
        if (!kind || !ScenarioParseNumber(addressText.c_str(), 0xFF, &address)) {
            Problem(desc, "[Board] Chips: \"" + entry + "\": not kind@address of a known kind, left out");
            continue;
        }
        // Bit 0 of an I2C address byte gives the direction, so the two forms of an address name
        // the same chip and are stored as one even number.
        chip.address = (BYTE)(address & 0xFE);
        chip.value = kind->defaultValue;
        if (colon != std::string::npos) {
            DWORD value = 0;
            if (!ScenarioParseNumber(entry.substr(colon + 1).c_str(), 0xFF, &value)) {
                Problem(desc, "[Board] Chips: \"" + entry + "\": value not a byte, left out");
                continue;
            }
            chip.value = value;
            chip.hasValue = true;
        }
        desc->chips.push_back(chip);
    }
}

// Adds the section's entries to desc without clearing it first. It returns false only when nothing
// could be read, which covers an empty section as well as a missing one; malformed lines still
// give true and end up in desc->problems.
bool BoardLoad(const char* path, const char* section, BOARD_DESC* desc)
{
    std::vector<char> buf(SECTION_BUFFER);
    const DWORD got = GetPrivateProfileSectionA(section, buf.data(), (DWORD)buf.size(), path);
    if (got == 0)
        return false;
    // The API delivers the lines as strings that each end in a zero, with one more zero after the
    // last. Stepping by strlen + 1 reaches the next line, and an empty string ends the list.
    for (const char* line = buf.data(); line < buf.data() + got && *line; line += strlen(line) + 1) {
        const char* eq = strchr(line, '=');
        if (!eq)
            continue;
        std::string key(line, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value = eq + 1;
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (_stricmp(key.c_str(), "Chips") == 0) {
            BoardParseChips(value.c_str(), desc);
        } else if (_stricmp(key.c_str(), "Key") == 0) {
            // A key needs both numbers, the time in milliseconds and a code of one byte. The
            // checks run from left to right, so the substrings are cut only once a comma has been
            // found.
            const size_t comma = value.find(',');
            DWORD ms = 0;
            DWORD code = 0;
            if (comma == std::string::npos ||
                !ScenarioParseNumber(value.substr(0, comma).c_str(), 0x7FFFFFFF, &ms) ||
                !ScenarioParseNumber(value.substr(comma + 1).c_str(), 0xFF, &code))
                Problem(desc, "[Board] Key=" + value + ": expected Key=<ms>,<code byte>, ignored");
            else
                desc->keys.push_back(CARD_KEY{ms, (BYTE)code});
        } else if (_stricmp(key.c_str(), "BusLog") == 0) {
            if (!ScenarioLogPath(value.c_str(), &desc->busLogPath))
                Problem(desc,
                        "[Board] BusLog=" + value + ": only a plain file name in the Windows folder, no log");
        }
    }
    // RemoteCode stops at the first key that isn't due yet, so the keys must be in order of time.
    // The stable sort keeps keys with equal times in the order in which they were listed.
    std::stable_sort(desc->keys.begin(), desc->keys.end(),
                     [](const CARD_KEY& a, const CARD_KEY& b) { return a.atMs < b.atMs; });
    return true;
}

CardBoard::CardBoard(const CARD_SCENARIO& scenario, CardClock* clock)
    : refs_(1), scenario_(scenario), clock_(clock), bus_(clock), tuner_(nullptr), nextKey_(0)
{
}

CardBoard::~CardBoard() {}

// Hands the caller a board with one reference, to be given back with Release. Unknown kinds and
// address clashes don't make it fail; such chips are just not fitted. *board is set only at the
// end, so it stays untouched when E_POINTER is returned.
HRESULT CardBoard::Create(const BOARD_DESC& desc, const CARD_SCENARIO& scenario, CardClock* clock,
                          CardBoard** board)
{
    if (!board || !clock)
        return E_POINTER;
    CardBoard* b = new CardBoard(scenario, clock);
    b->problems_ = desc.problems;
    for (const BOARD_CHIP& chip : desc.chips) {
        const BOARD_CHIP_KIND* kind = KindNamed(chip.kind);
        if (!kind)
            continue;
        // The unique_ptr owns the chip from the start, while the bus stores only the bare pointer.
        // When Attach refuses, nothing else refers to the chip and the continue destroys it;
        // otherwise chips_ takes it over and keeps it alive for the bus.
        std::unique_ptr<I2cChip> made(kind->make(*b, chip.address, chip.value));
        if (!b->bus_.Attach(made.get())) {
            char line[96];
            snprintf(line, sizeof(line), "%s at %02X clashes with another chip; not fitted",
                     chip.kind.c_str(), chip.address);
            b->problems_.push_back(line);
            continue;
        }
        // The cast gives null for chips that aren't a TunerChip, so the test is repeated until one
        // is found. With several tuners the first one fitted decides what TunedSound reports.
        if (!b->tuner_)
            b->tuner_ = dynamic_cast<TunerChip*>(made.get());
        b->chips_.push_back(std::move(made));
    }
    b->keys_ = desc.keys;
    for (const CARD_FAULT& f : scenario.faults)
        b->bus_.SetFault(f.address, (I2C_FAULT_KIND)f.kind, f.fromMs, f.toMs);
    if (!desc.busLogPath.empty())
        b->bus_.SetLogFile(desc.busLogPath.c_str());
    CardTrace("board made: %u chips, %u keys, %u problems", (unsigned)b->chips_.size(),
              (unsigned)b->keys_.size(), (unsigned)b->problems_.size());
    for (const std::string& p : b->problems_)
        CardTrace("board: %s", p.c_str());
    *board = b;
    return S_OK;
}

ULONG CardBoard::AddRef()
{
    return (ULONG)InterlockedIncrement(&refs_);
}

ULONG CardBoard::Release()
{
    // The count is kept in a local variable because refs_ is gone after delete this.
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return (ULONG)n;
}

// The clock counts in units of 100 ns, 10000 to the millisecond: a reading of 25,000,000 gives
// 2500 ms. The bus converts in the same way, so key times and fault windows share one scale.
DWORD CardBoard::NowMs()
{
    return (DWORD)(clock_->Now() / 10000);
}

// Returns false, leaving *sound as it was, when there is no tuner, no lock or no station. The test
// for a negative station has to come before the index into the scenario's stations.
bool CardBoard::TunedSound(CARD_SOUND* sound)
{
    if (!tuner_)
        return false;
    const TUNER_RECEPTION r = tuner_->Reception();
    if (!r.locked || r.station < 0)
        return false;
    *sound = scenario_.stations[r.station].source.sound;
    return true;
}

// Returns the oldest waiting code, or 0xFF when there is none. With consume false the code stays
// at the front, so a peek at a register doesn't use up the key press.
BYTE CardBoard::RemoteCode(bool consume)
{
    BusLock hold(bus_);
    const DWORD now = NowMs();
    // Moves every key whose time has come to the waiting list. nextKey_ only goes forward, so each
    // scripted key is delivered once, and keys that fell due between two reads are queued rather
    // than lost.
    while (nextKey_ < keys_.size() && keys_[nextKey_].atMs <= now)
        keysWaiting_.push_back(keys_[nextKey_++].code);
    if (keysWaiting_.empty())
        return 0xFF;
    const BYTE code = keysWaiting_.front();
    if (consume)
        keysWaiting_.erase(keysWaiting_.begin());
    return code;
}

void CardBoard::PressKey(BYTE code)
{
    BusLock hold(bus_);
    keysWaiting_.push_back(code);
}
