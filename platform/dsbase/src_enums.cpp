/*
 * Lets COM callers walk a filter's pins and a pin's media types. Both enumerators keep a position
 * and the version number their owner had when they were made. Next, Skip and Clone compare that
 * number with the owner's present one and answer VFW_E_ENUM_OUT_OF_SYNC when they differ, until
 * Reset takes the new number and returns to position 0. No list is stored: items are asked of the
 * owner one by one.
 */
#include "dsbase/enums.h"

#include "dsbase/filter.h"
#include "dsbase/pin.h"

#include <new>

DsEnumPins::DsEnumPins(DsFilter* filter, ULONG position)
    : DsUnknown("DsEnumPins", nullptr), filter_(filter), position_(position),
      version_(filter->GetPinVersion())
{
    // Keeps filter_ valid while a client still holds the enumerator; the destructor gives the
    // reference back.
    filter_->AddRef();
}

DsEnumPins::~DsEnumPins()
{
    filter_->Release();
}

STDMETHODIMP DsEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IEnumPins))
        return DsGetInterface(static_cast<IEnumPins*>(this), ppv);
    return DsUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP DsEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched)
{
    // fetched may be null only for a count of 0 or 1, where the return code alone tells whether
    // the pin came.
    if (!pins || (count > 1 && !fetched))
        return E_POINTER;
    if (fetched)
        *fetched = 0;
    if (version_ != filter_->GetPinVersion())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG n = 0;
    int total = filter_->GetPinCount();
    while (n < count && (int)position_ < total) {
        DsPin* pin = filter_->GetPin((int)position_);
        ++position_;
        // A null pin uses up its position but no place in the array, so the pins returned have no
        // gaps between them.
        if (!pin)
            continue;
        pins[n] = pin;
        pin->AddRef();
        ++n;
    }
    if (fetched)
        *fetched = n;
    // With 2 pins, position 0 and count 3, the loop ends at n = 2 and gives S_FALSE; the caller
    // still has those 2 pins to release.
    return n == count ? S_OK : S_FALSE;
}

STDMETHODIMP DsEnumPins::Skip(ULONG count)
{
    if (version_ != filter_->GetPinVersion())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG total = (ULONG)filter_->GetPinCount();
    // A skip past the end stops at the end: with 2 pins, position 1 and count 5, 6 > 2 sets the
    // position to 2.
    if (position_ + count > total) {
        position_ = total;
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

STDMETHODIMP DsEnumPins::Reset()
{
    version_ = filter_->GetPinVersion();
    position_ = 0;
    return S_OK;
}

STDMETHODIMP DsEnumPins::Clone(IEnumPins** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    if (version_ != filter_->GetPinVersion())
        return VFW_E_ENUM_OUT_OF_SYNC;
    DsEnumPins* copy = new (std::nothrow) DsEnumPins(filter_, position_);
    if (!copy)
        return E_OUTOFMEMORY;
    return copy->NonDelegatingQueryInterface(IID_IEnumPins, (void**)clone);
}

DsEnumMediaTypes::DsEnumMediaTypes(DsPin* pin, ULONG position)
    : DsUnknown("DsEnumMediaTypes", nullptr), pin_(pin), position_(position), version_(pin->TypesVersion())
{
    pin_->AddRef();
}

DsEnumMediaTypes::~DsEnumMediaTypes()
{
    pin_->Release();
}

STDMETHODIMP DsEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IEnumMediaTypes))
        return DsGetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return DsUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP DsEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched)
{
    if (!types || (count > 1 && !fetched))
        return E_POINTER;
    if (fetched)
        *fetched = 0;
    if (version_ != pin_->TypesVersion())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG n = 0;
    while (n < count) {
        DsMediaType mt;
        // The pin gives no count of its types, so the first result other than S_OK, an error
        // included, is taken as the end of the list.
        if (pin_->GetMediaType((int)position_, &mt) != S_OK)
            break;
        ++position_;
        AM_MEDIA_TYPE* copy = DsCreateMediaType(&mt);
        if (!copy) {
            // On failure the caller gets nothing to free: the copies made so far are deleted, and
            // fetched is still 0.
            for (ULONG i = 0; i < n; ++i) {
                DsDeleteMediaType(types[i]);
                types[i] = nullptr;
            }
            return E_OUTOFMEMORY;
        }
        types[n++] = copy;
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

STDMETHODIMP DsEnumMediaTypes::Skip(ULONG count)
{
    if (version_ != pin_->TypesVersion())
        return VFW_E_ENUM_OUT_OF_SYNC;
    while (count > 0) {
        DsMediaType mt;
        if (pin_->GetMediaType((int)position_, &mt) != S_OK)
            return S_FALSE;
        ++position_;
        --count;
    }
    return S_OK;
}

STDMETHODIMP DsEnumMediaTypes::Reset()
{
    version_ = pin_->TypesVersion();
    position_ = 0;
    return S_OK;
}

STDMETHODIMP DsEnumMediaTypes::Clone(IEnumMediaTypes** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    if (version_ != pin_->TypesVersion())
        return VFW_E_ENUM_OUT_OF_SYNC;
    DsEnumMediaTypes* copy = new (std::nothrow) DsEnumMediaTypes(pin_, position_);
    if (!copy)
        return E_OUTOFMEMORY;
    return copy->NonDelegatingQueryInterface(IID_IEnumMediaTypes, (void**)clone);
}
