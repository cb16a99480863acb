// The user channel tables behind TunerGetChTable, for their loader.
#pragma once

// MHz by channel number (index 0 unused): 69 air or 125 cable channels.
double* TunerUserTable(int cable);
