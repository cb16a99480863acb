/*
 * Turns the panel's key presses, the remote's key codes and the panel's digit buttons into
 * commands, on-screen adjustment steps or steps of a channel number entry. Keyboard keys come in
 * through DesktopOnKeyDown and remote codes through RemoteKeyDispatch, which posts digits, Enter
 * and fine tune back to the panel as WM_KEYDOWN, so they follow the keyboard's path. The number
 * typed builds up in channelEntry: TVchannelEntryStep works out its value, and TVchannelEnterKey
 * tunes or shows it. Both entrances stamp remoteKeys.lastKeyTick, from which TVchannelEntryTick
 * measures the entry's timeout.
 */
#include "commands/keyinput.h"

#include "chantable/tvcfg.h"
#include "commands/apptimer.h"
#include "commands/cmdtable.h"
#include "dialogs/osdadjust.h"
#include "panel/panel.h"
#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "settings/tvctl.h"
#include "settings/tvsource.h"
#include "suite/delay.h"
#include "suite/ini.h"
#include "suite/reentry.h"
#include "suite/tvcommands.h"
#include "tunerhw/tvparam.h"
#include "tuning/tvtuning.h"
#include "video/capture.h"
#include "video/frame.h"
#include "video/videoparts.h"

#include <stdio.h>
#include <stdlib.h>

CHANNEL_ENTRY channelEntry;
HWND hWndAviPlay;

namespace
{

enum {
    VK_KEY_A = 'A',
    REMOTE_KEY_HOME = 12, // the Home key passed on as a remote key (no action)
    REMOTE_KEY_END = 24,  // the End key likewise
    COMMAND_4088 = 4088,  // remote key 47's command, which no handler takes
    COMMAND_4150 = 4150,  // remote key 28's command in preview mode, likewise
    OSD_NODEFAULT_DEFAULT = 0x1, // "OSD NoDefault" bit 0: the D key's default value is blocked
    OSD_NODEFAULT_STEP = 0x2,    // bit 1: Page Up and Page Down are blocked
};

// The key handled before the current one: DesktopOnKeyDown writes it after KeyAction returns, so
// that an action can tell which adjustment's bar may still be on screen.
int previousKey;
// Flags held by ReentryGuard while a routine runs. Left and Right have one each, so one direction
// does not block the other.
int leftBusy, rightBusy, breakBusy;
REMOTE_CODE_SOURCE codeSource;

HWND Panel()
{
    return panelState.hWndMain;
}

// Returns after the command's handler has run, so the code after it sees the new state; a command
// given to Post runs later, from the message queue.
void Send(HWND window, int command)
{
    SendMessageA(window, WM_COMMAND, (WPARAM)command, 0);
}

void Post(HWND window, int command)
{
    PostMessageA(window, WM_COMMAND, (WPARAM)command, 0);
}

bool TunerSource()
{
    return TVsourceIsTuner(sourceState.tvSource);
}

// The record or play button of the panel is on.
bool RecordOrPlay()
{
    return CommandButtonOn(IDM_RECORD) || CommandButtonOn(IDM_PLAY);
}

// The tuner command of MVNTV.INI [VFW] TVtype: the band a tuner key switches to from another source.
int TunerBandCommand()
{
    // A missing TVtype counts as cable; a value other than the cable one gives air.
    return IniReadInt("VFW", "TVtype", TV_SOURCE_TUNER_CABLE, TV_INI) == TV_SOURCE_TUNER_CABLE ? IDM_SRC_CABLE
                                                                                               : IDM_SRC_AIR;
}

bool FrameExists()
{
    return videoState.hWndFrame && IsWindow(videoState.hWndFrame);
}

void FrameToTop()
{
    if (FrameExists())
        BringWindowToTop(videoState.hWndFrame);
}

// A bit of MVNTVFM.INI [VFW] "OSD NoDefault" blocks its keys while no adjustment is in progress.
bool AdjustBlocked(int bit)
{
    return (IniReadInt("VFW", "OSD NoDefault", 0, FM_INI) & bit) && !OsdAdjustBusy();
}

// The keys of the on-screen adjustment: Page Up, Page Down, C and D.
bool AdjustKey(int key)
{
    return key == VK_PRIOR || key == VK_NEXT || key == 'C' || key == 'D';
}

// The 0 returned without library or card has bit 0x40 clear, so RemoteCodeValid refuses it and
// callers need no separate test. A test's own reader sits behind the same two conditions.
int ReadCode()
{
    if (!appState.tvLibAttached || !mpgenCardReady)
        return 0;
    return codeSource ? codeSource() : TvCtlGet(TVP_REMOTE_KEY, 0);
}

void StatusShow(const char* text)
{
    TextBoxShow(&statusBox, 0, 3, text);
}

// Once an entry is done and nothing is typed, a frame in full-screen size comes back to the front.
void FrameToFrontAfterEntry()
{
    if (channelEntry.count == 0 && videoState.fullScreen && FrameExists())
        SetForegroundWindow(videoState.hWndFrame);
}

// Tunes a number already checked against the band. tvChannel counts from 0, so a typed 7 is stored
// as 6. TVchannelRemember must run while tvChannel still holds the old channel. panelBusy keeps
// DesktopOnKeyDown from taking further keys during the change and goes back to its earlier value,
// not to 0, because a caller may have set it already.
void TuneEntered(int value)
{
    StatusShow(channelEntry.digits);
    TVchannelRemember();
    const int busy = panelState.panelBusy;
    panelState.panelBusy = 1;
    HCURSOR cursor = SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));
    tvChannel = value - 1;
    TVchannelChange(IDM_CHANNEL_UP, 0);
    SetCursor(cursor);
    panelState.panelBusy = busy;
}

