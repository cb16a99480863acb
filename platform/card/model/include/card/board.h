// A capture board other than the encoder card, assembled from a small description: which chips sit where on
// its I2C bus and which remote keys are pressed when. It receives the stations of the card's scenario
// through a tuner of the card's kind, and keeps the same bus, bus log and faults as the card.
//
// The description is an INI section (a test writes it, a stand-in of a board maker's access library reads
// it):
//
//   [Board]
//   Chips=SAA7108@0x42 tuner@0xC0 TDA8425@0x82 NICAM@0xB0:0x11 port868@0x30
//   Key=0,0x12            ; one line per press: board time in ms, the receiver's raw code byte
//   BusLog=NVBUS.LOG      ; optional: every transfer appended to this file in the Windows folder
//
// A chip is "kind@address", with ":value" for the kinds that take one (the NICAM decoder's identity byte, a
// port's power-on byte); entries are separated by blanks or commas. The kinds are the rows of
// kBoardChipKinds (names without regard to case); a later board's chips join as new rows.
#pragma once

#include "card/boardchips.h"
#include "card/cardbus.h"
#include "card/cardchips.h"
#include "card/cardclock.h"
#include "card/scenario.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct BOARD_CHIP {
    std::string kind;
    BYTE address;
    DWORD value; // the ":value" part, 0 when not given
    bool hasValue;
};

struct BOARD_DESC {
    std::vector<BOARD_CHIP> chips;
    std::vector<CARD_KEY> keys; // in time order
    std::string busLogPath;     // full path, empty for none
    std::vector<std::string> problems;
};

class CardBoard;

// One chip kind a description may name: its default value and how it is made.
struct BOARD_CHIP_KIND {
    const char* name;
    DWORD defaultValue;
    I2cChip* (*make)(CardBoard& board, BYTE address, DWORD value);
};
extern const BOARD_CHIP_KIND kBoardChipKinds[];
extern const int kBoardChipKindCount;

// Parses "kind@address[:value]" entries; bad entries become problems and are left out.
void BoardParseChips(const char* text, BOARD_DESC* desc);
// Reads a description section from an INI file (full path). False when the file or section is missing.
bool BoardLoad(const char* path, const char* section, BOARD_DESC* desc);

class CardBoard
{
  public:
    // The clock must outlive the board. Chips that clash with one already at their address are left out
    // (a problem line says so).
    static HRESULT Create(const BOARD_DESC& desc, const CARD_SCENARIO& scenario, CardClock* clock,
                          CardBoard** board);
    ULONG AddRef();
    ULONG Release();

    CardI2cBus& Bus() { return bus_; }
    CardClock& Clock() { return *clock_; }
    const CARD_SCENARIO& Scenario() const { return scenario_; }
    const std::vector<std::string>& Problems() const { return problems_; }

    I2cChip* ChipAt(BYTE address) { return bus_.ChipAt(address & 0xFE); }
    template <class T> T* ChipAs(BYTE address) { return dynamic_cast<T*>(ChipAt(address)); }
    // The board's PLL tuner (null when it has none).
    TunerChip* Tuner() { return tuner_; }

    // What the tuner receives: false when it is locked on no station.
    bool TunedSound(CARD_SOUND* sound);
    // The oldest remote key pressed by now and not yet read (consume: hand it out), 0xFF for none.
    BYTE RemoteCode(bool consume);
    // A key pressed now.
    void PressKey(BYTE code);

  private:
    CardBoard(const CARD_SCENARIO& scenario, CardClock* clock);
    ~CardBoard();
    CardBoard(const CardBoard&) = delete;
    CardBoard& operator=(const CardBoard&) = delete;
    DWORD NowMs();

    LONG refs_;
    CARD_SCENARIO scenario_;
    CardClock* clock_;
    CardI2cBus bus_;
    std::vector<std::unique_ptr<I2cChip>> chips_;
    TunerChip* tuner_;
    std::vector<CARD_KEY> keys_;
    size_t nextKey_;
    std::vector<BYTE> keysWaiting_;
    std::vector<std::string> problems_;
};
