/*
 * Runs the test operations on the video decoder, tuner and video encoder drivers. Call creates a
 * driver on its open operation and keeps it for later calls, answers table questions without any
 * driver, and sends the rest to one helper per chip, chosen by number range. The helpers put a
 * driver's own result into r0 and its output values behind it. The returned NTSTATUS therefore
 * says whether the operation was dispatched, not whether the chip call worked.
 */
#include "tests/spcitest/spcichips.h"

CSpciChips::~CSpciChips()
{
    // Drivers that were never opened are null here, and deleting null does nothing.
    delete m_pDmsd;
    delete m_pTuner;
    delete m_pDenc;
}

NTSTATUS CSpciChips::Call(CSpciIo& io, const SpciTestCall& call, SpciTestResult* result)
{
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    switch (call.op) {
    case SPCI_OP_DMSD_OPEN:
        // The old driver is gone before the new one is constructed, so two of them never exist
        // side by side in this object. If the allocation fails the pointer is null, and the chip's
        // other operations report STATUS_INVALID_DEVICE_STATE until an open succeeds.
        delete m_pDmsd;
        m_pDmsd = new (NonPagedPool) CSpciDmsd(io, a[0] != 0);
        return m_pDmsd ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    case SPCI_OP_TUNER_OPEN:
        delete m_pTuner;
        m_pTuner = new (NonPagedPool) CSpciTuner(io);
        return m_pTuner ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    case SPCI_OP_DENC_OPEN:
        delete m_pDenc;
        m_pDenc = new (NonPagedPool) CSpciDenc(io);
        return m_pDenc ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    case SPCI_OP_TABLE_LENGTH:
    case SPCI_OP_TABLE_PAIR: {
        if (a[1] >= DMSD_TABLE_COUNT)
            return STATUS_INVALID_PARAMETER;
        const tChipTable& table = DmsdTable((DmsdChip)a[0], (DmsdTableId)a[1]);
        if (call.op == SPCI_OP_TABLE_LENGTH) {
            r[0] = ChipTableLength(table);
        } else {
            // Zeroed first, so r1 and r2 have defined values even if the lookup finds no pair and
            // fills nothing in.
            tChipPair pair = {0, 0};
            r[0] = ChipTablePair(table, a[2], &pair);
            r[1] = pair.sub;
            r[2] = pair.value;
        }
        return STATUS_SUCCESS;
    }
    default:
        break;
    }
    // Opens and table operations have returned by now, so two comparisons sort the rest: below 220
    // is the decoder, below 230 the tuner, anything else the encoder. Operation 222 fails the
    // first test and passes the second. An unused number such as 217 still goes to the decoder's
    // helper, which refuses it, or gets the state error when no decoder is open.
    if (call.op < SPCI_OP_TUNER_OPEN)
        return m_pDmsd ? CallDmsd(call, result) : STATUS_INVALID_DEVICE_STATE;
    if (call.op < SPCI_OP_DENC_OPEN)
        return m_pTuner ? CallTuner(call, result) : STATUS_INVALID_DEVICE_STATE;
    return m_pDenc ? CallDenc(call, result) : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS CSpciChips::CallDmsd(const SpciTestCall& call, SpciTestResult* result)
{
    // Calls through this base pointer exercise the abstract interface; the few made on m_pDmsd
    // itself use the concrete class.
    CSpciVirtDmsd* dmsd = m_pDmsd;
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    switch (call.op) {
    case SPCI_OP_DMSD_INIT:
        r[0] = dmsd->InitializeDMSD((int)a[0], (int)a[1]);
        r[1] = m_pDmsd->VideoEncoderIsSaa7121();
        break;
    case SPCI_OP_DMSD_SET_COLOR:
        r[0] = dmsd->SetVideoColor((int)a[0], a[1]);
        break;
    case SPCI_OP_DMSD_GET_COLOR:
        // The driver writes straight into the result: r0 is its return value, r1 the color value.
        r[0] = dmsd->GetVideoColor((int)a[0], &r[1]);
        break;
    case SPCI_OP_DMSD_SET_SOURCE:
        r[0] = dmsd->SetVideoSource(a[0]);
        break;
    case SPCI_OP_DMSD_GET_SOURCE:
        r[0] = dmsd->GetVideoSource(&r[1]);
        break;
    case SPCI_OP_DMSD_SET_STANDARD:
        r[0] = dmsd->SetVideoStandard(a[0]);
        break;
    case SPCI_OP_DMSD_GET_STANDARD:
        r[0] = dmsd->GetVideoStandard(&r[1]);
        break;
    case SPCI_OP_DMSD_IS525:
        r[0] = dmsd->Is525LinesVideo(&r[1]);
        break;
    case SPCI_OP_DMSD_HLOCK:
        r[0] = dmsd->IsDeviceInHLock(&r[1]);
        break;
    case SPCI_OP_DMSD_DEVICE_ID:
        r[0] = dmsd->GetDeviceId(&r[1]);
        break;
    case SPCI_OP_DMSD_SET_AUDIO:
        r[0] = dmsd->SetAudioSource(a[0]);
        break;
    case SPCI_OP_DMSD_GET_AUDIO:
        r[0] = dmsd->GetAudioSource(&r[1]);
        break;
    case SPCI_OP_DMSD_RELOAD:
        r[0] = dmsd->ReloadVideoDecoder((int)a[0]);
        break;
    case SPCI_OP_DMSD_SAMPLE_FRQ:
        r[0] = m_pDmsd->SetAudioSampleFrq(a[0] != 0);
        break;
    case SPCI_OP_DMSD_MEMBERS:
        // These two getters return plain values with no status, so r0 is not written here.
        r[1] = m_pDmsd->GetCurrentVideoSource();
        r[2] = m_pDmsd->GetVideoStandardFromMember();
        break;
    case SPCI_OP_DMSD_TERMINATE:
        r[0] = dmsd->TerminateDMSD();
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CSpciChips::CallTuner(const SpciTestCall& call, SpciTestResult* result)
{
    CSpciVirtTuner* tuner = m_pTuner;
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    switch (call.op) {
    case SPCI_OP_TUNER_INIT:
        r[0] = tuner->InitializeTUNER((int)a[0], a[1], a[2]);
        break;
    case SPCI_OP_TUNER_FREQUENCY:
        r[0] = tuner->SetFrequency(a[0]);
        break;
    case SPCI_OP_TUNER_PLL: {
        // The offset is signed but results are unsigned, so its bit pattern travels: -1 arrives as
        // 0xFFFFFFFF and the reader has to cast it back to long.
        long offset = 0;
        r[0] = tuner->GetPllOffset(&offset, &r[2]);
        r[1] = (unsigned long)offset;
        break;
    }
    case SPCI_OP_TUNER_CODE:
        // Here r0 is the control code asked for, not an error result.
        r[0] = tuner->GetControlCode(a[0]);
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CSpciChips::CallDenc(const SpciTestCall& call, SpciTestResult* result)
{
    CSpciVirtDenc* denc = m_pDenc;
    const unsigned long* a = call.arg;
    unsigned long* r = result->r;
    switch (call.op) {
    case SPCI_OP_DENC_INIT:
        r[0] = denc->InitializeDENC(0);
        // Asked after the initialization, so r1 gives the chip type as the driver knows it from
        // then on.
        r[1] = m_pDenc->IsSaa7121();
        break;
    case SPCI_OP_DENC_SET_SOURCE:
        r[0] = denc->SetVideoSource(a[0]);
        break;
    case SPCI_OP_DENC_SET_STANDARD:
        r[0] = denc->SetVideoStandard(a[0]);
        break;
    case SPCI_OP_DENC_CORRECT:
        r[0] = m_pDenc->CorrectSomeRegisters();
        break;
    case SPCI_OP_DENC_GET:
        r[0] = denc->GetVideoSource(&r[1]);
        denc->GetVideoStandard(&r[2]);
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}
