// The adapter object of one device: made at SRB_INITIALIZE_DEVICE, deleted at SRB_UNINITIALIZE_DEVICE. Its
// pointer is the whole device extension the stream class keeps for the device.
#pragma once

#include "kernel/regkey.h"
#include "ks/ksdriver.h"

class CKSStream;

class CKSStreamAdapter
{
  public:
    explicit CKSStreamAdapter(PPORT_CONFIGURATION_INFORMATION config);
    virtual ~CKSStreamAdapter() {}

    // Sets the size of the stream descriptor the class asks for next and completes the initialisation.
    virtual void CompleteAdapterInit(PHW_STREAM_REQUEST_BLOCK srb);
    // At device IRQL: whether the device interrupted.
    virtual BOOLEAN OnInterrupt();
    virtual void OnRequest(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnCancel(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnTimeout(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnGetDataIntersection(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void GetStreamInfo(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OpenStream(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void CloseStream(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void GetProperty(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void SetProperty(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb);
    virtual void OnUnknownCommand(PHW_STREAM_REQUEST_BLOCK srb);
    // The stream object of a stream number, or null.
    virtual CKSStream* Stream(ULONG number) = 0;
    virtual int StreamCount() = 0;
    // The filter's topology and its device property sets.
    virtual void AdapterInfo(PKSTOPOLOGY* topology, ULONG* propertySetCount, PKSPROPERTY_SET* propertySets) = 0;

    // Sets the status and completes a device request.
    void CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status);
    // The device's driver registry key, or a subkey of it; the caller deletes the key. Null when it does not
    // open.
    CRegKey* DeviceKey(const WCHAR* subkey);
    PDEVICE_OBJECT PhysicalDevice() const { return m_pPhysicalDevice; }
    bool IsClassSync() const { return m_bClassSync; }

    // The stream a stream request is for, or null.
    static CKSStream* StreamFromSrb(PHW_STREAM_REQUEST_BLOCK srb);

  private:
    CKSStreamAdapter(const CKSStreamAdapter&) = delete;
    CKSStreamAdapter& operator=(const CKSStreamAdapter&) = delete;

    PVOID m_pDeviceExtension;
    PDEVICE_OBJECT m_pPhysicalDevice;
    bool m_bClassSync;
};
