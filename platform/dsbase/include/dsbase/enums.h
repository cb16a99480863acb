// Enumerators of a filter's pins and of a pin's preferred media types. Both take a snapshot of their
// source's version and answer VFW_E_ENUM_OUT_OF_SYNC once it changes, until Reset.
#pragma once

#include "dsbase/unknown.h"

#include <dshow.h>

class DsFilter;
class DsPin;

class DsEnumPins : public DsUnknown, public IEnumPins
{
  public:
    // Holds a reference on the filter; position starts at the given index.
    DsEnumPins(DsFilter* filter, ULONG position = 0);
    ~DsEnumPins() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** clone) override;

  private:
    DsFilter* filter_;
    ULONG position_;
    LONG version_;
};

class DsEnumMediaTypes : public DsUnknown, public IEnumMediaTypes
{
  public:
    // Holds a reference on the pin (that is, on its filter).
    DsEnumMediaTypes(DsPin* pin, ULONG position = 0);
    ~DsEnumMediaTypes() override;

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** clone) override;

  private:
    DsPin* pin_;
    ULONG position_;
    LONG version_;
};
