// The command tables the dispatcher reads: one table per area (cmd_<area>.cpp), one row per command. A new
// command is one row in its area's table; the gates a command passes are the row's columns.
#pragma once

#include <windows.h>

// The gates every command meets, in order: dropped while a command that must not be interleaved runs or the
// settle deadline of a source change is pending; before the start-up sequence has loaded the driver, dropped
// unless CMD_BEFORE_READY; while the Play button is on, dropped unless CMD_WHILE_PLAYING; while the Record
// button is on, dropped unless CMD_WHILE_RECORDING. A handler tests any further condition of its own.
enum CMD_GATE : unsigned {
    CMD_BEFORE_READY = 0x1,
    CMD_WHILE_PLAYING = 0x2,
    CMD_WHILE_RECORDING = 0x4,
};

struct CMD_ROW {
    int id;                                      // the IDM_* command number
    void (*handler)(HWND window, LPARAM lParam); // runs the command
    unsigned gates;                              // CMD_GATE bits the command passes
};

struct CMD_TABLE {
    const CMD_ROW* rows;
    int count;
};
template <int N> constexpr CMD_TABLE CmdTableOf(const CMD_ROW (&rows)[N])
{
    return CMD_TABLE{rows, N};
}

// The areas' tables, concatenated by the dispatcher.
extern const CMD_TABLE cmdPowerTable;  // cmd_power.cpp: Exit, Power Off
extern const CMD_TABLE cmdWindowTable; // cmd_window.cpp: the panel window (Top Most, Minimize)
extern const CMD_TABLE cmdLinksTable;  // cmd_links.cpp: the other programs (the scheduler)
extern const CMD_TABLE cmdSoundTable;  // cmd_sound.cpp: Mute, Volume Down, Volume Up, Audio Mixer
extern const CMD_TABLE cmdChannelTable; // cmd_channel.cpp: Channel Up, Down, Return, Goto, MTS, remote pad, scan, setup
extern const CMD_TABLE cmdSourceTable;  // cmd_source.cpp: the source commands, the source cycle, Video Source
extern const CMD_TABLE cmdVideoTable;   // cmd_video.cpp: the video frame's commands, snapshots, preview, OSD
extern const CMD_TABLE cmdKeysTable;    // keyinput.cpp: the digit buttons and the two key buttons

// The row of a command number in the areas' tables, or null.
const CMD_ROW* CommandRowFind(int command);
// The state of the panel button of a command (0 when the panel has no such button).
bool CommandButtonOn(int command);
// Runs a command's routine directly, past the gates: for a handler that has set panelBusy, whose own
// further commands the busy gate would drop.
void CommandRun(HWND window, int command, LPARAM lParam);
