// The card's direct device: the seam's IQlDevice answered from the card model, the way the capture driver
// answers on the real card (its filters' pins, property sets, I2C and GPIO records, data streams).
#pragma once

#include "card/cardmodel.h"
#include "devseam/qldevice.h"

// The default factory of the seam: a device over the process's card (CardModelOpen). The module that
// carries the card's DirectShow face registers it with QlDeviceRegisterDefault(CardDeviceCreate). The device
// is the one the card's QLCARD.INI chooses ([Card] Device=direct, the default, or driver: the capture driver in
// the kernel host, from qlksdev.dll); QLCARD_DEVICE in the environment chooses over the file.
HRESULT CardDeviceCreate(IQlDevice** device);
// The device CardDeviceCreate makes for this card.
CARD_DEVICE CardDeviceChoice(CardModel* card);

// A device over a card of the caller's (tests). The device starts the card as the driver would: it reads
// the board EEPROM, loads the video decoder and sets up the audio processors, all over the card's bus.
HRESULT CardDeviceCreateOn(CardModel* card, IQlDevice** device);
