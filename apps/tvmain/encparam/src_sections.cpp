/*
 * Maps a recording format name to its limits and presets, and moves recording settings between
 * sections of one INI file. EncFormatFind picks the table row whose suffix names the preset keys
 * and whose values stand in for missing ones. Reads through EncIniGetText and EncIniGetInt fall
 * back on the defaults table, so a missing key still yields a usable value. The source, dialog and
 * scheduling functions fill the recording section; EncParamRestoreDefaults later copies the user's
 * defaults section back over it, which is why choices meant to last are written to both.
 */
#include "encparam/encsections.h"

#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "suite/ini.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// The recording formats in the order their words are tested: "SVCD" before "VCD", which it contains; "SIF"
// shares the VCD preset keys. The last row takes every other text (MPEG-2 D1).
static const ENCFORMATRULE kFormats[] = {
    {"SVCD", "SVCD", 2.0,   2.6,        0,      480, 576,   480,       0, 2, 2, 1, 1.5, nullptr, nullptr, //
     "2.40", 0,      "224", "44.1K Hz", "2.40", 1,   "224", "44.1K Hz"},
    {"SIF",   "VCD", 1.152, 1.152,      1,       352, 288,   240,       1, 1, 1, 1, 4.0, "224", "48.0K Hz", //
     "1.152", 0,     "224", "44.1K Hz", "1.152", 0,   "224", "44.1K Hz"},
    {"VCD",   "VCD", 1.152, 1.152,      1,       352, 288,   240,       1, 1, 1, 1, 4.0, nullptr, nullptr, //
     "1.152", 0,     "224", "44.1K Hz", "1.152", 0,   "224", "44.1K Hz"},
    {"MPEG1", "MPEG1", 1.15,  1.15,       1,      352,   288,        240,
     1,       1,       1,     1,          4.0,    "224", "44.1K Hz", //
     "1.15",  0,       "224", "44.1K Hz", "1.20", 0,     "224",      "44.1K Hz"},
    {"DVD",  "DVD", 3.0,   10.0,       0,      704, 576,   480,       0, 0, 0, 0, 1.0, nullptr, nullptr, //
     "6.00", 0,     "384", "48.0K Hz", "6.00", 1,   "224", "48.0K Hz"},
    {"HALF", "HALF", 1.5,   5.0,        0,      352, 576,   480,       0, 1, 1, 1, 2.0, nullptr, nullptr, //
     "2.00", 0,      "224", "44.1K Hz", "2.00", 1,   "224", "44.1K Hz"},
    {nullptr, "MPEG2", 2.6,   0.0,        0,      704, 576,   480,       0, 0, 0, 0, 1.0, nullptr, nullptr, //
     "6.00",  0,       "384", "48.0K Hz", "6.00", 1,   "224", "48.0K Hz"},
};

// Does not return null: a null, empty or unknown format ends at the last row, so callers use the
// result unchecked. The match is a search inside the text, which makes the row order matter.
const ENCFORMATRULE* EncFormatFind(const char* format)
{
    const int count = (int)(sizeof(kFormats) / sizeof(kFormats[0]));
    // Stops one short of the end because the last row has a null word, which must not reach the
    // search.
    for (int i = 0; i < count - 1; i++) {
        if (format && StrFindNoCase(format, kFormats[i].word))
            return &kFormats[i];
    }
    return &kFormats[count - 1];
}