// The partial entry on the panel and the picture.
void EntryShow(int value)
{
    char text[16];
    HWND panel = Panel();
    if (channelEntry.prefix) {
        // A prefix alone shows as "+ 10" or "+ 100"; once a digit follows, the value itself is
        // shown, such as "110" after 100 and a 1 on cable.
        snprintf(text, sizeof(text), channelEntry.count ? "%d" : "+ %d", value);
        if (panel)
            SetWindowTextA(panel, text);
        StatusShow(text);
    } else if (channelEntry.count) {
        if (panel) {
            SetWindowTextA(panel, channelEntry.digits);
            SetForegroundWindow(panel);
        }
    }
    if (!TVchannelEntryPending())
        return;
    OsdChannelEntryTyping(channelEntry.count > 0);
    OsdChannelNumberShow(value - 1, 0);
    // Keyboard input goes to the foreground window, so the panel takes the front again after the
    // display is drawn, to get the next digit.
    if (channelEntry.count && panel)
        SetForegroundWindow(panel);
}

void DigitKey(HWND window, int digit)
{
    if (RecordOrPlay())
        return;
    // A digit typed on another source first switches to the tuner. The switch is sent, not posted,
    // because TVchannelEnterKey tests the source again and ignores the digit if it is still not a
    // tuner. The reset keeps older digits out of the new number.
    if (!TunerSource()) {
        Send(window, TunerBandCommand());
        TVchannelEntryReset();
    }
    TVchannelEnterKey('0' + digit);
}

// Left and Right: the fine tune steps, each kept from re-entering itself while its command pumps messages.
void FineKey(HWND window, int key)
{
    ReentryGuard busy(key == VK_LEFT ? leftBusy : rightBusy);
    if (!busy)
        return;
    // After Page Up, Page Down, C or D the bar of that adjustment may still be showing, so it is
    // hidden before the fine tune step. Repeated Left and Right presses leave the bar alone.
    if (previousKey != VK_LEFT && previousKey != VK_RIGHT && AdjustKey(previousKey))
        OsdBarHide();
    Send(window, key == VK_LEFT ? IDM_FINE_MINUS : IDM_FINE_PLUS);
}

// G: the current channel goes onto the list when it is not on it, else off it.
void ListKey(HWND window)
{
    if (!TunerSource())
        return;
    // A channel without a record counts as not listed, so the key adds it.
    const TVCHINFO* record = TVchannelRecord(tvChannel);
    Send(window, record && record->listed ? IDM_CHANNEL_DEL : IDM_CHANNEL_ADD);
}

