// NUVision.ax: the access objects of a Nogatech capture filter, carried out as transfers through the
// filter's chip property set. Every call is logged through the debug trace ("NUVision").
#define NUVISION_BUILD
#include "nuvision/nuvision.h"

#include "dbgtrace/dbgtrace.h"

#include <new>

#include <stdarg.h>

namespace
{

void Trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DbgTraceV("NUVision", format, args);
    va_end(args);
}

// One class serves both kinds of access: the target fixed at construction goes into each transfer
// record, and the driver side sorts out registers from the I2C bus.
class NtIo : public INTIo
{
  public:
    // Takes a reference of its own, because NewIo releases the one it got from QueryInterface.
    NtIo(IKsPropertySet* set, DWORD target) : set_(set), target_(target) { set_->AddRef(); }

    // Gives nothing back, so the object still works after Close.
    long __stdcall Close() override
    {
        Trace("Close(%lu)", target_);
        return 0;
    }
    long __stdcall Read(DWORD address, BYTE* buffer, DWORD count) override
    {
        NT_TRANSFER t = {target_, address, count};
        DWORD returned = 0;
        // The checks run left to right, so a null buffer, a count of 0 or one above 16 (17, say)
        // returns 1 without reaching the filter. A short read fails too: 4 bytes asked for and 2
        // returned gives 1.
        const bool ok = buffer && count && count <= NT_TRANSFER_MAX &&
                        SUCCEEDED(set_->Get(NT_PROPSET_CHIP, NT_PROPERTY_TRANSFER, &t, sizeof(t), buffer, count,
                                            &returned)) &&
                        returned == count;
        Trace("Read(%lu, %02lX, %lu) = %d", target_, address, count, ok ? 0 : 1);
        return ok ? 0 : 1;
    }
    long __stdcall Write(DWORD address, const BYTE* buffer, DWORD count) override
    {
        NT_TRANSFER t = {target_, address, count};
        // Set reports no byte count, so its HRESULT alone decides success. Its data parameter is
        // not const, hence the cast.
        const bool ok = buffer && count && count <= NT_TRANSFER_MAX &&
                        SUCCEEDED(set_->Set(NT_PROPSET_CHIP, NT_PROPERTY_TRANSFER, &t, sizeof(t),
                                            const_cast<BYTE*>(buffer), count));
        Trace("Write(%lu, %02lX, %lu) = %d", target_, address, count, ok ? 0 : 1);
        return ok ? 0 : 1;
    }

  private:
    IKsPropertySet* set_; // held for the module's life, with the filter behind it
    DWORD target_;
};

long NewIo(IBaseFilter* filter, INTIo** io, DWORD target)
{
    if (!io)
        return 1;
    *io = nullptr;
    // From here on *io is already null, so each later failure leaves the caller with a null
    // object.
    if (!filter)
        return 1;
    IKsPropertySet* set = nullptr;
    if (FAILED(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&set))))
        return 1;
    DWORD support = 0;
    const HRESULT hr = set->QuerySupported(NT_PROPSET_CHIP, NT_PROPERTY_TRANSFER, &support);
    long result = 1;
    // Both bits are required, since one object does both Read and Write; a filter that supports
    // only get is refused.
    if (SUCCEEDED(hr) && (support & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) ==
                             (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) {
        *io = new (std::nothrow) NtIo(set, target);
        result = *io ? 0 : 1;
    }
    // Drops the query's reference on both paths; a created NtIo keeps its own.
    set->Release();
    return result;
}

} // namespace

NUVISION_API long NewNTAsicIo(IBaseFilter* filter, INTIo** io)
{
    const long result = NewIo(filter, io, NT_TARGET_ASIC);
    Trace("NewNTAsicIo = %ld", result);
    return result;
}

NUVISION_API long NewNTI2cIo(IBaseFilter* filter, INTIo** io)
{
    const long result = NewIo(filter, io, NT_TARGET_I2C);
    Trace("NewNTI2cIo = %ld", result);
    return result;
}