// Defaults of the encoder keys as tvmain reads them; [QL5840.Param] with the defaults of the encoder set-up,
// [QL5840.Prdef] with those of the record stop's copy.
static const struct {
    const char* section;
    const char* key;
    const char* def;
} kIniDefaults[] = {
    {ENC_SECTION, "Standard", "NTSC"},
    {ENC_SECTION, "File", ENC_DEFAULT_RECORD_FILE},
    {ENC_SECTION, "GainControlFix", "1"},
    {ENC_SECTION, "GainControlValue", "85"},
    {ENC_SECTION, "MPEG2_MAX_BPS", "15.00"},
    {ENC_SECTION, "StdTuner", "NTSC"},
    {ENC_SECTION, "StdSVideo", "NTSC"},
    {ENC_SECTION, "StdCamera", "NTSC"},
    {ENC_SECTION, "StdComposite", "NTSC"},
    {ENC_SECTION, "SourceDelay", "1000"},
    {ENC_SECTION, "PlayStopEOF", "1"},
    {ENC_SECTION_PARAM, "Source", "Tuner"},
    {ENC_SECTION_PARAM, "Standard", "NTSC"},
    {ENC_SECTION_PARAM, "Format", "DVD"},
    {ENC_SECTION_PARAM, "Bitrate", "4.00"},
    {ENC_SECTION_PARAM, "VBR", "1"},
    {ENC_SECTION_PARAM, "AudioBitrate", "224"},
    {ENC_SECTION_PARAM, "AudioSamples", "44.1K Hz"},
    {ENC_SECTION_PRDEF, "Source", "Tuner"},
    {ENC_SECTION_PRDEF, "Standard", "NTSC"},
    {ENC_SECTION_PRDEF, "Format", "DVD"},
    {ENC_SECTION_PRDEF, "Bitrate", "4.00"},
    {ENC_SECTION_PRDEF, "AudioBitrate", "224"},
    {ENC_SECTION_PRDEF, "AudioSamples", "44.1K Hz"},
    {ENC_SECTION_PRDEF, "File", ENC_DEFAULT_RECORD_FILE},
};

// Matches section and key without regard to case, as the Windows INI functions do. A pair without
// a row, such as VBR in the defaults section, gives empty text.
static const char* IniDefault(const char* section, const char* key)
{
    for (const auto& row : kIniDefaults) {
        if (_stricmp(row.section, section) == 0 && _stricmp(row.key, key) == 0)
            return row.def;
    }
    return "";
}

// Returns the number of characters read, or 0 with nothing written when there is no buffer. The
// table default applies when the key is missing; a key that is present but empty reads as empty
// text, so callers that need a value must test for that.
int EncIniGetText(const char* section, const char* key, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int n = (int)GetPrivateProfileStringA(section, key, IniDefault(section, key), buffer, (DWORD)size,
                                          ENC_INI_FILE);
    buffer[size - 1] = 0;
    return n;
}

// The default comes from the same text table, converted here, so a number has one default for both
// readers.
int EncIniGetInt(const char* section, const char* key)
{
    return (int)GetPrivateProfileIntA(section, key, StrToIntLead(IniDefault(section, key)), ENC_INI_FILE);
}

// Null is turned into empty text because WritePrivateProfileStringA takes a null text as an order
// to delete the key.
static void IniPut(const char* section, const char* key, const char* text)
{
    WritePrivateProfileStringA(section, key, text ? text : "", ENC_INI_FILE);
}

// Cuts the text to fit and keeps it terminated; a null source gives empty text. A missing target
// is ignored, which lets callers of EncParamPresetLoad leave out the audio outputs.
static void CopyText(char* dst, int size, const char* src)
{
    if (!dst || size <= 0)
        return;
    snprintf(dst, (size_t)size, "%s", src ? src : "");
}

// Keeps texts such as "inf" or "nan" out of the INI file when a bitrate is formatted.
static double FiniteOrZero(double v)
{
    return isfinite(v) ? v : 0.0;
}

// Reads four keys built from a prefix and the row's suffix: "DVD" reads BpsDVD, VbrDVD, ABsDVD and
// AHzDVD, while "SIF" reads BpsVCD and the other VCD keys. Each missing key takes the row's own
// default, and an output pointer may be null if the caller does not want that value.
void EncParamPresetLoad(const char* format, double* bitrateMbps, int* vbr, char* audioBitrate,
                        int audioBitrateSize, char* audioSamples, int audioSamplesSize)
{
    const ENCFORMATRULE* rule = EncFormatFind(format);
    char key[32];
    char text[16];

    snprintf(key, sizeof(key), "Bps%s", rule->suffix);
    GetPrivateProfileStringA(ENC_SECTION, key, rule->bps, text, sizeof(text), ENC_INI_FILE);
    if (bitrateMbps)
        *bitrateMbps = EncParseDecimal(text);

    snprintf(key, sizeof(key), "Vbr%s", rule->suffix);
    const int v = (int)GetPrivateProfileIntA(ENC_SECTION, key, rule->vbr, ENC_INI_FILE);
    if (vbr)
        *vbr = v != 0;

    // Read into a local buffer first, so that the caller's buffer may be shorter or absent;
    // CopyText then cuts to its size.
    char audio[ENC_AUDIO_TEXT_SIZE];
    snprintf(key, sizeof(key), "ABs%s", rule->suffix);
    GetPrivateProfileStringA(ENC_SECTION, key, rule->abs, audio, sizeof(audio), ENC_INI_FILE);
    CopyText(audioBitrate, audioBitrateSize, audio);
    snprintf(key, sizeof(key), "AHz%s", rule->suffix);
    GetPrivateProfileStringA(ENC_SECTION, key, rule->ahz, audio, sizeof(audio), ENC_INI_FILE);
    CopyText(audioSamples, audioSamplesSize, audio);
}