void OverlayKey(HWND window)
{
    if (videoState.fullScreen && videoState.vfwForceFullScreen)
        return;
    if (IniReadInt("VFW", "PreviewOnly", 0, FM_INI) == 0)
        SendMessageToCapture(FRAME_CMD_OVERLAY);
    else
        Send(window, IDM_PREVIEW);
}

// The letters' commands: posted (1) or sent (0).
struct LETTER_ROW {
    int key;
    int command;
    int posted;
};
// KeyAction searches this table before its switch, so a key entered here never reaches a case
// there. Keys that need a condition or more than one step belong in the switch.
const LETTER_ROW kLetters[] = {
    {'A', IDM_SRC_AIR, 1},      {'B', IDM_SRC_CABLE, 1},      {'C', IDM_OSD_FUNCTION, 1},
    {'E', IDM_CHANNEL_DEL, 1},  {'F', IDM_FREEZE, 0},         {'H', IDM_SRC_SVHS, 1},
    {'J', IDM_SRC_TV, 1},       {'K', IDM_RATIO_MODE_1, 0},   {'M', IDM_MUTE, 0},
    {'P', IDM_PREVIEW, 1},      {'Q', IDM_MTS, 1},            {'S', IDM_SRC_NEXT, 1},
    {'T', IDM_TOPMOST, 0},      {'U', IDM_SRC_COMPOSITE, 1},  {'V', IDM_VIDEO_SETUP, 1},
    {'W', IDM_TV_SETUP, 1},     {'Z', IDM_FULLSCREEN, 0},     {VK_ADD, IDM_VOLUME_UP, 0},
    {VK_OEM_PLUS, IDM_VOLUME_UP, 0}, {VK_SUBTRACT, IDM_VOLUME_DOWN, 0}, {VK_OEM_MINUS, IDM_VOLUME_DOWN, 0},
    {VK_F1, IDM_HELP, 0},       {VK_F2, IDM_SAVE_CLIPBOARD, 0}, {VK_F3, IDM_SAVE_BMP, 0},
    {VK_F4, IDM_RECORD, 0},     {VK_F5, IDM_PLAY, 0},         {VK_F6, IDM_VIDEO_SOURCE, 0},
    {VK_F8, IDM_SET_CAPTURE, 0}, {VK_F9, IDM_CHANNEL_SCAN, 0}, {VK_F10, IDM_SLIDE_SHOW, 0},
    {VK_F11, IDM_CHANNEL_PREVIEW, 0}, {VK_F12, IDM_SLIDE_SHOW, 1},
};

bool CommandKey(HWND window, int key)
{
    for (const LETTER_ROW& row : kLetters) {
        if (row.key == key) {
            if (row.posted)
                Post(window, row.command);
            else
                Send(window, row.command);
            return true;
        }
    }
    return false;
}

