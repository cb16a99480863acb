// The card's trace lines, to the debugger output like the other platform pieces ("card: ...").
#pragma once

void CardTrace(const char* format, ...);
