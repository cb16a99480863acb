// The mediums of the card's filters: a pin connects to the pin of another filter that carries the same
// medium. All are in one set, {B0C94BCx-7443-11D4-8EFB-00105AAB0C43}, id 0, flags 0.
#pragma once

#include "kernel/kmemory.h"

enum EncMediumId {
    ENC_MEDIUM_TUNER_VIDEO = 0,       // tuner video out -> crossbar video tuner in
    ENC_MEDIUM_COMPOSITE_IN = 1,
    ENC_MEDIUM_SVIDEO_IN = 2,
    ENC_MEDIUM_TVAUDIO_OUT = 3,       // TV audio out -> crossbar audio tuner in
    ENC_MEDIUM_VIDEO_DECODER_OUT = 4, // crossbar video decoder out -> capture analog video in
    ENC_MEDIUM_AUDIO_DECODER_OUT = 5,
    ENC_MEDIUM_TUNER_AUDIO = 6,       // tuner audio out -> TV audio in
    ENC_MEDIUM_NULL = -1,             // all zero
};

inline KSPIN_MEDIUM EncMedium(EncMediumId id)
{
    KSPIN_MEDIUM medium = {};
    if (id == ENC_MEDIUM_NULL)
        return medium;
    medium.Set = {0xB0C94BC0UL + (ULONG)id, 0x7443, 0x11D4, {0x8E, 0xFB, 0x00, 0x10, 0x5A, 0xAB, 0x0C, 0x43}};
    return medium;
}
