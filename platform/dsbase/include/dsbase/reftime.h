// Reference-time constants of the DirectShow base classes, under their names there.
#pragma once

#include <windows.h>

// The end of time: the stop of a segment without an end and of a stream position that has none.
const LONGLONG MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;