void KeyAction(HWND window, int key)
{
    if (key >= '0' && key <= '9') {
        DigitKey(window, key - '0');
        return;
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        // Unlike the digits of the main row, the numeric pad does not switch to the tuner: on
        // another source its digits are ignored.
        if (!RecordOrPlay() && TunerSource())
            TVchannelEnterKey('0' + key - VK_NUMPAD0);
        return;
    }
    if (CommandKey(window, key))
        return;
    switch (key) {
    case VK_BACK:
        TVchannelEntryReset();
        Post(window, IDM_CHANNEL_RETURN);
        break;
    case VK_RETURN:
        if (!RecordOrPlay())
            TVchannelEnterKey(VK_RETURN);
        break;
    case VK_ESCAPE:
        if (RecordOrPlay())
            break;
        // Reached with the Record and Play buttons both off. If panelState.recording is set all
        // the same, Esc ends that recording; otherwise it cancels the number entry.
        if (!panelState.recording)
            TVchannelEnterKey(VK_ESCAPE);
        else
            Post(window, IDM_RECORD_END);
        break;
    case VK_SPACE:
        // Space finishes a number only once a digit is typed. Unlike Enter, it neither starts a
        // prefix nor tunes a bare one.
        if (!RecordOrPlay() && channelEntry.count > 0)
            TVchannelEnterKey(VK_RETURN);
        break;
    case VK_PRIOR:
    case VK_NEXT:
        if (AdjustBlocked(OSD_NODEFAULT_STEP))
            break;
        if (previousKey == VK_LEFT || previousKey == VK_RIGHT || previousKey == 'C' || previousKey == 'D')
            OsdBarHide();
        OsdAdjustStep(key == VK_PRIOR ? OSD_STEP_UP : OSD_STEP_DOWN);
        break;
    case VK_END:
        RemoteKeyDispatch(window, REMOTE_KEY_MESSAGE, REMOTE_KEY_END, 0);
        break;
    case VK_HOME:
        RemoteKeyDispatch(window, REMOTE_KEY_MESSAGE, REMOTE_KEY_HOME, 0);
        break;
    case VK_LEFT:
    case VK_RIGHT:
        FineKey(window, key);
        break;
    case VK_UP:
    case VK_DOWN:
        // The half-typed number is dropped first, so the timeout cannot tune it after the channel
        // step.
        TVchannelEntryReset();
        Post(window, key == VK_UP ? IDM_CHANNEL_UP : IDM_CHANNEL_DOWN);
        break;
    case VK_INSERT:
        TVchannelEntryReset();
        Send(window, IDM_CHANNEL_ADD);
        break;
    case VK_DELETE:
        Send(window, IDM_CHANNEL_DEL);
        break;
    case 'D':
        if (!AdjustBlocked(OSD_NODEFAULT_DEFAULT))
            OsdAdjustStep(OSD_STEP_DEFAULT);
        break;
    case 'G':
        ListKey(window);
        break;
    case 'L':
        if (IniReadInt("TV", "LogicalKey", 0, TV_INI) != 0)
            Post(window, IDM_NUMBERING_SWITCH);
        break;
    case 'N':
        // Set before the send, because the play command's handler runs inside it.
        panelState.playDirect = 1;
        Send(window, IDM_PLAY);
        break;
    case 'O':
        OverlayKey(window);
        break;
    case 'R':
        TVchannelEntryReset();
        Send(window, IDM_CHANNEL_RETURN);
        break;
    case 'X':
        if (!videoState.fullScreen)
            Post(window, IDM_POWER_OFF);
        break;
    case 'Y':
        // Switches the receiver's polling only. RemoteKeyDispatch does not test remoteOn, so codes
        // sent by other programs still act.
        panelState.remoteOn = panelState.remoteOn ? 0 : 1;
        break;
    default:
        break;
    }
}

// The remote keys that post one command, whatever the source.
struct REMOTE_ROW {
    int key;
    int command;
};
const REMOTE_ROW kRemotePosted[] = {
    {10, IDM_CHANNEL_RETURN}, {11, IDM_MINIMIZE},   {13, IDM_SRC_COMPOSITE},  {14, IDM_SRC_SVHS},
    {15, IDM_FULLSCREEN},     {16, IDM_MTS},        {17, IDM_SRC_NEXT},       {18, IDM_POWER_OFF},
    {19, IDM_VIDEO_MODE},     {21, IDM_MUTE},       {29, IDM_TOPMOST},        {32, IDM_SRC_TV},
    {47, COMMAND_4088},       {51, IDM_RECORD},     {52, IDM_RECORD_END},     {54, IDM_FREEZE},
    {55, IDM_PICTURE_OSD},    {56, IDM_SAVE_BMP},   {57, IDM_OSD_DEFAULT},    {60, IDM_PICTURE_DEFAULT},
    {61, IDM_CHANNEL_ADD},    {62, IDM_CHANNEL_DEL},
};

