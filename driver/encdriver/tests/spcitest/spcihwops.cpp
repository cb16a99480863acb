/*
 * Lets a test create, use and delete the board's hardware objects, and call the provider entry
 * points as another driver would. SpciHwOperation picks the slot and itself handles the operations
 * that work without an object; CallProvider converts flat records to the real control structures
 * and back, and CallHardware runs the operations that need the slot's object. The objects and the
 * board flags are globals that last across requests, so a test has to create an object before
 * using it, and SpciHwCleanup ends the session.
 */
#include "tests/spcitest/spcihwops.h"

#include "adapter/boardflags.h"
#include "adapter/encadapter.h"
#include "adapter/hardware.h"

#include <string.h>

namespace {

// A null entry is an empty slot; as a static array it starts out with all slots empty.
C7146Hardware* g_hardware[kSpciHwSlots];

// Stands for an outside client's completion routine; the provider never calls it.
void NTAPI Completion(PVOID) {}

void ToRecord(const SpciHwI2cRecord& in, I2CControl* out)
{
    // Clears whatever the flat record has no field for, so the entry point sees no stack
    // leftovers.
    memset(out, 0, sizeof(*out));
    out->Command = in.command;
    out->dwCookie = in.cookie;
    out->Data = (UCHAR)in.data;
    out->Flags = in.flags;
    out->Status = in.status;
    out->ClockRate = in.clockRate;
}

void FromRecord(const I2CControl& in, SpciHwI2cRecord* out)
{
    out->command = in.Command;
    out->cookie = in.dwCookie;
    out->data = in.Data;
    out->flags = in.Flags;
    out->status = in.Status;
    out->clockRate = in.ClockRate;
}

void ToRecord(const SpciHwGpioRecord& in, GPIOControl* out)
{
    // Pins, Buffer and AsyncCompletionRoutine have no counterpart in the flat record; they start
    // as null and CallProvider sets them afterwards.
    memset(out, 0, sizeof(*out));
    out->Command = in.command;
    out->Flags = in.flags;
    out->dwCookie = in.cookie;
    out->Status = in.status;
    out->nBytes = in.bytes;
    out->nBufferSize = in.bufferSize;
    out->nPins = in.pins;
}

void FromRecord(const GPIOControl& in, SpciHwGpioRecord* out)
{
    out->command = in.Command;
    out->flags = in.Flags;
    out->cookie = in.dwCookie;
    out->status = in.Status;
    out->bytes = in.nBytes;
    out->bufferSize = in.nBufferSize;
    out->pins = in.nPins;
}

unsigned long ObjectsOf(const C7146Hardware& hardware)
{
    // The array order fixes the bit numbers that the tests read: with only register access, I2C
    // and DEBI made, the result is 1 + 2 + 32 = 35.
    const void* objects[] = {hardware.Io(),   hardware.I2c(),   hardware.Scaler(),
                             hardware.Dmsd(), hardware.Tuner(), hardware.Debi()};
    unsigned long made = 0;
    for (unsigned long i = 0; i < sizeof(objects) / sizeof(objects[0]); ++i) {
        if (objects[i])
            made |= 1ul << i;
    }
    return made;
}

// The entry points, as a kernel client calls them after its interface query.
NTSTATUS CallProvider(const SpciHwCall& call, SpciHwResult* result)
{
    const unsigned long* a = call.arg;
    if (call.op == HW_OP_I2C_OPEN || call.op == HW_OP_I2C_ACCESS) {
        I2CControl record;
        ToRecord(call.i2c, &record);
        NTSTATUS status = call.op == HW_OP_I2C_OPEN ? C7146Hardware::I2COpen(nullptr, a[0], &record)
                                                    : C7146Hardware::I2CAccess(nullptr, &record);
        FromRecord(record, &result->i2c);
        return status;
    }
    // Both GPIO operations come here; SpciHwOperation sends nothing but the four provider
    // operations to this function.
    GPIOControl record;
    ToRecord(call.gpio, &record);
    UCHAR mask = (UCHAR)a[0];
    UCHAR levels = (UCHAR)a[1];
    // The record points at these two locals, so the pointers hold only until this function
    // returns. The entry point can change the level byte through Buffer, and r1 hands it back. For
    // an open, arg0 serves both as the open flag and as the mask byte.
    record.Pins = &mask;
    record.Buffer = &levels;
    record.AsyncCompletionRoutine = a[2] ? Completion : nullptr;
    NTSTATUS status = call.op == HW_OP_GPIO_OPEN ? C7146Hardware::GpioOpen(nullptr, a[0], &record)
                                                 : C7146Hardware::GpioAccess(nullptr, &record);
    FromRecord(record, &result->gpio);
    result->r[1] = levels;
    return status;
}

NTSTATUS CallHardware(C7146Hardware& hardware, const SpciHwCall& call, SpciHwResult* result)
{
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    unsigned long* words = result->words;
    // The result starts with the call's words, so a read that stores nothing returns them
    // unchanged.
    memcpy(words, call.words, sizeof(call.words));
    switch (call.op) {
    case HW_OP_READ_I2C:
        return a[1] > kSpciHwWords ? STATUS_INVALID_PARAMETER : hardware.ReadI2C(a[0], a[1], words);
    case HW_OP_WRITE_I2C:
        // The source is the call's own array, so the copy in the result plays no part in the
        // write.
        return a[1] > kSpciHwWords ? STATUS_INVALID_PARAMETER : hardware.WriteI2C(a[0], a[1], call.words);
    case HW_OP_COMBINED_I2C:
        if (a[1] + a[2] > kSpciHwWords)
            return STATUS_INVALID_PARAMETER;
        // Clears the copy made above; otherwise the written words would show up in the result next
        // to the read ones.
        memset(words, 0, sizeof(result->words));
        return hardware.CombinedI2C(a[0], a[1], call.words, a[2], words);
    case HW_OP_READ_GPIO:
        return hardware.ReadGPIO(a[0], &r[1]);
    case HW_OP_WRITE_GPIO:
        return hardware.WriteGPIO(a[0], a[1]);
    case HW_OP_SET_I2C_CONTROL: {
        NTSTATUS status = hardware.SetI2CControl(a[0]);
        // Read back whatever the set returned, so r1 shows the rate reported afterwards, while the
        // returned status is that of the set.
        hardware.GetI2CControl(&r[1]);
        return status;
    }
    case HW_OP_GET_I2C_CONTROL:
        return hardware.GetI2CControl(&r[1]);
    case HW_OP_ENCODE_AUDIO:
        return hardware.EncodeAudioSetup(a[0]);
    case HW_OP_DECODE_AUDIO:
        return hardware.DecodeAudioSetup();
    case HW_OP_BOARD: {
        ReadBoardConfiguration(hardware);
        // Built after the configuration was read, because that is when the flags have their new
        // values. Each one becomes a word of 0 or 1.
        const bool flags[] = {m_gbCrystal7114_48k, m_gbPT2313, m_gbTVTunerFM1236, m_gbVideoDecoderSAA7114};
        for (ULONG i = 0; i < RTL_NUMBER_OF(flags); ++i)
            words[i] = flags[i];
        return STATUS_SUCCESS;
    }
    case HW_OP_TUNER_INIT:
        // The hardware object can exist without a tuner. The tuner's own result goes to r1, apart
        // from the returned status.
        if (!hardware.Tuner())
            return STATUS_UNSUCCESSFUL;
        r[1] = hardware.Tuner()->InitializeTUNER((int)a[0], a[1], a[2]);
        return STATUS_SUCCESS;
    case HW_OP_TUNER_FREQUENCY:
        if (!hardware.Tuner())
            return STATUS_UNSUCCESSFUL;
        r[1] = hardware.Tuner()->SetFrequency(a[0]);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

} // namespace

NTSTATUS SpciHwOperation(PPORT_CONFIGURATION_INFORMATION config, const SpciHwCall& call, SpciHwResult* result)
{
    // Checked for every operation, so even those that use no object need a slot number of 0 or 1.
    if (call.slot >= kSpciHwSlots)
        return STATUS_INVALID_PARAMETER;
    // A reference to the array entry, so the assignments below change the stored pointer itself.
    C7146Hardware*& slot = g_hardware[call.slot];
    unsigned long* r = result->r;
    switch (call.op) {
    case HW_OP_NEW:
        // The slot's old object is destroyed before the new one is constructed. If the allocation
        // fails, the slot is left empty.
        delete slot;
        slot = new (NonPagedPool) C7146Hardware(config);
        if (!slot)
            return STATUS_INSUFFICIENT_RESOURCES;
        r[1] = C7146Hardware::Registered() == slot;
        r[2] = ObjectsOf(*slot);
        return STATUS_SUCCESS;
    case HW_OP_DELETE:
        delete slot;
        // Without this, a later operation or the cleanup would use the deleted object.
        slot = nullptr;
        r[1] = C7146Hardware::Registered() != nullptr;
        return STATUS_SUCCESS;
    case HW_OP_CRYSTAL:
        m_gbCrystal7114_48k = call.arg[0] != 0;
        return STATUS_SUCCESS;
    case HW_OP_SETTINGS: {
        tAdapterSettings settings;
        AdapterSettingsDefaults(&settings);
        // Set after the defaults and before the registry load, so that the load runs with the
        // standard under test.
        settings.videoStandard = call.arg[0];
        CRegKey* parameters = CRegKey::DeviceKey(config->PhysicalDeviceObject, L"Parameters");
        LoadRegistryParameters(parameters, &settings);
        delete parameters;
        // The tests read these eight words by position. The last one is a global board flag rather
        // than a member of the settings, and is taken after the load.
        const unsigned long values[] = {settings.debiEnabled, settings.transportEnabled, settings.transportPort,
                                        settings.videoPort,   settings.syncPortA,        settings.syncPortB,
                                        (unsigned long)settings.adjustHyo, m_gbVideoDecoderSAA7114};
        memcpy(result->words, values, sizeof(values));
        return STATUS_SUCCESS;
    }
    case HW_OP_I2C_OPEN:
    case HW_OP_I2C_ACCESS:
    case HW_OP_GPIO_OPEN:
    case HW_OP_GPIO_ACCESS:
        // Needs no object in the slot: the entry points are static and get a null context.
        return CallProvider(call, result);
    default:
        return slot ? CallHardware(*slot, call, result) : STATUS_INVALID_DEVICE_STATE;
    }
}

void SpciHwCleanup()
{
    for (C7146Hardware*& slot : g_hardware) {
        delete slot;
        slot = nullptr;
    }
    // The operations change these globals and deleting the objects does not reset them, so they
    // are put back to fixed values here.
    m_gbCrystal7114_48k = true;
    m_gbPT2313 = false;
    m_gbTVTunerFM1236 = true;
    m_gbVideoDecoderSAA7114 = true;
}
