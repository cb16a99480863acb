// What the stand-ins of the other capture chips share about their simulated board: making it with the
// stations of the card scenario, answering the tests' peeks at its chips and tuner, and handing out a log.
#pragma once

#include "card/board.h"

#include <windows.h>

#include <string>

// A board from the description, receiving the stations of QLCARD.INI (or the built-in ones).
HRESULT StandinBoardCreate(const BOARD_DESC& desc, CardBoard** board);
// The same from a list of "kind@address[:value]" entries (BoardParseChips).
HRESULT StandinBoardFromChips(const char* chips, CardBoard** board);
// A stand-in's state back to its start on a new board: the old board released, the state made afresh.
template <class State> void StandinReplaceBoard(State& state, CardBoard* board)
{
    if (state.board)
        state.board->Release();
    state = State();
    state.board = board;
}
// A chip's register (a port chip's byte), -1 for no chip.
long StandinChipPeek(CardBoard* board, int address, int reg);
// The tuner's divider << 16 | control byte << 8 | band byte, -1 for no tuner.
long StandinTunerWord(CardBoard* board);
// Copies the text into out (cut to size - 1, zero-terminated); the size the whole text needs.
int StandinCopyText(const std::string& text, char* out, int size);