// 1 when the key is mapped.
int RemoteAction(HWND window, int key)
{
    if (key >= 0 && key <= 9) {
        // Goes through the keyboard's path, so DigitKey's rules apply to the remote too: no digits
        // while recording or playing, and a switch to the tuner from another source.
        PostMessageA(window, WM_KEYDOWN, (WPARAM)('0' + key), 0);
        return 1;
    }
    for (const REMOTE_ROW& row : kRemotePosted) {
        if (row.key == key) {
            Post(window, row.command);
            return 1;
        }
    }
    switch (key) {
    case REMOTE_KEY_ENTER:
        PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0);
        return 1;
    case 26:
    case 30:
        // Sent, so the channel change has run before the frame is raised; the volume keys below
        // are posted and take effect after it.
        Send(window, key == 26 ? IDM_CHANNEL_UP : IDM_CHANNEL_DOWN);
        FrameToTop();
        return 1;
    case 27:
    case 31:
        Post(window, key == 27 ? IDM_VOLUME_UP : IDM_VOLUME_DOWN);
        FrameToTop();
        return 1;
    case 28:
        // In forced full screen the key does nothing, yet 1 is returned: the result says that the
        // key is mapped, not that it acted. Key 50 does the same on a source that is not a tuner.
        if (!(videoState.fullScreen && videoState.vfwForceFullScreen))
            Post(window, videoState.previewMode ? (int)COMMAND_4150 : (int)IDM_PREVIEW);
        return 1;
    case 48:
        Post(window, TunerSource() ? IDM_SRC_TV : TunerBandCommand());
        return 1;
    case 49:
        Post(window, TunerSource() ? IDM_CHANNEL_PREVIEW : IDM_SLIDE_SHOW);
        return 1;
    case 50:
        if (TunerSource())
            Post(window, IDM_CHANNEL_SCAN);
        return 1;
    case 53:
        panelState.playDirect = 1;
        Send(window, IDM_PLAY);
        return 1;
    case 58:
    case 59:
        PostMessageA(window, WM_KEYDOWN, key == 58 ? VK_LEFT : VK_RIGHT, 0);
        return 1;
    default:
        return 0;
    }
}

// The digit buttons and the two key buttons of the panel.
void CmdDigit(HWND, LPARAM, int command)
{
    // The buttons 1 to 9 have consecutive command numbers, so IDM_DIGIT_1 + 4 gives '5'. Zero has
    // a number of its own and is tested first.
    const int key = command == (int)IDM_DIGIT_0 ? '0' : '1' + (command - (int)IDM_DIGIT_1);
    DesktopButtonKey(SkinButtonFind(command), key);
}

// A table row's handler is not told which command it runs for, so each instance carries its
// command number as the template argument.
template <int Command> void CmdDigitOf(HWND window, LPARAM lParam)
{
    CmdDigit(window, lParam, Command);
}

bool TunerSwitchOn()
{
    return sourceState.vfwCable || sourceState.vfwAir;
}

void CmdKeyBack(HWND window, LPARAM)
{
    if (!TunerSwitchOn())
        return;
    SKINBUTTON* button = SkinButtonFind(IDM_KEY_BACK);
    // The command is sent between the two calls, so the button stays pressed while it runs.
    SkinButtonSet(button, 1);
    Send(window, IDM_CHANNEL_RETURN);
    SkinButtonSet(button, 0);
}

void CmdKeyEnter(HWND, LPARAM)
{
    if (TunerSwitchOn())
        DesktopButtonKey(SkinButtonFind(IDM_KEY_ENTER), VK_RETURN);
}

// Gates of 0 mean that the dispatcher drops these buttons before the panel is ready and while the
// Play or Record button is on.
const CMD_ROW kRows[] = {
    {IDM_DIGIT_1, CmdDigitOf<IDM_DIGIT_1>, 0},         {IDM_DIGIT_1 + 1, CmdDigitOf<IDM_DIGIT_1 + 1>, 0},
    {IDM_DIGIT_1 + 2, CmdDigitOf<IDM_DIGIT_1 + 2>, 0}, {IDM_DIGIT_1 + 3, CmdDigitOf<IDM_DIGIT_1 + 3>, 0},
    {IDM_DIGIT_1 + 4, CmdDigitOf<IDM_DIGIT_1 + 4>, 0}, {IDM_DIGIT_1 + 5, CmdDigitOf<IDM_DIGIT_1 + 5>, 0},
    {IDM_DIGIT_1 + 6, CmdDigitOf<IDM_DIGIT_1 + 6>, 0}, {IDM_DIGIT_1 + 7, CmdDigitOf<IDM_DIGIT_1 + 7>, 0},
    {IDM_DIGIT_1 + 8, CmdDigitOf<IDM_DIGIT_1 + 8>, 0}, {IDM_DIGIT_0, CmdDigitOf<IDM_DIGIT_0>, 0},
    {IDM_KEY_BACK, CmdKeyBack, 0},                     {IDM_KEY_ENTER, CmdKeyEnter, 0},
};

} // namespace

