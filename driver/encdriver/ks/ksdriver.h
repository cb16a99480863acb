// The driver object of a stream-class minidriver. The stream class owns the device objects and the IRPs and
// calls the minidriver through plain function pointers; these classes turn those calls into virtual calls on
// the one driver object and on the adapter object of each device.
#pragma once

#include "kernel/unicodestring.h"

class CKSStreamAdapter;

class CKSDriver
{
  public:
    // The one driver instance of the image.
    static CKSDriver* m_pDriver;

    virtual ~CKSDriver() {}
    // Called once from the image's entry point: keeps the instance, the driver object and a copy of the
    // registry path, then runs the driver's own DriverEntry.
    NTSTATUS Init(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
    PDRIVER_OBJECT DriverObject() const { return m_pDriverObject; }

    virtual NTSTATUS DriverEntry(PUNICODE_STRING registryPath) = 0;

  protected:
    CKSDriver() : m_pDriverObject(nullptr) {}

  private:
    CKSDriver(const CKSDriver&) = delete;
    CKSDriver& operator=(const CKSDriver&) = delete;

    PDRIVER_OBJECT m_pDriverObject;
    CUnicodeString m_RegistryPath;
};

// Made by the card's own code: the concrete driver object, zero-filled from non-paged pool, or null.
CKSDriver* _Create_Driver_();

class CKSStreamDriver : public CKSDriver
{
  public:
    virtual void OnRequest(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnCreateAdapter(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnCloseAdapter(PHW_STREAM_REQUEST_BLOCK srb);
    // The adapter object of a device being initialised, or null.
    virtual CKSStreamAdapter* NewAdapter(PPORT_CONFIGURATION_INFORMATION config) = 0;

    // Registers the minidriver with the stream class.
    NTSTATUS Register(PUNICODE_STRING registryPath, bool hasInterrupt, ULONG requestExtensionSize,
                      ULONG filterExtensionSize, bool busMaster, bool dma24Bit, ULONG bufferAlignment,
                      bool turnOffSynchronization, ULONG dmaBufferSize);

    // The routines the stream class calls.
    static VOID STREAMAPI DispatchRequest(PHW_STREAM_REQUEST_BLOCK srb);
    static VOID STREAMAPI DispatchCancel(PHW_STREAM_REQUEST_BLOCK srb);
    static VOID STREAMAPI DispatchTimeout(PHW_STREAM_REQUEST_BLOCK srb);
    static BOOLEAN STREAMAPI DispatchInterrupt(PVOID deviceExtension);

    static CKSStreamDriver* Driver() { return static_cast<CKSStreamDriver*>(m_pDriver); }
    // The adapter a device extension holds (null before initialisation and after it is gone).
    static CKSStreamAdapter* AdapterFromExtension(PVOID deviceExtension);
    static CKSStreamAdapter* Adapter(PHW_STREAM_REQUEST_BLOCK srb);
    // Completes a device request of the driver itself (initialise, uninitialise).
    static void CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status);

    // True when the stream class serialises the requests it sends (and wants ready-for-next notifications).
    bool IsClassSync() const { return m_bClassSync; }

  protected:
    CKSStreamDriver() : m_bClassSync(false) {}

  private:
    // The stream class gives a minidriver no unload call of its own: the driver object chains its unload in
    // front of the class's, so the object does not outlive the image.
    static VOID NTAPI DispatchUnload(PDRIVER_OBJECT driver);
    static PDRIVER_UNLOAD s_ClassUnload;

    bool m_bClassSync;
};
