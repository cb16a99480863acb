#include "saa7146/spciio.h"

#include "saa7146/spciirq.h"

CList* CSpciIo::m_pGlobalData;

namespace {

const int kWindowSize = 512;

// The MC2 value that uploads a register after a write, by dword of the window up to I2C_STATUS: the low half
// selects the shadow group, the high half enables those bits. The bytes of 0x48 and the halves of 0x54 each
// have their own group and are found before the table; a whole write of either register uploads all of them.
const ULONG kUploadByDword[0x94 / 4] = {
    0x00040004, 0x00040004, 0x00040004, 0x00040004, 0x00040004, 0x00040004, // video DMA 1
    0x00080008, 0x00080008, 0x00080008, 0x00080008, 0x00080008, 0x00080008, // video DMA 2
    0x00100010, 0x00100010, 0x00100010, 0x00100010, 0x00100010, 0x00100010, // video DMA 3
    0x001E001E,                                                             // 0x48: the burst bytes
    0,                                                                      // 0x4C: audio burst, not shadowed
    0x06000600,                                                             // 0x50: DD1 init
    0x06000600,                                                             // 0x54: both DD1 stream halves
    0x01000100,                                                             // 0x58: BRS
    0x00200020, 0x00200020, 0x00200020,                                     // 0x5C-0x64: HPS, vertical
    0x00400040, 0x00400040, 0x00400040,                                     // 0x68-0x70: horizontal, BCS
    0x00200020, 0x00200020,                                                 // 0x74, 0x78: chroma key, clip
    0x00020002, 0x00020002, 0x00020002, 0x00020002,                         // 0x7C-0x88: DEBI
    0x00010001, 0x00010001,                                                 // 0x8C, 0x90: I2C
};

struct SpecialUpload {
    int reg;
    ULONG upload;
};

const SpecialUpload kSpecialUploads[] = {
    {0x48, 0x00040004}, {0x49, 0x00080008}, {0x4A, 0x00100010}, {0x4B, 0x00020002},
    {0x54, 0x04000400}, {0x56, 0x02000200},
};

bool Holds(CList& list, void* data)
{
    for (void* at = list.GetHead(); at; at = list.GetNext(at)) {
        if (at == data)
            return true;
    }
    return false;
}

} // namespace

// Which space a register number addresses, where, and at what width.
CSpciIo::Access CSpciIo::Classify(int reg, ULONG* offset, int* width)
{
    if (reg >= 0 && reg < kWindowSize) {
        if (reg >= 0x48 && reg <= 0x4B) {
            *offset = reg;
            *width = 1;
        } else if (reg == 0x54 || reg == 0x56) {
            *offset = reg;
            *width = 2;
        } else {
            *offset = reg & ~3;
            *width = 4;
        }
        return ACCESS_WINDOW;
    }
    if (reg < CONFIG_SPACE || reg > CONFIG_SPACE + 0xFF)
        return ACCESS_NONE;
    ULONG config = reg - CONFIG_SPACE;
    if (config <= 6 && config % 2 == 0)
        *width = 2;
    else if ((config >= 0x08 && config <= 0x0F) || (config >= 0x3C && config <= 0x3F))
        *width = 1;
    else if ((config >= 0x10 && config <= 0x38 && config % 4 == 0) || config == 0x80)
        *width = 4;
    else
        return ACCESS_NONE;
    *offset = config;
    return ACCESS_CONFIG;
}

ULONG CSpciIo::RegRead(ULONG offset, int width)
{
    PUCHAR address = m_pDevice->registers + offset;
    switch (width) {
    case 1:
        return READ_REGISTER_UCHAR(address);
    case 2:
        return READ_REGISTER_USHORT((PUSHORT)address);
    default:
        return READ_REGISTER_ULONG((PULONG)address);
    }
}

void CSpciIo::RegWrite(ULONG offset, int width, ULONG value)
{
    PUCHAR address = m_pDevice->registers + offset;
    switch (width) {
    case 1:
        WRITE_REGISTER_UCHAR(address, (UCHAR)value);
        break;
    case 2:
        WRITE_REGISTER_USHORT((PUSHORT)address, (USHORT)value);
        break;
    default:
        WRITE_REGISTER_ULONG((PULONG)address, value);
        break;
    }
}

