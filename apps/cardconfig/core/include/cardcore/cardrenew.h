// What the card configuration utility shows of a model and how it rewrites the card description file: the
// value listing of its dialog, the rewritten description file (cardconfig.INN, which takes the place of
// cardconfig.INI when the utility ends) and the registry script of the default model (cardconfig.IZN, read
// by the installer). Texts are built whole first; writing them is the caller's.
#pragma once

#include "cardcore/cardformat.h"

#include <functional>
#include <string>
#include <vector>

// The card keys below this path are shown without it.
extern const char CARD_HKEY_PREFIX[]; // "Software\Morvane\"

// The dialog's listing of a model: the texts that are there, then every number as its high and low 16 bits
// in hexadecimal, in three groups.
std::vector<std::string> CardModelListing(const CARD_MODEL& model);

// The rewritten description file's lines: the header blocks, [TV Card] with the models renumbered without
// gaps, its Default and its DefExec (renumbered with its model), then every model section the list names,
// each value in the file's layout with its comment. Each model's section name goes to onSection (may be
// empty) before it is written.
std::vector<std::string> CardRenewLines(const CardIni& ini,
                                        const std::function<void(const std::string&)>& onSection = {});

// The registry script's lines for the model named by [TV Card] Default: the path keys down to its card key
// and every value of its card record.
std::vector<std::string> CardScriptLines(const CardIni& ini);

// The registry script's file name for a rewritten file's name: its second-last character becomes "Z"
// ("cardconfig.INN" gives "cardconfig.IZN").
std::string CardScriptName(const std::string& renewName);

// Lines joined, each ended by the line end.
std::string CardJoinLines(const std::vector<std::string>& lines, const char* lineEnd);
