/*
 * Loads and frees the bitmaps of the skin table, puts the logo and brand pictures named in the
 * settings into their bitmaps, adds the TV frame's border to a rectangle and builds the capture
 * menu. The menu's text entries depend on settings and its three pictures on the language. Those
 * pictures are handles out of the skin table, so the skin has to be loaded before
 * DesktopCaptureMenu runs and must not be freed while the menu shows them.
 */
#include "panel/panel.h"

#include "panel/skinbuttons.h"
#include "settings/appstate.h"
#include "skin/skintrace.h"
#include "suite/ini.h"
#include "suite/msgtext.h"
#include "suite/tvcommands.h"

#include <string.h>

namespace
{

const int kLogoWidth = 500, kLogoHeight = 316;
const DWORD kLogoMsecDefault = 1500;

// The capture menu: the "POPUP" menu's second sub-menu, the frame commands of its entries and the pictures
// of the three capture entries by language.
const int kCaptureMenuIndex = 1;
enum {
    CAP_CLIPBOARD = 111,
    CAP_BMP = 121,
    CAP_AVI = 122,
    CAP_PREVIEW = 131,
    CAP_OVERLAY = 132,
    CAP_HIDE_SCREEN = 4143,
};
struct CAPMENU_PICTURES {
    SKIN_ID clipboard, bmp, avi;
};
// Indexed by CAPMENU_LANG, so the rows must stay in the order of that enumeration.
const CAPMENU_PICTURES kCapturePictures[] = {
    {SKIN_CAPCLPCH, SKIN_CAPBMPCH, SKIN_CAPAVICH}, {SKIN_CAPCLPEN, SKIN_CAPBMPEN, SKIN_CAPAVIEN},
    {SKIN_CAPCLPGM, SKIN_CAPBMPGM, SKIN_CAPAVIGM}, {SKIN_CAPCLPJP, SKIN_CAPBMPJP, SKIN_CAPAVIJP},
    {SKIN_CAPCLPSP, SKIN_CAPBMPSP, SKIN_CAPAVISP}, {SKIN_CAPCLPTW, SKIN_CAPBMPTW, SKIN_CAPAVITW},
};
struct LANG_NAME {
    const char* lang;
    CAPMENU_LANG code;
};
const LANG_NAME kLanguageNames[] = {
    {"Chinese Simplified", CAPLANG_CH},
    {"Chinese Traditional", CAPLANG_TW},
    {"German", CAPLANG_GM},
    {"Spanish", CAPLANG_SP},
    {"Japanese", CAPLANG_JP},
};

void AppendText(HMENU menu, UINT command, const char* name)
{
    char text[MSG_TEXT_SIZE];
    MsgGetText("VFW.CaptureMenu", name, text, sizeof(text));
    AppendMenuA(menu, MF_STRING, command, text);
}

void AppendPicture(HMENU menu, UINT command, SKIN_ID id)
{
    // With MF_BITMAP the last argument is a bitmap handle, not a string. The menu does not copy
    // the bitmap, which stays owned by the skin table.
    AppendMenuA(menu, MF_BITMAP, command, (LPCSTR)skinBitmaps[id].bitmap);
    SkinTrace("capturemenu %u %s", command, skinBitmaps[id].name);
}

bool FmKeySet(const char* key)
{
    return IniReadInt("VFW", key, 0, FM_INI) != 0;
}

} // namespace

void DesktopLoadSkinBitmaps(HINSTANCE instance)
{
    for (SKINBMP& b : skinBitmaps)
        SkinBitmapLoad(instance, &b);
}

void DesktopLoadSkin()
{
    for (SKINBMP& b : skinBitmaps)
        SkinBitmapLoadFile(&b, b.name);
}

void DesktopFreeSkin()
{
    for (SKINBMP& b : skinBitmaps)
        SkinBitmapFree(&b);
}

void SkinLogoLoad()
{
    appState.logoMsec = (DWORD)IniReadInt("TV", "LogoMsec", (int)kLogoMsecDefault, FM_INI);
    if (appState.logoPicture)
        SkinBmpFileIni("TV", "Logo", kLogoWidth, kLogoHeight, appState.logoPicture, FM_INI);
}

void SkinBrandLoad()
{
    const SKINBMP& brand = skinBitmaps[SKIN_TVBRAND];
    // The picture goes into the bitmap that is already loaded, at that bitmap's size, so the skin
    // has to be loaded first.
    if (brand.bitmap)
        SkinBmpFileIni("AP", "Brand", brand.width, brand.height, brand.bitmap, FM_INI);
}