// Writes the keys that EncParamPresetLoad reads, so both must build them alike. Saving "SIF"
// replaces the VCD preset, and an unknown format is saved under MPEG2. A bitrate of 6 is stored as
// "6.00"; one that is not finite becomes "0.00".
void EncParamPresetSave(const char* format, double bitrateMbps, int vbr, const char* audioBitrate,
                        const char* audioSamples)
{
    const ENCFORMATRULE* rule = EncFormatFind(format);
    char key[32];
    char text[32];

    snprintf(key, sizeof(key), "Bps%s", rule->suffix);
    snprintf(text, sizeof(text), "%4.2f", FiniteOrZero(bitrateMbps));
    IniPut(ENC_SECTION, key, text);
    snprintf(key, sizeof(key), "Vbr%s", rule->suffix);
    IniPut(ENC_SECTION, key, vbr ? "1" : "0");
    snprintf(key, sizeof(key), "ABs%s", rule->suffix);
    IniPut(ENC_SECTION, key, audioBitrate);
    snprintf(key, sizeof(key), "AHz%s", rule->suffix);
    IniPut(ENC_SECTION, key, audioSamples);
}

// The [QL5840] key that holds an input's standard.
static const char* StandardKeyOf(const char* source, bool* tuner)
{
    *tuner = false;
    // The tests run in order and the first word found wins; a null or unrecognised source ends at
    // the composite key.
    if (source && StrFindNoCase(source, "Tuner")) {
        *tuner = true;
        return "StdTuner";
    }
    if (source && StrFindNoCase(source, "SVideo"))
        return "StdSVideo";
    if (source && StrFindNoCase(source, "Camera"))
        return "StdCamera";
    return "StdComposite";
}

// Both sections get the pair because EncParamRestoreDefaults copies Source and Standard back at
// record stop; with the recording section alone, the input choice would be undone there.
static void WriteSourceAndStandard(const char* source, const char* standard)
{
    IniPut(ENC_SECTION_PARAM, "Source", source);
    IniPut(ENC_SECTION_PARAM, "Standard", standard);
    IniPut(ENC_SECTION_PRDEF, "Source", source);
    IniPut(ENC_SECTION_PRDEF, "Standard", standard);
}

// Selects an input with the standard already stored for it and hands that standard back to the
// caller. EncParamStoreSource goes the other way and stores the caller's standard.
void EncParamSetSource(const char* source, char* standard, int size)
{
    bool tuner;
    const char* key = StandardKeyOf(source, &tuner);
    char found[ENC_STANDARD_SIZE];
    EncIniGetText(ENC_SECTION, key, found, sizeof(found));
    if (tuner) // the tuner follows the country setting, whatever was stored for it
        EncParamTVStandard(EncParamCurrentTVFormat(), found, sizeof(found));
    WriteSourceAndStandard(source, found);
    CopyText(standard, size, found);
}

// Here standard is input and output: for the tuner it is replaced by the name of the current TV
// format, for other inputs it is left as the caller gave it. The value is stored under the input's
// own key, where EncParamSetSource finds it later.
void EncParamStoreSource(const char* source, char* standard, int size)
{
    bool tuner;
    const char* key = StandardKeyOf(source, &tuner);
    char value[ENC_STANDARD_SIZE];
    CopyText(value, sizeof(value), standard);
    if (tuner) {
        EncParamTVStandard(EncParamCurrentTVFormat(), value, sizeof(value));
        CopyText(standard, size, value);
    }
    IniPut(ENC_SECTION, key, value);
    WriteSourceAndStandard(source, value);
}