// Configuration requests wait for the bus driver: passive level only. A failed read gives 0.
ULONG CSpciIo::ConfigAccess(bool read, ULONG offset, int width, ULONG value)
{
    ULONG data = read ? 0 : value;
    NTSTATUS status = m_pDevice->config->SendIrp(read, &data, offset, width);
    return read && NT_SUCCESS(status) ? data : 0;
}

CSpciIo::CSpciIo(PPORT_CONFIGURATION_INFORMATION config)
    : m_pPhysicalDevice(config->PhysicalDeviceObject), m_DeviceNumber(0), m_bValid(0), m_Revision(0),
      m_pDevice(nullptr), m_bCopy(0)
{
    // A device whose window the system did not map has no registers to reach: the instance stays invalid.
    if (config->NumberOfAccessRanges != 1 || config->AccessRanges[0].RangeLength != kWindowSize ||
        !config->AccessRanges[0].RangeStart.QuadPart)
        return;
    PDEVICE_OBJECT self = config->ClassDeviceObject;
    for (PDEVICE_OBJECT device = self->DriverObject->DeviceObject; device && device != self;
         device = device->NextDevice)
        ++m_DeviceNumber;

    if (!m_pGlobalData && !(m_pGlobalData = new (NonPagedPool) CList))
        return;
    tSpciDevice* record = nullptr;
    for (void* data = m_pGlobalData->GetHead(); data; data = m_pGlobalData->GetNext(data)) {
        if (((tSpciDevice*)data)->deviceNumber == m_DeviceNumber) {
            record = (tSpciDevice*)data;
            break;
        }
    }
    if (!record) {
        record = new (NonPagedPool) tSpciDevice;
        if (record) {
            KeInitializeMutex(&record->i2cLock, 1);
            record->owner = this;
            record->deviceNumber = m_DeviceNumber;
            m_pGlobalData->AddTail(record);
            if (!Holds(*m_pGlobalData, record)) { // the list had no room for it
                delete record;
                record = nullptr;
            }
        }
        if (!record) {
            if (!m_pGlobalData->GetHead()) {
                delete m_pGlobalData;
                m_pGlobalData = nullptr;
            }
            return;
        }
    }
    ++record->useCount;
    m_pDevice = record;
    if (record->owner == this) {
        if (!StartOwner(config))
            return;
    } else {
        // Another instance on the device is usable when the owner got it going; it reads the revision itself,
        // as nothing hands it the owner's.
        if (!record->registers || !record->config)
            return;
        m_bValid = 1;
        ReadRevision();
    }
    m_bValid = 1;
}

bool CSpciIo::StartOwner(PPORT_CONFIGURATION_INFORMATION config)
{
    DEVICE_DESCRIPTION description;
    RtlZeroMemory(&description, sizeof(description));
    description.Version = DEVICE_DESCRIPTION_VERSION;
    description.Master = TRUE;
    description.ScatterGather = TRUE;
    description.AutoInitialize = TRUE;
    description.Dma32BitAddresses = TRUE;
    description.InterfaceType = PCIBus;
    description.DmaWidth = Width32Bits;
    description.DmaSpeed = TypeF;
    description.MaximumLength = 0xFFFFFFFF;
    ULONG mapRegisters = 0xFFFFFFFF / PAGE_SIZE + 1;
    m_pDevice->dmaAdapter = IoGetDmaAdapter(m_pPhysicalDevice, &description, &mapRegisters);
    if (!m_pDevice->dmaAdapter)
        return false;
    m_pDevice->config = new (NonPagedPool) CPCIRegisterSet(m_pPhysicalDevice);
    if (!m_pDevice->config)
        return false;
    m_pDevice->registers = (PUCHAR)(ULONG_PTR)config->AccessRanges[0].RangeStart.QuadPart;
    m_bValid = 1;
    if (!m_pDevice->irq) {
        SetReg(IER, 0, 1);
        m_pDevice->irq = new (NonPagedPool) CSpciIrq(*this);
        if (!m_pDevice->irq) {
            m_bValid = 0;
            return false;
        }
    }
    ReadRevision();
    return true;
}

// Revision 1 parts with bit 31 of the chip's status dword set behave as revision 2.
void CSpciIo::ReadRevision()
{
    UCHAR revision = (UCHAR)GetReg(CONFIG_REVISION);
    if (revision == 1 && (GetReg(CONFIG_CHIP_STATUS) & 0x80000000))
        revision = 2;
    m_Revision = revision;
}

