// A stream-class minidriver whose adapter holds the encoder chip library's record over the SAA7146 layer, as the
// MPEG ports do: tests call the library operation by operation through a property set, on the bridge model
// kshost puts behind the device, with the encoder chip on its DEBI bus.
#include "encoder/qlapi.h"
#include "ks/ksadapter.h"
#include "saa7146/spciio.h"
#include "tests/qltest/qlproto.h"

#include <string.h>

namespace {

// Gives tests the encoder chip library through one get-only property: the request carries a call
// record after its KSPROPERTY and takes back a result record. GetProperty zeroes the result and
// hands the call to Call, which runs one operation on the adapter's single _QL_INFO record and, on
// its common way out, copies the record's fields into the result. Interrupts reach the same record
// through g_pInfo, so its fields can change between two calls. QL_OP_SETUP comes before the
// operations that use the ports, because it puts the io and debi pointers into the record.
const GUID kTestSet = QLTEST_PROPSET_BYTES;
const ULONG kChipInterrupt = 0x00000008; // GPIO3
// On the SAA7146 the upper half of an MC1 write selects which bits of the lower half take effect,
// so 0x0880 in both halves sets bits 11 and 7 and leaves the rest alone.
const ULONG MC1_DEBI_ENABLE = 0x08800880;

// The interrupt callback gets no context pointer, so it finds the record here. The adapter's
// constructor sets it and its destructor clears it before freeing the record.
_QL_INFO* volatile g_pInfo;
// Counts ChipInterrupt calls since the adapter was made; handler runs asked for with QL_OP_HANDLER
// are not included.
volatile LONG g_HandlerCalls;

// The call is counted even when there is no record. Clearing transferFlags first keeps the flags
// of an earlier handler run from being taken for this one's.
void ChipInterrupt(unsigned long)
{
    InterlockedIncrement(&g_HandlerCalls);
    if (g_pInfo) {
        g_pInfo->transferFlags = 0;
        QLAPI_InterruptHandler(g_pInfo);
    }
}

void ToFields(const _QL_INFO& q, QlTestFields* f)
{
    f->dataReady = q.dataReady;
    f->playbackStandard = q.playbackStandard;
    f->commandPending = q.commandPending;
    f->pendingCommand = q.pendingCommand;
    f->transferDue = q.transferDue;
    f->endOfStream = q.endOfStream;
    f->stopped = q.stopped;
    f->mode = q.mode;
    f->status = q.status;
    f->irqEnable = q.irqEnable;
    f->parserState = q.parserState;
    f->transferFlags = q.transferFlags;
    f->bufferLevel = q.bufferLevel;
    f->counterAdvance = q.counterAdvance;
    f->previousCounter = q.previousCounter;
    f->checkThreshold = q.checkThreshold;
    f->tableIndex = q.tableIndex;
    f->streaming = q.streaming;
    f->streamStarted = q.streamStarted;
    f->checkMode = q.checkMode;
    f->lastLateness = q.lastLateness;
    f->referenceTime = q.referenceTime;
    // The two times are read relative to tableIndex and wrap: with the index at QL_TIME_TABLE - 1,
    // time0 is the last entry and time1 is entry 0.
    f->time0 = q.timeTable[q.tableIndex % QL_TIME_TABLE];
    f->time1 = q.timeTable[(q.tableIndex + 1) % QL_TIME_TABLE];
    f->lateCount = q.lateCount;
    f->earlyCount = q.earlyCount;
    f->checkEnable = q.checkEnable;
    f->handlerCalls = (unsigned long)g_HandlerCalls;
}

// Overwrites nearly the whole record, so a test that wants to change one field starts from the
// fields of an earlier result. status, irqEnable and handlerCalls are not written back. The narrow
// fields keep only their low bits: 0x1FF in a UCHAR field becomes 0xFF.
void FromFields(const QlTestFields& f, _QL_INFO* q)
{
    q->dataReady = (UCHAR)f.dataReady;
    q->playbackStandard = (UCHAR)f.playbackStandard;
    q->commandPending = (UCHAR)f.commandPending;
    q->pendingCommand = (USHORT)f.pendingCommand;
    q->transferDue = (UCHAR)f.transferDue;
    q->endOfStream = (UCHAR)f.endOfStream;
    q->stopped = (UCHAR)f.stopped;
    q->mode = f.mode;
    q->parserState = f.parserState;
    q->transferFlags = f.transferFlags;
    q->bufferLevel = f.bufferLevel;
    q->counterAdvance = f.counterAdvance;
    q->previousCounter = (USHORT)f.previousCounter;
    q->checkThreshold = f.checkThreshold;
    // Reduced before it is used, since the two table writes below index with the stored value.
    q->tableIndex = f.tableIndex % QL_TIME_TABLE;
    q->streaming = (UCHAR)f.streaming;
    q->streamStarted = (UCHAR)f.streamStarted;
    q->checkMode = f.checkMode;
    q->lastLateness = f.lastLateness;
    q->referenceTime = f.referenceTime;
    q->timeTable[q->tableIndex] = f.time0;
    q->timeTable[(q->tableIndex + 1) % QL_TIME_TABLE] = f.time1;
    q->lateCount = f.lateCount;
    q->earlyCount = f.earlyCount;
    q->checkEnable = f.checkEnable;
}

const USHORT* Image(ULONG which, ULONG* length)
{
    switch (which) {
    case 0:
        *length = QL_ENCINIT_WORDS;
        return us_encinit;
    case 1:
        *length = QL_ENCRUN_WORDS;
        return us_encrun;
    case 2:
        *length = QL_DECINIT_WORDS;
        return us_decinit;
    case 3:
        *length = QL_DECRUN_WORDS;
        return us_decrun;
    default:
        *length = 0;
        return nullptr;
    }
}

// r[0] gets the full length of the source, not the number of words copied, so a test can page
// through a long image. With length 100 and start 98, words 98 and 99 land in words[0] and
// words[1] and the rest stay zero; a start at or past the end copies nothing.
void CopyWords(const USHORT* from, ULONG length, ULONG start, QlTestResult* result)
{
    result->r[0] = length;
    for (ULONG i = 0; i < kQlTestWords && start + i < length; ++i)
        result->words[i] = from[start + i];
}

class CQlTestAdapter : public CKSStreamAdapter
{
  public:
    explicit CQlTestAdapter(PPORT_CONFIGURATION_INFORMATION config)
        : CKSStreamAdapter(config), m_Config(*config), m_Range(config->AccessRanges[0]), m_pRps(nullptr),
          m_pData(nullptr), m_IrqId(0)
    {
        // The copied configuration must point at the adapter's own range before CSpciIo is given
        // it; otherwise it would still refer to the caller's array.
        m_Config.AccessRanges = &m_Range;
        m_pIo = new (NonPagedPool) CSpciIo(&m_Config);
        // The DEBI object takes the io object by reference, so it is made only if that exists. A
        // failed allocation here surfaces later, when GetProperty checks the pointers.
        m_pDebi = m_pIo ? new (NonPagedPool) CSpciDebi(*m_pIo, nullptr) : nullptr;
        m_pInfo = new (NonPagedPool) _QL_INFO;
        g_HandlerCalls = 0;
        g_pInfo = m_pInfo;
    }

