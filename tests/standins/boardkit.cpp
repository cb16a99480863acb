/*
 * Both ways of making a board end in one create call that joins the description with a scenario
 * and the real clock; the peeks only query the board passed in, so no state is kept here.
 */
#include "boardkit.h"

#include <string.h>

HRESULT StandinBoardCreate(const BOARD_DESC& desc, CardBoard** board)
{
    CARD_SCENARIO scenario;
    // Filled first because the load's result is not checked.
    ScenarioBuiltIn(&scenario);
    ScenarioLoad(ScenarioDefaultPath().c_str(), &scenario);
    return CardBoard::Create(desc, scenario, CardRealClock(), board);
}

HRESULT StandinBoardFromChips(const char* chips, CardBoard** board)
{
    BOARD_DESC desc;
    BoardParseChips(chips, &desc);
    return StandinBoardCreate(desc, board);
}

long StandinChipPeek(CardBoard* board, int address, int reg)
{
    I2cChip* chip = board ? board->ChipAt((BYTE)address) : nullptr;
    if (BoardRegChip* r = dynamic_cast<BoardRegChip*>(chip))
        return r->Reg((BYTE)reg);
    // A chip of neither kind falls through to -1, as a missing one does.
    if (PortChip* p = dynamic_cast<PortChip*>(chip))
        return p->Port();
    return -1;
}

long StandinTunerWord(CardBoard* board)
{
    TunerChip* tuner = board ? board->Tuner() : nullptr;
    if (!tuner)
        return -1;
    // Divider 0x1234, control 0x8E and band 0x30 give 0x12348E30.
    return (long)(((DWORD)tuner->Divider() << 16) | ((DWORD)tuner->ControlByte() << 8) | tuner->BandByte());
}

int StandinCopyText(const std::string& text, char* out, int size)
{
    // A null out or zero size only measures: "abcdef" with size 4 stores "abc" and returns 7.
    if (out && size > 0) {
        const size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
        memcpy(out, text.data(), n);
        out[n] = 0;
    }
    return (int)text.size() + 1;
}
