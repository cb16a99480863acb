#include "adapter/boardflags.h"

// The values of the most common board, until its EEPROM says otherwise.
bool m_gbVideoDecoderSAA7114 = true;
bool m_gbVideoEncoderBT860 = true;
bool m_gbTVTunerFM1236 = true;
bool m_gbCrystal7114_48k = true;
bool m_gbPT2313 = false;
bool m_gbTDA9874 = false;