    ~CQlTestAdapter() override
    {
        // Teardown order matters: the callback is unregistered while m_pIo still exists, g_pInfo
        // is cleared before the record goes, and the DEBI object is deleted before the io object
        // it refers to.
        if (m_IrqId && m_pIo)
            m_pIo->UnregisterIsr(m_IrqId);
        g_pInfo = nullptr;
        delete m_pRps;
        delete m_pData;
        delete m_pInfo;
        delete m_pDebi;
        delete m_pIo;
    }

    CKSStream* Stream(ULONG) override { return nullptr; }
    int StreamCount() override { return 0; }
    void AdapterInfo(PKSTOPOLOGY* topology, ULONG* propertySetCount, PKSPROPERTY_SET* propertySets) override
    {
        *topology = nullptr;
        *propertySetCount = 1;
        *propertySets = (PKSPROPERTY_SET)kDeviceSets;
    }

    BOOLEAN OnInterrupt() override { return m_pIo && m_pIo->MasterIsr() ? TRUE : FALSE; }

    void GetProperty(PHW_STREAM_REQUEST_BLOCK srb) override
    {
        PSTREAM_PROPERTY_DESCRIPTOR descriptor = srb->CommandData.PropertyInfo;
        if (!IsEqualGUID(descriptor->Property->Set, kTestSet)) {
            CKSStreamAdapter::GetProperty(srb);
            return;
        }
        const QlTestCall* call = (const QlTestCall*)(descriptor->Property + 1);
        QlTestResult* result = (QlTestResult*)descriptor->PropertyInfo;
        memset(result, 0, sizeof(*result));
        NTSTATUS status = m_pIo && m_pDebi && m_pInfo ? Call(*call, result) : STATUS_INSUFFICIENT_RESOURCES;
        // A failed call reports zero bytes, so the caller must not read the result.
        srb->ActualBytesTransferred = NT_SUCCESS(status) ? sizeof(QlTestResult) : 0;
        CompleteRequest(srb, status);
    }

  private:
    static const KSPROPERTY_ITEM kTestItems[];
    static const KSPROPERTY_SET kDeviceSets[];

