// The TV program's settings: MVNTV.INI (the user's state) and MVNTVFM.INI (installation and card choices)
// read by the load into the program's state, the rules that tie keys together applied, then saved back. The
// input serves as both files.
#include "fuzz.h"

#include "chantable/tvcfg.h"
#include "settings/settings.h"
#include "settings/tvsource.h"

#include <string.h>

namespace
{

// Some values lie outside the ranges Run checks: Volume=300 is above 255 and Treble=-1 is below 0,
// while SlideMode=4063 is inside 4061 to 4064.
const char kSettings[] =
    "[VFW]\r\nSource=4\r\nTVtype=4\r\nFixPos=1\r\nFixX=-20\r\nFixW=99999\r\nRedraw=0\r\nPreviewOnly=0\r\n"
    "BetterQuality=1\r\nBMPfile=C:\\SNAP\\KS001.BMP\r\nAVIfile=C:\\CAP.AVI\r\nSlideMode=4063\r\n"
    "[Source]\r\nCable=1\r\nAir=0\r\nComposite=1\r\nSVHS=0\r\n"
    "[TV]\r\nLogical=1\r\nMTS=9\r\nRemote=1\r\nAirChannel=12\r\nCableChannel=200\r\n"
    "[AV]\r\nVolume=300\r\nTreble=-1\r\nBass=7\r\nToneCtrl=1\r\n"
    "[AP]\r\nVGA=S3 ProSavage\r\n[Brooktree]\r\nDriver=V3.08\r\n[Remote]\r\nRemote=1\r\n";

void Seeds(std::vector<FuzzBytes>* out)
{
    // The array's size counts its closing zero byte, so one is taken off to keep that byte out of
    // the seed.
    out->push_back(FuzzBytes(kSettings, kSettings + sizeof(kSettings) - 1));
    // The files as the program's own save leaves them after a load of the example.
    SettingsStateReset();
    FuzzIniServeText(TV_INI, kSettings);
    FuzzIniServeText(FM_INI, "");
    SettingsLoad();
    SettingsSave();
    const std::string tv = FuzzIniText(TV_INI), fm = FuzzIniText(FM_INI);
    out->push_back(FuzzBytes(tv.begin(), tv.end()));
    // One input is served as both files, so the joined text lets a single case carry the keys of
    // each.
    std::string both = tv + fm;
    out->push_back(FuzzBytes(both.begin(), both.end()));
}

// The value tokens begin at the equals sign so they can land behind a key name; 2147483647 is the
// largest signed 32-bit number and 4294967296 needs 33 bits.
const FuzzToken kTokens[] = {
    FUZZ_TOKEN("[VFW]\r\n"),         FUZZ_TOKEN("[TV]\r\n"),
    FUZZ_TOKEN("[AV]\r\n"),          FUZZ_TOKEN("BMPfile="),
    FUZZ_TOKEN("AVIfile="),          FUZZ_TOKEN("Source="),
    FUZZ_TOKEN("SlideMode="),        FUZZ_TOKEN("AirLogical="),
    FUZZ_TOKEN("CableChannelPrev="), FUZZ_TOKEN("Logical=1\r\n"),
    FUZZ_TOKEN("[Source]\r\n"),      FUZZ_TOKEN("=-1\r\n"),
    FUZZ_TOKEN("=2147483647\r\n"),   FUZZ_TOKEN("=4294967296\r\n"),
    FUZZ_TOKEN("=.BMP\r\n"),         {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    FuzzIniServe(TV_INI, data, size);
    FuzzIniServe(FM_INI, data, size);
    SettingsStateReset();
    SettingsLoad();
    const bool air = sourceState.tvSource == TV_SOURCE_TUNER_ANTENNA;
    // The channel counts from 0, so the band's own size is already out of range.
    const int band = air ? TV_AIR_CHANNELS : TV_CABLE_CHANNELS;
    FUZZ_CHECK(tvChannel >= 0 && tvChannel < band, "channel %d of a band of %d", tvChannel, band);
    // The casts catch negatives with the upper bound alone: -1 becomes 4294967295 and fails.
    FUZZ_CHECK((unsigned)soundState.avVolume <= 255 && (unsigned)soundState.avTreble <= 15 &&
                   (unsigned)soundState.avBass <= 15,
               "volume %d, treble %d, bass %d", soundState.avVolume, soundState.avTreble, soundState.avBass);
    FUZZ_CHECK(videoState.tvSlideMode >= 4061 && videoState.tvSlideMode <= 4064, "slide mode %d",
               videoState.tvSlideMode);
    const CAPTURE_FILES& f = captureFiles;
    // The search stays within each array, whereas strlen below would run past one without a zero.
    FUZZ_CHECK(memchr(f.vfwBMPfile, 0, sizeof(f.vfwBMPfile)) && memchr(f.vfwJPGfile, 0, sizeof(f.vfwJPGfile)),
               "a snapshot name is not terminated");
    const size_t jpg = strlen(f.vfwJPGfile);
    // The length is tested first, since a shorter name would put the compared pointer before the
    // array. The comparison is case-sensitive, so ".jpg" fails.
    FUZZ_CHECK(jpg >= 4 && strcmp(f.vfwJPGfile + jpg - 4, ".JPG") == 0, "the JPEG name is %s", f.vfwJPGfile);
    int x, y, w, h;
    FrameFixPosRead(&x, &y, &w, &h);
    SettingsSave();
    // These globals outlive the case, so they are zeroed after the save, which still needs the
    // loaded values.
    tvChannel = 0;
    tvLogical = 0;
}

const FuzzReader kReader = {
    "tvsettings", "the TV program's settings MVNTV.INI and MVNTVFM.INI (apps/tvmain/settings)", Seeds, kTokens,
    32 * 1024, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
