/*
 * Checks that settings written through the stream persistence base class load back unchanged from
 * an in-memory stream, and that truncated or null streams are refused. Settings supplies only the
 * field reads and writes in one fixed order, while dirty tracking, Save, Load and GetSizeMax come
 * from the base.
 */
#include "dsbase/persist.h"

#include <gtest/gtest.h>

namespace
{

// Settings of a filter saved in a graph file: a 4-byte number and an 8-byte time.
class Settings : public DsPersistStream
{
  public:
    long number = 1011;
    LONGLONG time = 0;

    // The tests keep these objects on the stack, so the counts are fixed and Release must not
    // delete.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetClassID(CLSID* c) override { return (*c = CLSID_NULL), S_OK; }

    HRESULT ReadFromStream(IStream* s) override
    {
        // The order and sizes must match WriteToStream, and a failed first read skips the second.
        HRESULT hr = ReadExact(s, &number, 4);
        return SUCCEEDED(hr) ? ReadExact(s, &time, 8) : hr;
    }
    HRESULT WriteToStream(IStream* s) override
    {
        ULONG n = 0;
        HRESULT hr = s->Write(&number, 4, &n);
        return SUCCEEDED(hr) ? s->Write(&time, 8, &n) : hr;
    }
    // 4 bytes of number plus 8 bytes of time make 12.
    DWORD SizeMax() override { return 12; }
};

IStream* NewStream()
{
    IStream* s = nullptr;
    // TRUE makes the final Release of the stream free its memory too.
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    return s;
}

void Rewind(IStream* s)
{
    LARGE_INTEGER zero = {};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

TEST(DsPersistStream, SavedSettingsLoadBackAndShortDataIsAnError)
{
    IStream* s = NewStream();
    ASSERT_NE(nullptr, s);
    Settings a;
    a.number = 1005;
    a.time = 50000000;
    a.SetPersistDirty(true);
    EXPECT_EQ(S_OK, a.IsDirty());
    ASSERT_EQ(S_OK, a.Save(s, TRUE));
    EXPECT_EQ(S_FALSE, a.IsDirty());
    ULARGE_INTEGER max;
    ASSERT_EQ(S_OK, a.GetSizeMax(&max));
    EXPECT_EQ(12u, max.QuadPart);

    Rewind(s);
    Settings b;
    // Save left the seek pointer after the data, so this load depends on the Rewind above.
    ASSERT_EQ(S_OK, b.Load(s));
    EXPECT_EQ(1005, b.number);
    EXPECT_EQ(50000000, b.time);

    // A stream cut after the number: the load fails instead of taking garbage.
    IStream* shortStream = NewStream();
    ULONG n = 0;
    shortStream->Write(&a.number, 4, &n);
    Rewind(shortStream);
    Settings c;
    EXPECT_EQ(STG_E_READFAULT, c.Load(shortStream));
    EXPECT_EQ(E_POINTER, c.Load(nullptr));
    shortStream->Release();
    s->Release();
}

} // namespace
