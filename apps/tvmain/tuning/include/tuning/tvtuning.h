// The TV program's tuning front end: the video source and its band, each band's last and previous channel,
// the channel step through the listed channels, the tuning of one channel with the sound muted around the
// tuner change, the fine tune and the sound mode. Every call to the TV hardware library goes through
// TvCtlSet (settings/tvctl.h), which makes it only while the library is attached or bound; without it the
// rest of each operation still runs.
#pragma once

#include <windows.h>

// Selects a video source: any source but composite, S-Video and cable becomes the air tuner.
void TVsourceSelect(int source);
// First and last step of a source command: a source of another line standard stops the preview first, and
// afterwards re-sends the source and sets the settle deadline during which the dispatcher drops commands.
void TVsourceChangeBegin(int source);
void TVsourceChangeEnd();
// 1 while a source selection or a channel change runs (the panel timer waits for its end).
int TVsourceSelectRunning();
int TVchannelChangeRunning();
// The current channel becomes the band's previous channel (the target of Channel Return).
void TVchannelRemember();
// Steps (+1, -1: the next listed channel, with wrap-around) or moves (any other step; 0 retunes) the current
// channel and tunes it; button is the panel button shown pressed meanwhile.
void TVchannelChange(int button, int step);
// Tunes channel (an index in the current numbering). 0 done, TV_ERR_RANGE for a channel outside the band,
// else the library's result; 0 as well when busy or without a channel table.
int TVchannelSet(int channel);
// Changes and sends the current channel's fine tune: value 128 centres, 1 or -1 steps the stored value up
// (direction 1) or down, any other value 0..255 is taken as it is.
void TVfineTuneSet(int direction, int value);
// 1 for the formats whose sound has no second-language variant (NTSC-M, PAL-M, PAL-N, PAL-Nc).
int TVformatIsMN(int format);
// The MTS Switch command: the next sound mode, then applied.
void TVmtsSwitch();
// Applies the current sound mode (soundState.tvMtsMode).
void TVmtsSet();

// The target of a channel step over a band of count channels: +1 and -1 go to the next listed channel in
// that direction (wrapping round; with none listed, one step clamped to the band); any other step is added.
// listed(index) tells whether the channel at a position of the current numbering is listed. Not clamped for
// other steps.
int TVchannelStepTarget(int channel, int step, int count, bool (*listed)(int position));
// The sound mode after mode under the switching scheme of MVNTVFM.INI [MTS] Mode and the TV format.
int TVmtsNext(int mode, int scheme, int format);
// The status-field text of a sound mode; null for a value that is no sound mode.
const char* TVmtsText(int mode);
// The fine tune a step or value gives (TVfineTuneSet's value rules): stored is the channel's stored value,
// last the value last sent. Returns -1 when nothing is to be sent (a centre while the last was centred).
int TVfineTuneValue(int direction, int value, int stored, int last);

// The record a channel of the current numbering stands for: in logical numbering the one the band's map
// names (the band's spare record for an empty position), else the record at the index; null outside the
// band or without a table.
struct TVCHINFO;
TVCHINFO* TVchannelRecord(int channel);

// The fine tune last sent to the library (128 at start).
extern int tvFineTuneLast;