void SkinFrameBorderAdd(int* x, int* y, int* width, int* height)
{
    // Without a frame nothing changes, and null arguments are skipped. With the skin's sizes the
    // origin moves by 10 and 10, and 640 x 480 grows to 660 x 518: 10 + 10 at the sides, 10 + 28
    // at top and bottom.
    if (!videoState.tvFrame)
        return;
    if (x)
        *x += skinBitmaps[SKIN_TVSIDEL].width;
    if (y)
        *y += skinBitmaps[SKIN_TVTOPM].height;
    if (width)
        *width += skinBitmaps[SKIN_TVSIDEL].width + skinBitmaps[SKIN_TVSIDER].width;
    if (height)
        *height += skinBitmaps[SKIN_TVTOPM].height + skinBitmaps[SKIN_TVBTMM].height;
}

int FrameHotspotHit(int, int)
{
    return 0;
}

CAPMENU_LANG CaptureMenuLanguage(const char* lang, LANGID systemLanguage)
{
    // The configured name wins over the system's language, but only on an exact, case-sensitive
    // match. A null, empty or unlisted name falls through to the system's language.
    for (const LANG_NAME& n : kLanguageNames) {
        if (lang && strcmp(lang, n.lang) == 0)
            return n.code;
    }
    switch (PRIMARYLANGID(systemLanguage)) {
    case LANG_CHINESE:
        if (SUBLANGID(systemLanguage) == SUBLANG_CHINESE_SIMPLIFIED)
            return CAPLANG_CH;
        if (SUBLANGID(systemLanguage) == SUBLANG_CHINESE_TRADITIONAL)
            return CAPLANG_TW;
        // The other Chinese sublanguages, such as Hong Kong's, get the English pictures.
        return CAPLANG_EN;
    case LANG_GERMAN:
        return CAPLANG_GM;
    case LANG_SPANISH:
        return CAPLANG_SP;
    case LANG_JAPANESE:
        return CAPLANG_JP;
    default:
        return CAPLANG_EN;
    }
}

void DesktopCaptureMenu()
{
    HMENU menu = panelState.hMenuPopup ? GetSubMenu(panelState.hMenuPopup, kCaptureMenuIndex) : nullptr;
    if (!menu)
        return;
    // The clipboard entry is taken out here and comes back as a picture after the text entries.
    DeleteMenu(menu, CAP_CLIPBOARD, MF_BYCOMMAND);
    bool added = false;
    const struct {
        const char* key;
        UINT command;
        const char* name;
    } optional[] = {
        {"Ratio43", IDM_RATIO_MODE_1, "Ratio  4:3"},
        {"Ratio169", IDM_RATIO_MODE_2, "Ratio 16:9"},
        {"Hide TV Screen", CAP_HIDE_SCREEN, "Hide TV Screen"},
        {"Channel Selector", IDM_REMOTE_PAD, "Channel Selector"},
    };
    for (const auto& o : optional) {
        if (FmKeySet(o.key)) {
            AppendText(menu, o.command, o.name);
            added = true;
        }
    }
    // The line is added only below optional entries, so the menu has no stray separator above
    // Preview.
    if (added)
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendText(menu, CAP_PREVIEW, "Preview");
    char vga[64] = "";
    GetPrivateProfileStringA("AP", "VGA_PC", "", vga, sizeof(vga), FM_INI);
    if (StrFindNoCase(vga, "Trident")) {
        // This chip cannot overlay: the preview stays the only mode.
        videoState.previewMode = videoState.previewModeSaved = 1;
    } else if (!FmKeySet("PreviewOnly")) {
        AppendText(menu, CAP_OVERLAY, "Overlay");
    }
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);

    char lang[256] = "";
    GetPrivateProfileStringA("LangSet", "Lang", "", lang, sizeof(lang), FM_INI);
    const CAPMENU_LANG code = CaptureMenuLanguage(lang, GetSystemDefaultLangID());
    const CAPMENU_PICTURES& pics = kCapturePictures[code];
    // A language from the table keeps its built-in pictures. Here pics is the English row, whose
    // bitmaps receive the language's own pictures, so this has to happen before they are appended
    // below.
    if (code == CAPLANG_EN && lang[0]) {
        // Another language brings its own pictures, named in its section.
        const struct {
            const char* key;
            SKIN_ID id;
        } own[] = {{"CCLP", pics.clipboard}, {"CBMP", pics.bmp}, {"CAVI", pics.avi}};
        for (const auto& o : own) {
            const SKINBMP& b = skinBitmaps[o.id];
            if (b.bitmap)
                SkinBmpFileIni(lang, o.key, b.width, b.height, b.bitmap, FM_INI);
        }
    }
    AppendPicture(menu, CAP_CLIPBOARD, pics.clipboard);
    AppendPicture(menu, CAP_BMP, pics.bmp);
    AppendPicture(menu, CAP_AVI, pics.avi);
    DrawMenuBar(panelState.hWndMain);
}
