#include "dialogs/osdadjust.h"

#include "chantable/tvcfg.h"
#include "panel/panel.h"
#include "panel/panelmouse.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "settings/tvsource.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/reentry.h"
#include "tunerhw/tvparam.h"
#include "tuning/tvtuning.h"
#include "video/videoparts.h"

#include <stdio.h>

namespace
{

static_assert(OSD_ITEM_BRIGHTNESS == TVP_BRIGHTNESS && OSD_ITEM_CONTRAST == TVP_CONTRAST &&
                  OSD_ITEM_HUE == TVP_HUE && OSD_ITEM_SATURATION == TVP_SATURATION &&
                  OSD_ITEM_FREQUENCY == TVP_FINE_TUNE,
              "the adjustment's items are the library's commands");

// One row per item: its label on the panel, its key in the message file's [TV.Setup] for the value text, the
// current picture setting and its default (none for the fine tune), and the fixed default of the
// "Conexant 2388" capture drivers, whose decoder wants other centre values than the settings hold.
struct OSD_ITEM_ROW {
    int item;
    const char* label;
    const char* valueKey;
    int PICTURE_STATE::*current;
    int PICTURE_STATE::*def;
    int cx2388Default;
};

const OSD_ITEM_ROW kItems[] = {
    {OSD_ITEM_FREQUENCY, "Frequency", "FREQUENCY", nullptr, nullptr, 128},
    {OSD_ITEM_BRIGHTNESS, "Brightness", "BRIGHTNESS", &PICTURE_STATE::vfwBrightness, &PICTURE_STATE::vfwDefBrightness,
     128},
    {OSD_ITEM_CONTRAST, "Contrast", "CONTRAST", &PICTURE_STATE::vfwContrast, &PICTURE_STATE::vfwDefContrast, 64},
    {OSD_ITEM_HUE, "Hue", "HUE", &PICTURE_STATE::vfwHue, &PICTURE_STATE::vfwDefHue, 128},
    {OSD_ITEM_SATURATION, "Saturation", "SATURATION", &PICTURE_STATE::vfwSaturation,
     &PICTURE_STATE::vfwDefSaturation, 152},
};
const int kItemCount = (int)(sizeof(kItems) / sizeof(kItems[0]));

// The value text's label is read from the message file of the current folder only, up to 64 characters.
const char kValueLabelFile[] = ".\\MVNTVMSG.INI";
enum { VALUE_LABEL_SIZE = 65, CAP_DRIVER_NAME_CHARS = 128 };

int adjustBusy;
int lastLabelled;

const OSD_ITEM_ROW* ItemRow(int item)
{
    for (const OSD_ITEM_ROW& row : kItems) {
        if (row.item == item)
            return &row;
    }
    return nullptr;
}

int Clamp255(int value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

// The capture driver name as the settings give it: the frame replaces a "Conexant" name by its driver
// family's, so the card's own name is read where the installation keeps it.
void CaptureDriverName(char* name, int size)
{
    GetPrivateProfileStringA("VFW", "DefaultVideo", "", name, (DWORD)size, FM_INI);
}

} // namespace

int OsdAdjustNextItem(int item, bool tuner, bool fullScreenOnly)
{
    int next;
    if (fullScreenOnly) {
        next = item == OSD_ITEM_FREQUENCY ? OSD_ITEM_BRIGHTNESS : OSD_ITEM_FREQUENCY;
    } else {
        int at = kItemCount - 1;
        for (int i = 0; i < kItemCount; i++) {
            if (kItems[i].item == item)
                at = i;
        }
        next = kItems[(at + 1) % kItemCount].item;
    }
    return next == OSD_ITEM_FREQUENCY && !tuner ? OSD_ITEM_BRIGHTNESS : next;
}

int OsdAdjustPictureStep(int value, int step)
{
    if (step == OSD_STEP_UP)
        return Clamp255(value + 8);
    if (step == OSD_STEP_DOWN)
        return Clamp255(value == 255 ? value - 7 : value - 8);
    return value;
}

int OsdAdjustFrequencyStep(int value, int step)
{
    if (step == OSD_STEP_UP)
        return Clamp255(value + 1);
    if (step == OSD_STEP_DOWN)
        return Clamp255(value - 1);
    if (step == OSD_STEP_DEFAULT)
        return 128;
    return value;
}

void OsdAdjustPattern(int value, char pattern[OSD_LEVEL_PATTERN_SIZE + 1])
{
    int full = (Clamp255(value) + 1) / 16;
    for (int i = 0; i < OSD_LEVEL_PATTERN_SIZE; i++)
        pattern[i] = i < full ? 'I' : '.';
    pattern[OSD_LEVEL_PATTERN_SIZE] = 0;
}

int OsdAdjustPictureDefault(int item, const char* captureDriverName)
{
    const OSD_ITEM_ROW* row = ItemRow(item);
    if (!row || !row->def)
        return 128;
    if (captureDriverName && StrFindNoCase(captureDriverName, "Conexant 2388"))
        return row->cx2388Default;
    return Clamp255(pictureState.*row->def);
}

int OsdAdjustBusy()
{
    return adjustBusy;
}

void OsdAdjustReset()
{
    adjustBusy = 0;
    lastLabelled = 0;
}

int OsdAdjustStep(int step)
{
    ReentryGuard busy(adjustBusy);
    if (!busy)
        return 0;
    const bool tuner = TVsourceIsTuner(sourceState.tvSource);
    // An item the settings hold that is none of ours counts as the fine tune, the setting's default.
    int item = ItemRow(pictureState.tvColor) ? pictureState.tvColor : OSD_ITEM_FREQUENCY;
    if (step == OSD_STEP_NEXT_ITEM) {
        item = OsdAdjustNextItem(item, tuner, videoState.fullScreenOnly != 0);
    } else if (item == OSD_ITEM_FREQUENCY && !tuner) {
        item = OSD_ITEM_BRIGHTNESS;
    }
    pictureState.tvColor = item;
    const OSD_ITEM_ROW* row = ItemRow(item);
    if (step == OSD_STEP_NEXT_ITEM && item != lastLabelled) {
        DesktopLabelStatus(row->label);
        lastLabelled = item;
        DelayPump(300);
    }

    int value;
    int shown;
    if (item == OSD_ITEM_FREQUENCY) {
        const TVCHINFO* record = TVchannelRecord(tvChannel);
        value = OsdAdjustFrequencyStep(record ? record->fineTune : 128, step);
        shown = value - 128;
    } else {
        // A library that cannot answer leaves the value where it starts without the library.
        value = TvCtlGet((DWORD)item, 128);
        if (value < 0 || value > 255)
            value = 128;
        if (step == OSD_STEP_DEFAULT) {
            char driver[CAP_DRIVER_NAME_CHARS];
            CaptureDriverName(driver, sizeof(driver));
            value = OsdAdjustPictureDefault(item, driver);
        } else {
            value = OsdAdjustPictureStep(value, step);
        }
        shown = value;
    }

    char pattern[OSD_LEVEL_PATTERN_SIZE + 1];
    OsdAdjustPattern(value, pattern);
    char label[VALUE_LABEL_SIZE] = "";
    GetPrivateProfileStringA("TV.Setup", row->valueKey, "", label, sizeof(label), kValueLabelFile);
    char text[VALUE_LABEL_SIZE + 16];
    snprintf(text, sizeof(text), "%s %-3ld", label, (long)shown);
    TextBoxShow(&statusBox, 0, 3, text);
    OsdBarShow(text, pattern);

    int result = 0;
    if (item != OSD_ITEM_FREQUENCY) {
        pictureState.*row->current = value;
        result = TvCtlSet((DWORD)item, value);
    } else if (step == OSD_STEP_UP) {
        TVfineTuneSet(1, value);
    } else if (step == OSD_STEP_DOWN) {
        TVfineTuneSet(0, value);
    } else if (step == OSD_STEP_DEFAULT) {
        TVfineTuneSet(0, 128);
    }
    return result;
}