const CMD_TABLE cmdKeysTable = CmdTableOf(kRows);

// Leaves codeSource and hWndAviPlay as they are, so a reader set by a test outlives the reset.
void KeyInputReset()
{
    channelEntry = CHANNEL_ENTRY{};
    previousKey = 0;
    leftBusy = rightBusy = breakBusy = 0;
}

void RemoteCodeSourceSet(REMOTE_CODE_SOURCE source)
{
    codeSource = source;
}

void DesktopOnKeyDown(HWND window, int key, int, int, int)
{
    if (!panelState.panelReady || panelState.panelBusy)
        return;
    // Tested before the key map, so the abort key does not also run its ordinary command during a
    // recording. A vKeyAbort of 0 means there is no such key.
    if (panelState.recording && capParams.vKeyAbort && key == (int)capParams.vKeyAbort) {
        Post(window, IDM_RECORD_END);
        return;
    }
    // Stamped for every key that gets this far, not just digits, so other keys also extend an open
    // entry. It comes before the action so that the 2000 ms of an entry begun by this key count
    // from now.
    remoteKeys.lastKeyTick = AppTickNow();
    KeyAction(window, key);
    previousKey = key;
}

void TVchannelEntryReset()
{
    // Read before the clearing wipes the count. The display is told only when digits were typed; a
    // bare prefix never reported typing to it.
    const int typing = channelEntry.count > 0;
    channelEntry = CHANNEL_ENTRY{};
    if (typing)
        OsdChannelEntryTyping(0);
}

int TVchannelEntryPending()
{
    return channelEntry.prefix != 0 || channelEntry.count > 0;
}

int TVchannelEntryStep(CHANNEL_ENTRY* entry, bool air, int digit, bool* complete)
{
    *complete = false;
    if (digit >= 0) {
        // At most two digits are kept, which leaves room in digits[4] for the closing zero.
        if (entry->count < 2) {
            entry->digits[entry->count++] = (char)('0' + digit);
            entry->digits[entry->count] = 0;
        }
        const int number = atoi(entry->digits);
        // Without a prefix, *complete stays false even at two digits: 4 then 2 returns 4, then 42,
        // and TVchannelEnterKey ends the entry by its count.
        if (!entry->prefix)
            return number;
        // On air the prefix is 10 and one digit ends the entry: 5 gives 15.
        if (air) {
            *complete = entry->count == 1;
            return number + 10;
        }
        if (entry->count == 1) {
            // Cable ends at 125, so after the prefix 100 a digit from 3 up cannot be a tens digit:
            // 5 gives 105 at once. With 0 to 2 a second digit is awaited: 1 shows 110, and a
            // following 2 gives 112.
            if (digit >= 3) {
                *complete = true;
                return 100 + digit;
            }
            return 100 + 10 * digit; // shown, not tuned: a second digit follows
        }
        return 100 + number;
    }
    // Enter.
    if (entry->count > 0) {
        *complete = true;
        return atoi(entry->digits) + entry->prefix;
    }
    // Enter on a bare prefix tunes the prefix itself, 10 or 100. On an empty entry, Enter starts
    // the prefix instead.
    if (entry->prefix) {
        *complete = true;
        return entry->prefix;
    }
    entry->prefix = air ? 10 : 100;
    return entry->prefix;
}

int TVchannelEnterKey(int key)
{
    if (!TunerSource())
        return 0;
    if (key == VK_ESCAPE) {
        TVchannelEntryReset();
        // The display first: where it cannot draw on the picture it titles the panel with the channel's name,
        // and Esc's own title is the one to stay.
        OsdChannelNumberShow(tvChannel, 0);
        char text[16];
        snprintf(text, sizeof(text), "CH.%02d", tvChannel + 1);
        if (Panel())
            SetWindowTextA(Panel(), text);
        StatusShow(text);
        FrameToFrontAfterEntry();
        return 0;
    }
    int digit;
    if (key >= '0' && key <= '9')
        digit = key - '0';
    else if (key == VK_RETURN)
        digit = -1;
    else
        return 1;
    const bool air = sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA;
    bool complete = false;
    const int value = TVchannelEntryStep(&channelEntry, air, digit, &complete);
    if (complete || channelEntry.count >= 2) {
        const int highest = air ? TV_AIR_CHANNELS : TV_CABLE_CHANNELS;
        // A number outside the band, such as 0 or an air 85, is not tuned; the entry is cleared
        // and the channel stays.
        if (value >= 1 && value <= highest)
            TuneEntered(value);
        // Must follow TuneEntered, which still shows the digits.
        TVchannelEntryReset();
        FrameToFrontAfterEntry();
        return 1;
    }
    EntryShow(value);
    return 1;
}

