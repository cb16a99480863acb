// The card configuration utility: it closes the suite's programs that hold the card, finds the card
// description file, and either writes the card record of a model given by number without showing anything or
// lets the user pick the model in its dialog. The dialog also rewrites the description file ("&ReNew"),
// which takes the place of the old one when the utility ends.
#pragma once

#include "cardcore/cardformat.h"

#include <windows.h>

#include <string>
#include <vector>

// The dialog and its controls.
#define CARDCONFIG_DIALOG "cardconfig_CONFIG"
#define CARDCONFIG_CLASS "cardconfigCLASS" // the dialog's own window class, so that its icon is its own
enum {
    IDC_CARD_MODEL_LABEL = 8192,
    IDC_CARD_FUNCTION_LABEL = 8193,
    IDC_CARD_RENEW = 8194,
    IDC_CARD_MODEL = 8448,  // the model sections, sorted
    IDC_CARD_VALUES = 8449, // the values of the selected model
};
// The dialog's results.
enum {
    CARD_DLG_OK = 100,
    CARD_DLG_CANCEL = 101,
};

// The file names the utility works with.
extern const char CARD_INI_NAME[];    // "cardconfig.INI", the card description file
extern const char CARD_RENEW_NAME[];  // "cardconfig.INN", the rewritten description file
extern const char CARD_WINDOW_KEY[];  // IFOLDER.INI [VFW] "hWndCARD"
extern const char CARD_TITLE[];       // "TV Card Configuration"

// The utility's log ERRMSG.INI in the current folder: lines "M%04d=<text>" counted from 1, no line limit.
// The text "INIT CLEAR" (in any case) deletes the file and starts the count again instead.
void CardLog(const char* text);
void CardLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the suite's programs that hold the card, in the order they must go: a Nogatech TV program, the
// remote panel, the TV program (Power Off), the audio grabber. Each of their window directory keys is 0
// afterwards. A program that has not closed after waitMs is left; the result has a log line for each.
std::vector<std::string> CardCloseHolders(DWORD waitMs);
enum { CARD_CLOSE_WAIT_MS = 5000 };

// The card description file: cardconfig.INI in the current folder, the Windows folder, the system folder,
// or the SYSTEM or SYSTEM32 folder below the Windows folder; empty when there is none.
std::string CardFindDescription();

// Writes the card record of the model (its card key and the settings that follow from it), logging a model
// whose card key cannot be written.
void CardWriteRecord(const CARD_MODEL& model);

// Runs the dialog over the description file. model is the number given on the command line, 0 for none.
INT_PTR CardDialogRun(HINSTANCE instance, const std::string& iniPath, int model);

// The whole program: start, close the holders, find the file, dialog or silent write, hand-over at the end.
int CardConfigRun(HINSTANCE instance, const char* commandLine);