// Record stop: the user's defaults go back into the recording section (VBR is not copied).
void EncParamRestoreDefaults()
{
    static const char* const kKeys[] = {"AudioBitrate", "AudioSamples", "Bitrate",
                                        "Format",       "Source",       "Standard"};
    char text[ENC_FILE_SIZE];
    // Reads go through the defaults table, so a key missing from the defaults section restores a
    // fixed value, for example Format "DVD" or Bitrate "4.00".
    for (const char* key : kKeys) {
        EncIniGetText(ENC_SECTION_PRDEF, key, text, sizeof(text));
        IniPut(ENC_SECTION_PARAM, key, text);
    }
    // Room for the extension that the name may receive.
    char file[ENC_FILE_SIZE + 8];
    EncIniGetText(ENC_SECTION_PRDEF, "File", file, ENC_FILE_SIZE);
    // Needed although the table has a default for File: that one covers a missing key, not one
    // stored empty.
    if (!file[0])
        strcpy(file, ENC_DEFAULT_RECORD_FILE);
    char extension[8] = "MPG";
    CapFileNameFix(file, extension);
    // Checked after the extension step, which may lengthen the name, and before the copy below,
    // which has no limit of its own.
    if (strlen(file) >= sizeof(mpgenRecordFile))
        strcpy(file, ENC_DEFAULT_RECORD_FILE);
    strcpy(mpgenRecordFile, file);
    IniPut(ENC_SECTION_PARAM, "File", file);
}

// Source and Standard are not among the copied keys, so the recording section keeps its own.
void EncParamCopyScheduled(int recordTS)
{
    static const char* const kKeys[] = {"Format", "AudioBitrate", "AudioSamples", "Bitrate", "VBR", "File"};
    char text[ENC_FILE_SIZE];
    for (const char* key : kKeys) {
        // The default is empty text instead of the table's value, so a key missing from the
        // schedule empties the recording key and no older setting survives there.
        GetPrivateProfileStringA(ENC_SECTION_SCHLR, key, "", text, sizeof(text), ENC_INI_FILE);
        IniPut(ENC_SECTION_PARAM, key, text);
    }
    IniWriteInt(ENC_SECTION_PRDEF, "RecordTS", recordTS, ENC_INI_FILE);
}

// Stores the dialog's choices in three sections at once, so that the next recording uses them and
// the copy at record stop brings the same ones back. A null record writes nothing.
void EncParamDialogStore(const ENCRECPARAMS* p)
{
    if (!p)
        return;
    // The record keeps its texts terminated whatever the caller filled in.
    ENCRECPARAMS r = *p;
    r.source[sizeof(r.source) - 1] = 0;
    r.standard[sizeof(r.standard) - 1] = 0;
    r.format[sizeof(r.format) - 1] = 0;
    r.audioBitrate[sizeof(r.audioBitrate) - 1] = 0;
    r.audioSamples[sizeof(r.audioSamples) - 1] = 0;
    r.file[sizeof(r.file) - 1] = 0;
    char bitrate[32];
    snprintf(bitrate, sizeof(bitrate), "%4.2f", FiniteOrZero(r.bitrateMbps));
    char vbr[16];
    snprintf(vbr, sizeof(vbr), "%d", r.vbr);

    static const char* const kSections[] = {ENC_SECTION, ENC_SECTION_PARAM, ENC_SECTION_PRDEF};
    for (const char* section : kSections) {
        IniPut(section, "Bitrate", bitrate);
        IniPut(section, "Format", r.format);
        IniPut(section, "Source", r.source);
        IniPut(section, "Standard", r.standard);
        IniPut(section, "File", r.file);
        if (section != kSections[0]) // [QL5840] VBR is only ever read: the format preset replaces it
            IniPut(section, "VBR", vbr);
        IniPut(section, "AudioBitrate", r.audioBitrate);
        IniPut(section, "AudioSamples", r.audioSamples);
    }
}
