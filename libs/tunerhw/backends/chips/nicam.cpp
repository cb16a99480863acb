#include "backends/chips/nicam.h"

#include "core/tvcountry.h"

namespace
{

enum {
    NICAM_STATUS = 0x00,
    NICAM_CONTROL = 0x01,
    NICAM_IDENTITY = 0xFE,
    NICAM_WAKE = 200, // control value that makes the decoder answer
};

} // namespace

void NicamDecoderSet(const CHIP_PORT& port, int& presence, int mode)
{
    if (presence <= 0) {
        presence = -1;
        port.write(NICAM_ADDRESS, NICAM_CONTROL, NICAM_WAKE);
        // A silent address is no decoder: taking it for one would load the block into nothing and never
        // look again.
        int id = port.read(NICAM_ADDRESS, NICAM_STATUS);
        if (id == 0)
            id = port.read(NICAM_ADDRESS, NICAM_IDENTITY);
        presence = id > 0 ? 1 : 0;
    }
    if (presence != 1)
        return;
    int length = 0;
    const BYTE* block = TunerAudioPreset(mode, &length);
    for (int i = 0; block && i < length; i++)
        port.write(NICAM_ADDRESS, i, block[i]);
}