    // The MPEG ports' common set-up of the record and the DEBI port.
    NTSTATUS Setup(ULONG rpsBytes, ULONG standard)
    {
        // Initialises the record before the pointers and the standard are stored, so that they are
        // set on top of the library's starting values.
        QLAPI_QL_INFO_Init(m_pInfo);
        m_pIo->SetReg(CSpciIo::MC1, MC1_DEBI_ENABLE, 1);
        m_pInfo->io = m_pIo;
        m_pInfo->debi = m_pDebi;
        m_pInfo->playbackStandard = (UCHAR)standard;
        CSpciDebi::tDebiSetup setup = {15, 0, 0, 1, 1, 0, 0, 0};
        m_pDebi->Setup(&setup);
        m_pDebi->Out16(QL_PORT_IRQ_ENABLE, 0, 1);
        // Each set-up replaces the RPS buffer. With rpsBytes 0 there is none, rpsBuffer is null
        // and the set-up still succeeds; otherwise a size of 0 means the object exists but got no
        // memory.
        delete m_pRps;
        m_pRps = rpsBytes ? new CSpciDmaMem(m_pIo->GetDmaAdapter(), rpsBytes, 0) : nullptr;
        m_pInfo->rpsBuffer = m_pRps;
        return !rpsBytes || (m_pRps && m_pRps->GetSize()) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }

