// Creation functions of the test module's classes and the media type they all use.
#pragma once

#include "dsbase/dsbase.h"

DsUnknown* CreateTestSource(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateTestTransform(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateTestSink(IUnknown* outer, HRESULT* hr);
DsUnknown* CreateTestPage(IUnknown* outer, HRESULT* hr);

// MEDIATYPE_DsTest / MEDIASUBTYPE_DsTest / FORMAT_DsTest with a 4-byte format block "DST1".
void MakeTestMediaType(DsMediaType* mt);
bool IsTestMediaType(const AM_MEDIA_TYPE* mt);
// The buffers the module's output pins ask for: four of one sample each; a smaller buffer fails.
HRESULT DecideTestBuffers(IMemAllocator* allocator);