CSpciIo::CSpciIo(const CSpciIo& other)
    : m_pPhysicalDevice(other.m_pPhysicalDevice), m_DeviceNumber(other.m_DeviceNumber), m_bValid(other.m_bValid),
      m_Revision(other.m_Revision), m_pDevice(other.m_pDevice), m_bCopy(1)
{
}

CSpciIo::~CSpciIo()
{
    if (m_bCopy || !m_pDevice)
        return;
    if (--m_pDevice->useCount)
        return;
    delete m_pDevice->irq;
    delete m_pDevice->config;
    // The adapter goes back with the record; the system keeps none for a driver that is gone.
    if (m_pDevice->dmaAdapter)
        m_pDevice->dmaAdapter->DmaOperations->PutDmaAdapter(m_pDevice->dmaAdapter);
    m_pGlobalData->Remove(m_pDevice);
    delete m_pDevice;
    if (!m_pGlobalData->GetHead()) {
        delete m_pGlobalData;
        m_pGlobalData = nullptr;
    }
}

unsigned long CSpciIo::GetReg(int reg)
{
    ULONG offset;
    int width;
    if (!m_bValid)
        return 0;
    switch (Classify(reg, &offset, &width)) {
    case ACCESS_WINDOW:
        return RegRead(offset, width);
    case ACCESS_CONFIG:
        return ConfigAccess(true, offset, width, 0);
    default:
        return 0;
    }
}

void CSpciIo::SetReg(int reg, unsigned long value, int upload)
{
    ULONG offset;
    int width;
    if (!m_bValid)
        return;
    switch (Classify(reg, &offset, &width)) {
    case ACCESS_WINDOW:
        RegWrite(offset, width, value);
        if (upload) {
            ULONG mask = GetUploadMask(reg);
            if (mask)
                UploadRegs(mask);
        }
        break;
    case ACCESS_CONFIG:
        ConfigAccess(false, offset, width, value);
        break;
    default:
        break;
    }
}

void CSpciIo::SetRegMask(int reg, unsigned long value, unsigned long mask, int upload)
{
    ULONG offset;
    int width;
    if (!m_bValid || Classify(reg, &offset, &width) != ACCESS_WINDOW)
        return;
    RegWrite(offset, width, (RegRead(offset, width) & ~mask) | (value & mask));
    if (upload) {
        ULONG uploadMask = GetUploadMask(reg);
        if (uploadMask)
            UploadRegs(uploadMask);
    }
}

void CSpciIo::SetRegList(tRegList* list, int upload)
{
    if (!m_bValid || !list)
        return;
    ULONG uploads = 0;
    for (ULONG i = 0; i < list->count; ++i) {
        const tRegEntry& entry = list->entries[i];
        if (entry.mask == 0xFFFFFFFF)
            SetReg(entry.reg, entry.value, 0);
        else
            SetRegMask(entry.reg, entry.value, entry.mask, 0);
        uploads |= GetUploadMask(entry.reg);
    }
    // One upload for the whole list: the groups it touched take their new values together.
    if (upload && uploads)
        UploadRegs(uploads);
}

unsigned long CSpciIo::GetUploadMask(int reg)
{
    for (const SpecialUpload& special : kSpecialUploads) {
        if (special.reg == reg)
            return special.upload;
    }
    if (reg < 0 || reg > I2C_STATUS)
        return 0;
    return kUploadByDword[reg >> 2];
}

void CSpciIo::UploadRegs(unsigned long mask)
{
    if (m_bValid)
        RegWrite(MC2, 4, mask);
}

unsigned long CSpciIo::RegisterIsr(unsigned long mask)
{
    CSpciIrq* irq = GetIrq();
    return m_bValid && irq ? irq->RegisterRing0Isr(mask, this, ISR_TYPE_OBJECT) : 0;
}

unsigned long CSpciIo::RegisterIsr(unsigned long mask, void (*function)(unsigned long))
{
    CSpciIrq* irq = GetIrq();
    return m_bValid && irq ? irq->RegisterRing0Isr(mask, (void*)function, ISR_TYPE_FUNCTION) : 0;
}

int CSpciIo::UnregisterIsr(unsigned long id)
{
    CSpciIrq* irq = GetIrq();
    return m_bValid && irq ? irq->UnregisterIsr(id) : 0;
}

int CSpciIo::MasterIsr()
{
    CSpciIrq* irq = GetIrq();
    return m_bValid && irq ? irq->OnHardwareInt() : 0;
}