    NTSTATUS Call(const QlTestCall& call, QlTestResult* result)
    {
        const unsigned long* a = call.arg;
        unsigned long* r = result->r;
        _QL_INFO* q = m_pInfo;
        switch (call.op) {
        case QL_OP_SETUP:
            // Returns past the field copy at the end, so the result's fields stay zero; QL_OP_GET
            // reads them.
            return Setup(a[0], a[1]);
        case QL_OP_LOAD: {
            // Passed by address, so r[1] shows the type as the library left it.
            ULONG type = a[1];
            r[0] = (ULONG)QLAPI_LoadMicroCode(q, a[0], &type);
            r[1] = type;
            break;
        }
        case QL_OP_START:
            r[0] = (ULONG)QLAPI_Start(q);
            break;
        case QL_OP_STOP:
            QLAPI_Stop(q);
            break;
        case QL_OP_RESUME:
            QLAPI_Resume(q);
            break;
        case QL_OP_RESET:
            QLAPI_ResetQL5840B(q, m_pIo);
            break;
        case QL_OP_HANDLER:
            q->transferFlags = 0;
            QLAPI_InterruptHandler(q);
            break;
        case QL_OP_PARSE:
            qlProcessHIUCommand(q);
            break;
        case QL_OP_DATA_REQUEST:
            qlProcessDataTransfer(q);
            break;
        case QL_OP_SEND:
            r[0] = (ULONG)qlSendCommand(q, (USHORT)a[0]);
            break;
        case QL_OP_INPORT:
            r[0] = QLAPI_Inport(q, a[0], "test");
            break;
        case QL_OP_OUTPORT:
            QLAPI_Outport(q, a[0], a[1], "test");
            break;
        case QL_OP_ARRAY: {
            // The copy below holds QL_ENCINIT_WORDS words, and a larger count would read past it.
            if (a[1] > QL_ENCINIT_WORDS)
                return STATUS_INVALID_PARAMETER;
            USHORT* words = new (NonPagedPool) USHORT[QL_ENCINIT_WORDS];
            if (!words)
                return STATUS_INSUFFICIENT_RESOURCES;
            memcpy(words, us_encinit, sizeof(USHORT) * QL_ENCINIT_WORDS);
            // Inverts one word so that the array differs from the built-in image in one place:
            // 0x1234 becomes 0xEDCB. An index of QL_ENCINIT_WORDS or more leaves the copy intact.
            // The shared image itself is never changed.
            if (a[2] < QL_ENCINIT_WORDS)
                words[a[2]] = (USHORT)~words[a[2]];
            r[0] = (ULONG)QLAPI_OutportArrayUS(q, a[0], words, a[1]);
            delete[] words;
            break;
        }
        case QL_OP_SET:
            FromFields(call.fields, q);
            break;
        // Nothing to run: the copy after the switch delivers the fields.
        case QL_OP_GET:
            break;
        case QL_OP_DATA_BUFFER:
            delete m_pData;
            m_pData = new CSpciDmaMem(m_pIo->GetDmaAdapter(), a[0], (int)a[1]);
            if (!m_pData || !m_pData->GetSize())
                return STATUS_INSUFFICIENT_RESOURCES;
            r[0] = m_pData->GetPageTablePhyAddr();
            r[1] = m_pData->GetMemPhyAddr(0);
            break;
        case QL_OP_RPS:
            // m_pData is null until QL_OP_DATA_BUFFER has made a buffer.
            r[0] = (ULONG)QLAPI_RPSDataTransfer(q, m_pData, a[0]);
            r[1] = m_pRps ? m_pRps->GetMemPhyAddr(0) : 0;
            break;
        case QL_OP_RPS_WORDS: {
            if (!m_pRps)
                return STATUS_INVALID_DEVICE_STATE;
            const ULONG* words = (const ULONG*)m_pRps->GetMemPointer();
            // The size is in bytes and the window in ULONGs: a 4096-byte buffer gives a count of
            // 1024, and reading from 1022 returns the last two.
            ULONG count = m_pRps->GetSize() / sizeof(ULONG);
            r[0] = count;
            for (ULONG i = 0; i < kQlTestWords && a[0] + i < count; ++i)
                result->words[i] = words[a[0] + i];
            break;
        }
        case QL_OP_IRQ:
            // Asking twice for the same state changes nothing, so the handler is never registered
            // a second time over a live id.
            if (a[0] && !m_IrqId) {
                m_IrqId = m_pIo->RegisterIsr(kChipInterrupt, ChipInterrupt);
            } else if (!a[0] && m_IrqId) {
                m_pIo->UnregisterIsr(m_IrqId);
                m_IrqId = 0;
            }
            r[0] = m_IrqId;
            break;
        case QL_OP_IMAGE: {
            ULONG length = 0;
            const USHORT* image = Image(a[0], &length);
            if (!image)
                return STATUS_INVALID_PARAMETER;
            CopyWords(image, length, a[1], result);
            break;
        }
        case QL_OP_BUILTIN:
            if (a[0])
                CopyWords(us_current_par, QL_PARAM_WORDS, a[1], result);
            else
                CopyWords(us_current_hdr, QL_HEADER_WORDS, a[1], result);
            break;
        case QL_OP_READ_FILE: {
            USHORT* words = new (NonPagedPool) USHORT[QL_PARAM_CAPACITY];
            WCHAR* path = new (NonPagedPool) WCHAR[260];
            if (words && path) {
                // Copies at most 259 characters and ends the path itself, as the caller's array
                // may hold no terminator.
                memcpy(path, call.path, 259 * sizeof(WCHAR));
                path[259] = 0;
                ULONG count = 0;
                int taken = qlLoadWordFile(path, (int)a[0], words, &count);
                CopyWords(words, count, a[1], result);
                // Must follow CopyWords, which leaves the length in r[0]; here r[0] becomes the
                // loader's answer and the length moves to r[1].
                r[0] = (ULONG)taken;
                r[1] = count;
            }
            // Both are freed before the check, which covers the case where only one allocation
            // succeeded, since delete[] accepts null.
            delete[] words;
            delete[] path;
            if (!words || !path)
                return STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        case QL_OP_SLEEP_MS:
            qlPassiveLevelSleep(a[0]);
            break;
        default:
            return STATUS_INVALID_PARAMETER;
        }
        ToFields(*q, &result->fields);
        return STATUS_SUCCESS;
    }

    PORT_CONFIGURATION_INFORMATION m_Config;
    ACCESS_RANGE m_Range;
    CSpciIo* m_pIo;
    CSpciDebi* m_pDebi;
    _QL_INFO* m_pInfo;
    // Owned here, while the record's rpsBuffer is only a borrowed pointer to it.
    CSpciDmaMem* m_pRps;
    CSpciDmaMem* m_pData;
    // Zero means that no handler is registered.
    ULONG m_IrqId;
};

// TRUE marks get as supported and FALSE marks set as not. The two sizes are the minimums for the
// request and the result, which GetProperty relies on when it casts both buffers without checking
// their lengths.
const KSPROPERTY_ITEM CQlTestAdapter::kTestItems[] = {
    DEFINE_KSPROPERTY_ITEM(QLTEST_PROP_CALL, TRUE, sizeof(KSPROPERTY) + sizeof(QlTestCall), sizeof(QlTestResult),
                           FALSE, nullptr, 0, nullptr, nullptr, 0),
};

const KSPROPERTY_SET CQlTestAdapter::kDeviceSets[] = {
    DEFINE_KSPROPERTY_SET(&kTestSet, 1, CQlTestAdapter::kTestItems, 0, nullptr),
};

class CQlTestDriver : public CKSStreamDriver
{
  public:
    NTSTATUS DriverEntry(PUNICODE_STRING registryPath) override
    {
        return Register(registryPath, true, 0, 0, true, false, PAGE_SIZE, true, 0);
    }
    CKSStreamAdapter* NewAdapter(PPORT_CONFIGURATION_INFORMATION config) override
    {
        return new (NonPagedPool) CQlTestAdapter(config);
    }
};

} // namespace

CKSDriver* _Create_Driver_()
{
    return new (NonPagedPool) CQlTestDriver;
}
