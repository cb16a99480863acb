// The on-screen picture adjustment: one routine behind the panel's OSD Function, OSD Default, Ftune Backward
// and Ftune Forward buttons, the Page Up, Page Down and D keys and the remote control. It picks an item (fine
// tune, brightness, contrast, hue, saturation; the item is pictureState.tvColor, kept in MVNTV.INI [TV]
// Color), steps its value, shows the value in the status field and as the on-screen level bar, and applies
// it.
#pragma once

// The steps of OsdAdjustStep.
enum {
    OSD_STEP_NEXT_ITEM = 0,
    OSD_STEP_UP = 1,
    OSD_STEP_DOWN = -1,
    OSD_STEP_DEFAULT = 128,
};

// The adjustment's items carry the TV hardware library's command numbers of the same values.
enum {
    OSD_ITEM_BRIGHTNESS = 3, // TVP_BRIGHTNESS
    OSD_ITEM_CONTRAST = 4,   // TVP_CONTRAST
    OSD_ITEM_HUE = 5,        // TVP_HUE
    OSD_ITEM_SATURATION = 6, // TVP_SATURATION
    OSD_ITEM_FREQUENCY = 17, // TVP_FINE_TUNE: the current channel's fine tune
};

enum { OSD_LEVEL_PATTERN_SIZE = 16 };

// step 0 moves on to the next item, +1 and -1 step the item's value, 128 sets its default. A call made while
// one runs (from a message dispatched during its wait) returns at once. The result is that of the last call
// to the library or the tuning, and callers need not use it.
int OsdAdjustStep(int step);
// 1 while OsdAdjustStep runs.
int OsdAdjustBusy();

// The item after item for OSD Function: the cycle Frequency, Brightness, Contrast, Hue, Saturation, or
// Frequency and Brightness alternately in full-screen-only mode; Brightness stands for Frequency away from
// the tuner. Any other number counts as the last item of the cycle.
int OsdAdjustNextItem(int item, bool tuner, bool fullScreenOnly);
// A picture value after one step: +1 adds 8 (at most 255); -1 takes 8 away, 7 from 255 (at least 0), so that
// values on the multiples of 8 stay on them and on 255. Other steps keep the value.
int OsdAdjustPictureStep(int value, int step);
// A fine-tune value after one step: +1 and -1 move it by one within 0..255, 128 centres it.
int OsdAdjustFrequencyStep(int value, int step);
// The level bar for a value 0..255: (value + 1) / 16 characters "I", then "." up to 16 characters.
void OsdAdjustPattern(int value, char pattern[OSD_LEVEL_PATTERN_SIZE + 1]);
// The default of a picture item: the card's fixed values when the capture driver is a "Conexant 2388" one
// (any letter case), else the item's default of the picture settings, limited to 0..255.
int OsdAdjustPictureDefault(int item, const char* captureDriverName);

// Puts the adjustment's run state (busy, the last labelled item) back to its start.
void OsdAdjustReset();
