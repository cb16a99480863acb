// The card's SAA7146 bridge as the host's PCI function: its configuration space behind the bus driver's
// configuration requests, its register window at the address of its base address register (reached by the
// driver's READ_REGISTER_*/WRITE_REGISTER_*), its interrupt line on a vector of the host's interrupt thread,
// and host memory for its DMA masters. The one place where the host meets the bridge.
#pragma once

#include "card/saa7146.h"
#include "kshost/kshost.h"

class KsBridgeDevice : public KsRegisterSpace, public KsPciConfigSpace, public Saa7146InterruptSink,
                       public Saa7146Memory
{
  public:
    KsBridgeDevice(Saa7146Bridge& bridge, unsigned long vector) : bridge_(bridge), vector_(vector), window_(nullptr)
    {
    }
    ~KsBridgeDevice() { Detach(); }

    // Maps the register window and connects the line and the memory. False when the window's address is taken.
    bool Attach()
    {
        window_ = KsHostMapRegisters(this, bridge_.WindowAddress(), saa7146::kWindowSize);
        if (!window_)
            return false;
        bridge_.SetMemory(this);
        bridge_.SetInterruptSink(this);
        return true;
    }
    void Detach()
    {
        if (!window_)
            return;
        bridge_.SetInterruptSink(nullptr);
        bridge_.SetMemory(nullptr);
        KsHostSetInterruptLine(vector_, 0);
        KsHostUnmapRegisters(window_);
        window_ = nullptr;
    }

    // A device set-up on this function.
    KsDeviceSetup Setup(const char* driverKey)
    {
        KsDeviceSetup setup = {};
        setup.config = this;
        setup.driverKey = driverKey;
        setup.interruptVector = vector_;
        return setup;
    }

    unsigned long Read(unsigned long offset, int width) override { return bridge_.Read(offset, width); }
    void Write(unsigned long offset, int width, unsigned long value) override { bridge_.Write(offset, width, value); }
    unsigned long Read(unsigned long offset, void* buffer, unsigned long length) override
    {
        return bridge_.ConfigRead(offset, buffer, length);
    }
    unsigned long Write(unsigned long offset, const void* buffer, unsigned long length) override
    {
        return bridge_.ConfigWrite(offset, buffer, length);
    }
    void OnInterruptLine(bool asserted) override { KsHostSetInterruptLine(vector_, asserted ? 1 : 0); }
    // A range outside every live buffer is the driver's fault: a verifier stop.
    void* PhysicalToVirtual(ULONG physical, ULONG length) override
    {
        return KsHostPhysicalToVirtual(physical, length, 1);
    }

  private:
    KsBridgeDevice(const KsBridgeDevice&) = delete;
    KsBridgeDevice& operator=(const KsBridgeDevice&) = delete;

    Saa7146Bridge& bridge_;
    unsigned long vector_;
    void* window_;
};
