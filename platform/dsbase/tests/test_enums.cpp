/*
 * Checks the COM face of single filters, outside a filter graph: pin and media type enumeration,
 * filter state and class, and aggregation. The tests create filters through the fixture's
 * TestModule and mostly hold them in local ComPtr objects. These locals are released when the test
 * body returns, before TearDown asks the module for its count of live objects, so a leaked filter
 * or enumerator fails the test that leaked it.
 */
#include "dsbase/mediatype.h"
#include "testmodule.h"

#include <gtest/gtest.h>
#include <uuids.h>

#include <string>

namespace
{

std::wstring PinName(IPin* pin)
{
    PIN_INFO info;
    if (FAILED(pin->QueryPinInfo(&info)))
        return L"?";
    // QueryPinInfo hands out pFilter with a reference of its own; if it were kept, the filter
    // would stay alive and TearDown would fail.
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

class FilterInterfaces : public ::testing::Test
{
  protected:
    void TearDown() override { EXPECT_EQ(0, module_.LiveObjects()); }
    ComScope com_;
    TestModule module_;
};

TEST_F(FilterInterfaces, TransformPinsEnumerateSkipResetAndClone)
{
    ComPtr<IBaseFilter> f;
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestTransform, IID_IBaseFilter, f.OutVoid()));
    ComPtr<IEnumPins> e;
    ASSERT_EQ(S_OK, f->EnumPins(e.Out()));
    IPin* pins[3] = {};
    ULONG got = 0;
    // Asking for three of two pins gives S_FALSE and the two there are, so a caller must go by the
    // count and not by the result alone.
    EXPECT_EQ(S_FALSE, e->Next(3, pins, &got));
    ASSERT_EQ(2u, got);
    EXPECT_EQ(L"XForm In", PinName(pins[0]));
    EXPECT_EQ(L"XForm Out", PinName(pins[1]));
    PIN_DIRECTION d0, d1;
    pins[0]->QueryDirection(&d0);
    pins[1]->QueryDirection(&d1);
    EXPECT_EQ(PINDIR_INPUT, d0);
    EXPECT_EQ(PINDIR_OUTPUT, d1);
    pins[0]->Release();
    pins[1]->Release();

    EXPECT_EQ(S_OK, e->Reset());
    // The position is now 1 and the clone starts from there, so its first pin is the output. The
    // original then has one pin left, and skipping 5 runs off the end with S_FALSE.
    EXPECT_EQ(S_OK, e->Skip(1));
    ComPtr<IEnumPins> c;
    ASSERT_EQ(S_OK, e->Clone(c.Out()));
    ComPtr<IPin> p;
    ASSERT_EQ(S_OK, c->Next(1, p.Out(), nullptr));
    EXPECT_EQ(L"XForm Out", PinName(p.Get()));
    EXPECT_EQ(S_FALSE, e->Skip(5));

    ComPtr<IPin> found;
    EXPECT_EQ(S_OK, f->FindPin(L"XForm Out", found.Out()));
    EXPECT_EQ(VFW_E_NOT_FOUND, f->FindPin(L"Output", found.Out()));
}

TEST_F(FilterInterfaces, SourceOffersItsOneTypeAndTheTransformNoneBeforeConnection)
{
    ComPtr<IBaseFilter> src, xf;
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestSource, IID_IBaseFilter, src.OutVoid()));
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestTransform, IID_IBaseFilter, xf.OutVoid()));
    ComPtr<IPin> out;
    ASSERT_EQ(S_OK, src->FindPin(L"Output", out.Out()));
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, out->EnumMediaTypes(types.Out()));
    AM_MEDIA_TYPE* mt[2] = {};
    ULONG got = 0;
    EXPECT_EQ(S_FALSE, types->Next(2, mt, &got));
    ASSERT_EQ(1u, got);
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_DsTest, mt[0]->majortype));
    EXPECT_EQ(S_OK, out->QueryAccept(mt[0]));
    DsDeleteMediaType(mt[0]);
    types->Reset();
    EXPECT_EQ(S_FALSE, types->Skip(2));

    ComPtr<IPin> xout;
    ASSERT_EQ(S_OK, xf->FindPin(L"XForm Out", xout.Out()));
    ComPtr<IEnumMediaTypes> none;
    ASSERT_EQ(S_OK, xout->EnumMediaTypes(none.Out()));
    EXPECT_EQ(S_FALSE, none->Next(1, mt, &got));
    EXPECT_EQ(0u, got);
}

TEST_F(FilterInterfaces, FilterInfoStateAndClassId)
{
    ComPtr<IBaseFilter> f;
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestSink, IID_IBaseFilter, f.OutVoid()));
    CLSID clsid;
    ASSERT_EQ(S_OK, f->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_DsTestSink, clsid));
    FILTER_INFO info;
    // QueryFilterInfo gives a reference on the graph when there is one; this filter is in no
    // graph, so nothing has to be released here.
    ASSERT_EQ(S_OK, f->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph);
    FILTER_STATE state;
    ASSERT_EQ(S_OK, f->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    ASSERT_EQ(S_OK, f->Pause());
    f->GetState(0, &state);
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, f->Run(0));
    f->GetState(0, &state);
    EXPECT_EQ(State_Running, state);
    ASSERT_EQ(S_OK, f->Stop());
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IAMFilterMiscFlags, flags.OutVoid()));
    EXPECT_EQ((ULONG)AM_FILTER_MISC_FLAGS_IS_RENDERER, flags->GetMiscFlags());
}

// An outer object that aggregates the sink: the inner object's interfaces answer through the outer one.
class Outer : public IUnknown
{
  public:
    IUnknown* inner = nullptr;
    // Counts the queries that reach the outer object, to show that the inner one passes them on.
    int queries = 0;
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // Only counts: the object lives on the test's stack and must not delete itself at zero.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

TEST_F(FilterInterfaces, AggregatedFilterDelegatesToItsOuterObject)
{
    Outer outer;
    void* bad = nullptr;
    // An aggregated object may be asked only for IUnknown at creation, since the outer object
    // needs the pointer that controls the inner one's own lifetime.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, module_.Create(CLSID_DsTestSink, IID_IBaseFilter, &bad, &outer));
    ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestSink, IID_IUnknown, (void**)&outer.inner, &outer));
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IBaseFilter, (void**)&filter));
    LONG before = outer.refs;
    filter->AddRef();
    EXPECT_EQ(before + 1, outer.refs); // the filter's reference count is the outer one's
    filter->Release();
    IUnknown* identity = nullptr;
    int q = outer.queries;
    // The filter's own QueryInterface goes to the outer object, hence one more query and the outer
    // object's address as the identity.
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IUnknown, (void**)&identity));
    EXPECT_EQ(&outer, identity);
    EXPECT_EQ(q + 1, outer.queries);
    identity->Release();
    // The filter pointer leads into the inner object, so it is given back before the reference
    // that keeps that object alive.
    filter->Release();
    outer.inner->Release(); // the inner object goes
    outer.inner = nullptr;
}

TEST_F(FilterInterfaces, UnknownClassIsRefused)
{
    void* p = nullptr;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, module_.Create(CLSID_FilterGraph, IID_IUnknown, &p));
}

} // namespace
