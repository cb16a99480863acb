// The library's copy of the card description record: reading it from a card key at a driver load, saving and
// mirroring it, the card key of each driver type, and the tuner values that follow from the card.
#pragma once

#include "tunerhw/tvcard.h"

#include <windows.h>

// The library's one copy of the record: zero at load, refilled by every driver load that reads a card key,
// never cleared when a driver is freed.
extern MVNWDMEXT mvnWdmExt;

// Reads the record from HKLM\<cardKey> into mvnWdmExt: 1 when read, 0 when the card is not configured (the
// key missing, or its AgpioStart missing or not a REG_DWORD). Then the card configuration utility
// "cardconfig.EXE" of the folder of the program that holds the library is started by its full path (shown,
// no arguments, no wait) and mvnWdmExt is left as it was.
int TVwdmExtRead(const char* cardKey);
// Writes every stored value of mvnWdmExt under HKLM\<key> (created when missing); failures are ignored.
void TVwdmExtSave(const char* key);
// Re-reads Product, Function, the video inputs, TVout and the tuner's address and brand from HKLM\<key>
// into mvnWdmExt, mirrors them into MVNTVFM.INI ([Source], [TV] I2C and Brand, [Brooktree] Product) and
// reloads the tuning settings, which take up the new tuner.
void TVwdmExtMirror(const char* key);

// A USB box's driver load: the record read from HKLM\<cardKey> (0 when the card is not configured, as
// TVwdmExtRead), saved as the active card, the tuner (0xC0 by default), remote and decoder (decoderI2C by
// default) addresses taken from it, and mirrored. 1 when loaded.
int TVwdmExtLoadBox(const char* cardKey, int decoderI2C);
// The record's decoder input byte for a video source: composite, S-Video and camera their own, anything else
// the tuner's.
DWORD TVwdmVideoInput(int source);

// The card key of a driver type under HKLM (null for the generic path and unknown types), and whether that
// back-end mirrors the record into MVNTVFM.INI.
const char* TVwdmCardKey(int devId, int* mirror);

// The card record's sound-switch value for a sound selection: AudioLine for the line inputs (TV_SOURCE 0..2),
// AudioFM for FM (3), AudioTV for the tuner (4, 5), AudioNC for no sound (255). False for any other selection
// (a source without one).
bool TVwdmAudioValue(int selection, DWORD* value);

// FM tuning values by the card's TunerBrand and the current tvFormat: callers start with 10,700 kHz and
// 0x88A5 and compute the FM divider as (kHz + intermediate frequency) / 50. Brands that need other values
// get them here; everything else stays as given.
void TVwdmFmTunerIF(int* ifKHz, WORD* control);
// The tuner divider of an FM frequency (kHz) with those values, and its control word.
int TVwdmFmDivider(int kHz, WORD* control);
