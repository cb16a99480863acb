// The pins of the card's four filters and the data formats of the capture filter's pins: the driver's
// stream order, names and mediums, its video format tables (subtype, header kind, size rule), and the
// checks a proposed format must pass.
#pragma once

#include "dsheaders.h"

#include "card/cardpicture.h"
#include "devseam/qldevice.h"

class CardAdapter;

// What a capture-filter pin carries.
enum PIN_DATA {
    PIN_DATA_ANALOG_VIDEO,
    PIN_DATA_ANALOG_AUDIO,
    PIN_DATA_VIDEO,
    PIN_DATA_MPEG,
    PIN_DATA_AUDIO,
    PIN_DATA_VBI
};

LONG PinCount(QL_FILTER filter);
bool PinDescribe(QL_FILTER filter, LONG pin, QL_PIN_INFO* info);
PIN_DATA PinData(QL_FILTER filter, LONG pin);

// The index-th media type of the pin (S_FALSE past the last), made as the driver's data intersection would
// make it for the current input standard.
HRESULT PinMediaTypeMake(CardAdapter& adapter, QL_FILTER filter, LONG pin, LONG index, AM_MEDIA_TYPE* type);
// S_OK when the pin accepts the type, with the format taken apart (video or audio, when given).
HRESULT PinMediaTypeCheck(CardAdapter& adapter, QL_FILTER filter, LONG pin, const AM_MEDIA_TYPE* type,
                          VIDEO_FORMAT* video, AUDIO_FORMAT* audio);

// Frees an AM_MEDIA_TYPE's format block and pUnk (the type itself stays).
void MediaTypeClear(AM_MEDIA_TYPE* type);

extern const GUID kSubtypeMpeg2Video;
extern const GUID kFormatMpeg2Video;
