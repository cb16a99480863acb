// The property pages' number reader: the value of the leading decimal digits of an edit control's text.
#pragma once

// Stops at the first character that is not a digit; no sign is read, so "-5" and an empty or null text give
// 0. A run of digits too long for a long gives the largest long instead of wrapping round.
long ParseDecimal(const char* text);