int TVchannelEntryTick(HWND window, DWORD now)
{
    if (!TVchannelEntryPending())
        return 0;
    if (channelEntry.count > 0) {
        char text[16];
        snprintf(text, sizeof(text), "%d", atoi(channelEntry.digits) + channelEntry.prefix);
        StatusShow(text);
    }
    const DWORD last = remoteKeys.lastKeyTick;
    // With the last key at 10000, the entry stays open at 12000 and closes at 12001. A tick count
    // below the last key's means the counter has wrapped, and the entry closes at once.
    if (now - last > APP_ENTRY_TIMEOUT_MS || now < last) {
        // This only posts an Enter, so the number is tuned, not discarded, when the panel handles
        // that key. The dispatch also stamps lastKeyTick anew, which keeps the next ticks from
        // posting a second Enter meanwhile.
        RemoteKeyDispatch(window, REMOTE_KEY_MESSAGE, REMOTE_KEY_ENTER, 0);
        return 1;
    }
    return 0;
}

void DesktopButtonKey(SKINBUTTON* button, int key)
{
    SkinButtonToggle(button);
    DelayBusy(100);
    if (Panel())
        PostMessageA(Panel(), WM_KEYDOWN, (WPARAM)key, 0);
    SkinButtonToggle(button);
}

void KeybdPress(int key)
{
    const BYTE scan = (BYTE)MapVirtualKeyA((UINT)key, 0);
    keybd_event((BYTE)key, scan, 0, 0);
    keybd_event((BYTE)key, scan, KEYEVENTF_KEYUP, 0);
}

LRESULT RemoteKeyDispatch(HWND window, UINT, WPARAM key, LPARAM)
{
    if (!panelState.panelReady)
        return 0;
    remoteKeys.lastKeyTick = AppTickNow();
    // Set before the action because sent commands run inside it. It stays 1 after a mapped key,
    // since posted commands run later, and is cleared for an unmapped one.
    panelState.remoteOrigin = 1;
    // The range is tested on the unsigned WPARAM, before the cast to int could turn a large value
    // negative.
    if (key >= REMOTE_KEY_COUNT || !RemoteAction(window, (int)key)) {
        panelState.remoteOrigin = 0;
        return 0;
    }
    return 1;
}

void RemotePoll()
{
    if (!panelState.remoteOn)
        return;
    const int code = ReadCode();
    if (!RemoteCodeValid(code))
        return;
    // The low six bits are the key: code 0x57 has bit 0x40 set and gives 0x17, which is 23, Enter.
    const int key = code & 0x3F;
    // The same key is dropped here however much time has passed; neither the 500 ms limit nor the
    // exemption for digits, channel and volume keys applies.
    if (key == remoteKeys.lastKey)
        return;
    // Recorded before the dispatch, so a poll made while a sent command runs finds the key already
    // taken.
    remoteKeys.lastKey = key;
    remoteKeys.lastTick = AppTickNow();
    RemoteKeyDispatch(Panel(), REMOTE_KEY_MESSAGE, (WPARAM)key, 0);
}

int RemoteReadCode()
{
    return panelState.remoteOn ? ReadCode() : 0;
}

int RemoteBreakPlayback()
{
    ReentryGuard busy(breakBusy);
    if (!busy || !panelState.remoteOn)
        return 0;
    if (!RemoteCodeValid(RemoteReadCode()))
        return 0;
    // Whichever key was pressed, it only stops the playback and is not dispatched as a command. An
    // open playback window is destroyed; without one the abort key is pressed, if one is set.
    if (hWndAviPlay && IsWindow(hWndAviPlay))
        DestroyWindow(hWndAviPlay);
    else if (capParams.vKeyAbort)
        KeybdPress((int)capParams.vKeyAbort);
    return 1;
}
