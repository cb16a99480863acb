/*
 * Exercises the graph helpers on a real DirectShow filter graph, with filters and a device
 * category that a test module registers for the length of the suite. The fixture registers that
 * module once, then gives each test a new graph and a status hook that records into StatusShown.
 * Tests compare a helper's return value with its side effects: the message boxes a BoxWatch
 * dismissed meanwhile and the log lines a LogMark finds beyond its starting count. Filters and
 * pins that the helpers return carry a reference, which the test releases.
 */
#include "graphhelp/graphhelp.h"

#include "boxwatch.h"
#include "dsbase/dsbase.h"
#include "suite/log.h"
#include "testsupport.h"

// The test module's GUIDs are defined here (the platform's are selectany, defining them again is harmless).
#include <initguid.h>
#include "testfilters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::SeenBox;

namespace
{

std::string ModulePath()
{
    return testsupport::ExeDir() + "\\dstestfilters.dll";
}

// A module that does not load and an export that is not found both give E_FAIL, so the
// registration assertion of the suite catches either.
HRESULT ModuleCall(const char* name)
{
    HMODULE m = LoadLibraryA(ModulePath().c_str());
    typedef HRESULT(STDAPICALLTYPE * Fn)();
    Fn fn = m ? (Fn)(void*)GetProcAddress(m, name) : nullptr;
    return fn ? fn() : E_FAIL;
}

std::string LogPath()
{
    return testsupport::ExeDir() + "\\ERRMSG.INI";
}

std::string Narrow(const WCHAR* w)
{
    // Filter and pin names are arrays of 128 wide characters, so 256 bytes hold them at two bytes
    // a character.
    char buf[256] = "";
    WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof(buf), nullptr, nullptr);
    return buf;
}

std::string FilterName(IBaseFilter* f)
{
    FILTER_INFO info;
    if (!f || FAILED(f->QueryFilterInfo(&info)))
        return "?";
    // QueryFilterInfo adds a reference to the graph it reports; without this release the graph
    // would outlive the test. The pointer is null for a filter that is in no graph.
    if (info.pGraph)
        info.pGraph->Release();
    return Narrow(info.achName);
}

// A null pin gives "(none)", which lets a table of cases state "no match" as an ordinary expected
// text.
std::string PinName(IPin* p)
{
    PIN_INFO info;
    if (!p || FAILED(p->QueryPinInfo(&info)))
        return "(none)";
    // QueryPinInfo adds a reference to the owning filter, which has to be given back here.
    if (info.pFilter)
        info.pFilter->Release();
    return Narrow(info.achName);
}

CLSID ClassOf(IBaseFilter* f)
{
    // Starting from CLSID_NULL makes a null filter compare unequal to the test classes instead of
    // failing.
    CLSID c = CLSID_NULL;
    if (f)
        f->GetClassID(&c);
    return c;
}

// The log lines written since the mark, without the blank lines a text's own line end leaves.
class LogMark
{
  public:
    // The mark is a line count, and a log file that does not exist counts as 0 lines.
    LogMark() : before_(Lines().size()) {}
    std::vector<std::string> New() const
    {
        std::vector<std::string> all = Lines(), out;
        for (size_t i = before_; i < all.size(); ++i)
            if (!all[i].empty())
                out.push_back(all[i].substr(all[i].find('=') + 1));
        return out;
    }

  private:
    static std::vector<std::string> Lines()
    {
        return testsupport::FileExists(LogPath()) ? testsupport::ReadLines(LogPath())
                                                  : std::vector<std::string>();
    }
    size_t before_;
};

// A filter of this test with pins of given names, to show how pin names are matched.
class NamedPinsFilter : public DsFilter
{
  public:
    struct In : DsInputPin {
        In(DsFilter* f, DsCritSec* l, HRESULT* hr, LPCWSTR n) : DsInputPin("In", f, l, hr, n) {}
        HRESULT CheckMediaType(const DsMediaType*) override { return S_OK; }
    };
    struct Out : DsOutputPin {
        Out(DsFilter* f, DsCritSec* l, HRESULT* hr, LPCWSTR n) : DsOutputPin("Out", f, l, hr, n) {}
        HRESULT CheckMediaType(const DsMediaType*) override { return S_OK; }
        HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    };
    NamedPinsFilter() : DsFilter("NamedPins", nullptr, &lock_, CLSID_NULL)
    {
        HRESULT hr = S_OK;
        // The order is part of the test: two names contain "Input" and two contain "Output", and
        // the pin cases expect the first match in this order.
        pins_.push_back(new In(this, &lock_, &hr, L"Video Input"));
        pins_.push_back(new Out(this, &lock_, &hr, L"XForm Output"));
        pins_.push_back(new Out(this, &lock_, &hr, L"Video Output"));
        pins_.push_back(new In(this, &lock_, &hr, L"Audio Input pin (rendered)"));
    }
    // The filter owns its pins. They are deleted in the destructor's body, while lock_, whose
    // address they were given, still exists.
    ~NamedPinsFilter() override
    {
        for (DsPin* p : pins_)
            delete p;
    }
    DS_DECLARE_IUNKNOWN
    int GetPinCount() override { return (int)pins_.size(); }
    // An index outside the list gives null rather than reading past the vector.
    DsPin* GetPin(int i) override { return i >= 0 && i < (int)pins_.size() ? pins_[i] : nullptr; }

  private:
    DsCritSec lock_;
    std::vector<DsPin*> pins_;
};

std::vector<std::string> StatusShown;
void RecordStatus(int line, int indent, const char* text)
{
    StatusShown.push_back(std::to_string(line) + "," + std::to_string(indent) + "," + text);
}

class GraphHelpTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // COM is opened here for the registration alone; each test opens and closes it again for
        // itself.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(S_OK, ModuleCall("DllRegisterServer"));
        // The log's first write of a process only clears the file.
        LogWrite("graphhelp_test");
        CoUninitialize();
    }
    static void TearDownTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ModuleCall("DllUnregisterServer");
        // Keys are removed from the innermost outwards, as RegDeleteKeyA refuses a key that still
        // has subkeys.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\"
                                         "{6B1D2E40-5C1A-4F7E-9A51-0D5E2B7A9C01}");
        // The mapper keeps the emptied instance list of the category.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2E40-5C1A-4F7E-9A51-0D5E2B7A9C01}\\Instance");
        // Must follow the removal of Instance, which is a subkey of this key.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{6B1D2E40-5C1A-4F7E-9A51-0D5E2B7A9C01}");
        CoUninitialize();
        testsupport::RemoveFile(LogPath());
    }
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         (void**)&graph_));
        // Emptied before the hook is set, so a test sees only its own status calls.
        StatusShown.clear();
        GraphHelpSetStatusHook(RecordStatus);
    }
    void TearDown() override
    {
        GraphHelpSetStatusHook(nullptr);
        // TearDown also runs when the assertion in SetUp failed, and graph_ is then null. The
        // graph has to be released before CoUninitialize, which unloads the in-process servers.
        if (graph_)
            graph_->Release();
        CoUninitialize();
    }
    int FilterCount()
    {
        IEnumFilters* e = nullptr;
        graph_->EnumFilters(&e);
        int n = 0;
        IBaseFilter* f = nullptr;
        // The fetched count may be null because only one filter is asked for at a time. Each
        // filter comes with a reference that is released once it is counted.
        while (e && e->Next(1, &f, nullptr) == S_OK) {
            ++n;
            f->Release();
        }
        if (e)
            e->Release();
        return n;
    }

    IGraphBuilder* graph_ = nullptr;
};

TEST_F(GraphHelpTest, AddFilterAddsUnderTheNameAndShowsIt)
{
    BoxWatch boxes;
    EXPECT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestTransform, "Morvane Snapshot"));
    // Comparing the whole vector also proves that the hook was called exactly once.
    EXPECT_EQ(std::vector<std::string>{"0,3,Morvane Snapshot"}, StatusShown);
    IBaseFilter* f = GetFilterName(graph_, "Morvane Snapshot");
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(IsEqualCLSID(CLSID_DsTestTransform, ClassOf(f)));
    f->Release();
    EXPECT_EQ(nullptr, GetFilterName(graph_, "Morvane")); // names are found whole
    EXPECT_EQ(nullptr, GetFilterName(nullptr, "Morvane Snapshot"));
    EXPECT_TRUE(boxes.Stop().empty());
}

TEST_F(GraphHelpTest, SecondFilterOfOneNameGetsAnAlteredNameAndTheFirstIsFound)
{
    BoxWatch boxes;
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSink, "Sink"));
    IBaseFilter* first = GetFilterName(graph_, "Sink");
    // The graph accepts a name already in use by storing an altered one and reporting success, so
    // this call returns 1 as well and both filters are in the graph.
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSink, "Sink"));
    EXPECT_EQ(2, FilterCount());
    IBaseFilter* again = GetFilterName(graph_, "Sink");
    EXPECT_EQ(first, again);
    first->Release();
    again->Release();
    EXPECT_TRUE(boxes.Stop().empty());
}

TEST_F(GraphHelpTest, FailedFilterCreationShowsTheBoxAndLogs)
{
    // A class identifier that is not registered, so creation fails whatever graph is passed; the
    // second case adds a null graph.
    const GUID nothing = {0x0badf00d, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    struct Case {
        IGraphBuilder* graph;
        const char* name;
    } cases[] = {{graph_, "Kestral MPEG2 Splitter"}, {nullptr, "Video Renderer"}};
    for (const Case& c : cases) {
        LogMark mark;
        BoxWatch boxes;
        EXPECT_EQ(0, AMwdmAddFilter(c.graph, nothing, c.name));
        // Stop joins the watching thread, so the list is complete before it is examined.
        std::vector<SeenBox> seen = boxes.Stop();
        std::string text = std::string("Unable to instantiate the DirectShow filter \"") + c.name + "\".";
        ASSERT_EQ(1u, seen.size()) << c.name;
        EXPECT_EQ("DirectShow Filter", seen[0].caption);
        // The box may hold more than this sentence, so it is searched for; the log line below must
        // equal it exactly.
        EXPECT_NE(std::string::npos, seen[0].text.find(text)) << seen[0].text;
        EXPECT_EQ(std::vector<std::string>{text}, mark.New());
    }
    EXPECT_EQ(0, FilterCount());
}

TEST_F(GraphHelpTest, DevicesAreFoundByAPartOfTheirFriendlyName)
{
    BoxWatch boxes;
    // "xor" and "COUNTING" show that case is ignored. The empty part would be contained in every
    // name, yet it must match nothing.
    struct Case {
        const char* part;
        const CLSID* found; // null: no match
    } cases[] = {
        {"Recording Sink", &CLSID_DsTestSink}, {"xor", &CLSID_DsTestTransform},
        {"COUNTING", &CLSID_DsTestSource},     {"", nullptr},
        {"Quarlon 5840 PCI Capture", nullptr},
    };
    for (const Case& c : cases) {
        // Both entry points run through the same cases and must find the same class.
        for (int entry = 0; entry < 2; ++entry) {
            IBaseFilter* f = entry == 0 ? AMwdmFindDevice(CLSID_DsTestCategory, c.part)
                                        : AMwdmGetDevice(CLSID_DsTestCategory, c.part);
            if (!c.found) {
                EXPECT_EQ(nullptr, f) << c.part;
            } else {
                ASSERT_NE(nullptr, f) << c.part;
                EXPECT_TRUE(IsEqualCLSID(*c.found, ClassOf(f))) << c.part;
            }
            if (f)
                f->Release();
        }
    }
    // A category without devices gives nothing, without a box.
    const GUID empty = {0x0badf00d, 0x9, 0x9, {9, 9, 9, 9, 9, 9, 9, 9}};
    // For such a category the platform's CreateClassEnumerator returns S_FALSE and a null
    // enumerator, so success alone does not mean there is something to enumerate.
    EXPECT_EQ(nullptr, AMwdmFindDevice(empty, "DsTest"));
    EXPECT_TRUE(boxes.Stop().empty());
}

TEST_F(GraphHelpTest, OfSeveralMatchingDevicesTheFirstInEnumerationOrderIsTaken)
{
    // The enumerator's own order, as the platform gives it.
    ICreateDevEnum* devEnum = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, (void**)&devEnum));
    IEnumMoniker* e = nullptr;
    // S_OK is required exactly: S_FALSE would also count as success but leave e null.
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_DsTestCategory, &e, 0));
    IMoniker* m = nullptr;
    ASSERT_EQ(S_OK, e->Next(1, &m, nullptr));
    IBaseFilter* expected = nullptr;
    // Binding the first moniker tells which class comes first, so the test does not depend on a
    // fixed registration order.
    ASSERT_EQ(S_OK, m->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&expected));
    CLSID first = ClassOf(expected);
    expected->Release();
    m->Release();
    e->Release();
    devEnum->Release();

    IBaseFilter* f = AMwdmFindDevice(CLSID_DsTestCategory, "dstest"); // all three names contain it
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(IsEqualCLSID(first, ClassOf(f)));
    f->Release();
}

TEST_F(GraphHelpTest, AddDeviceUsesTheNamePartAsTheFilterName)
{
    BoxWatch boxes;
    ASSERT_EQ(1, AMwdmAddDevice(graph_, CLSID_DsTestCategory, "XOR Transform"));
    IBaseFilter* f = GetFilterName(graph_, "XOR Transform");
    ASSERT_NE(nullptr, f);
    // The name is read back from the graph, which shows that the filter carries the search text
    // and not the device's full friendly name.
    EXPECT_EQ("XOR Transform", FilterName(f));
    f->Release();
    EXPECT_TRUE(boxes.Stop().empty());
}

TEST_F(GraphHelpTest, AddDeviceWithoutAMatchShowsTheBox)
{
    // Three causes with one outcome: an empty part, a part no device has, and a null graph
    // although the device exists. The box quotes the part as given, so the first case ends in
    // filter "".
    struct Case {
        IGraphBuilder* graph;
        const char* part;
    } cases[] = {{graph_, ""}, {graph_, "Quarlon 5840 PCI Capture"}, {nullptr, "Recording Sink"}};
    for (const Case& c : cases) {
        LogMark mark;
        BoxWatch boxes;
        EXPECT_EQ(0, AMwdmAddDevice(c.graph, CLSID_DsTestCategory, c.part)) << c.part;
        std::vector<SeenBox> seen = boxes.Stop();
        std::string text = std::string("Unable to instantiate the DirectShow filter \"") + c.part + "\".";
        ASSERT_EQ(1u, seen.size()) << c.part;
        EXPECT_EQ("DirectShow Filter", seen[0].caption);
        EXPECT_NE(std::string::npos, seen[0].text.find(text));
        EXPECT_EQ(std::vector<std::string>{text}, mark.New());
    }
    EXPECT_EQ(0, FilterCount());
}

TEST_F(GraphHelpTest, PinsAreMatchedByPartOfTheNameAndDirection)
{
    NamedPinsFilter* filter = new NamedPinsFilter;
    IBaseFilter* f = nullptr;
    // This query takes the reference that the f->Release at the end gives back; the test does not
    // delete the filter itself.
    ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&f));
    // "Output" fits two output pins and yields the first, "XForm Output", while "Video Out" fits
    // only the later one. "Input" asked as an output yields nothing, as name and direction must
    // both match.
    struct Case {
        const char* part;
        int direction;
        const char* pin;
    } cases[] = {
        {"Output", AMWDM_PIN_OUTPUT, "XForm Output"},
        {"output", AMWDM_PIN_OUTPUT, "XForm Output"},
        {"Video Out", AMWDM_PIN_OUTPUT, "Video Output"},
        {"Video", AMWDM_PIN_INPUT, "Video Input"},
        {"Input", AMWDM_PIN_INPUT, "Video Input"},
        {"(rendered)", AMWDM_PIN_INPUT, "Audio Input pin (rendered)"},
        {"Input", AMWDM_PIN_OUTPUT, "(none)"},
        {"", AMWDM_PIN_OUTPUT, "(none)"},
        {"Audio Out", AMWDM_PIN_OUTPUT, "(none)"},
    };
    for (const Case& c : cases) {
        IPin* p = AMwdmGetPin(f, c.part, c.direction);
        EXPECT_EQ(c.pin, PinName(p)) << c.part << " " << c.direction;
        if (p)
            p->Release();
    }
    EXPECT_EQ(nullptr, AMwdmGetPin(nullptr, "Output", AMWDM_PIN_OUTPUT));
    f->Release();
}

TEST_F(GraphHelpTest, ConnectFilterBuildsAGraphThatRuns)
{
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSource, "Source"));
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestTransform, "Effects"));
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSink, "Sink"));
    LogMark mark;
    // Pins are named by parts, so "Out" and "In" are enough here, and "input" below again ignores
    // case.
    EXPECT_EQ(1, ConnectFilter(graph_, "Source", "Out", "Effects", "In"));
    EXPECT_EQ(1, ConnectFilter(graph_, "Effects", "XForm Out", "Sink", "input"));
    EXPECT_TRUE(mark.New().empty());

    IBaseFilter* sink = GetFilterName(graph_, "Sink");
    ITestSink* ctl = nullptr;
    ASSERT_EQ(S_OK, sink->QueryInterface(IID_ITestSink, (void**)&ctl));
    IMediaControl* control = nullptr;
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, (void**)&control));
    // Run may return S_FALSE while the graph is still changing state, so any success code is
    // accepted.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The count is read only after the end of the stream has reached the sink; earlier it could
    // still be growing.
    EXPECT_EQ(S_OK, ctl->WaitEndOfStream(20000));
    long received = 0;
    ctl->GetReceived(&received);
    EXPECT_EQ(10, received);
    control->Stop();
    control->Release();
    ctl->Release();
    sink->Release();
}

TEST_F(GraphHelpTest, FailedConnectionsLeaveOneLogLineAndNoBox)
{
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSource, "Source"));
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSink, "Sink"));
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestTransform, "Effects"));
    // Takes the source's output and the sink's input and leaves "Effects" unconnected, which the
    // cases about taken pins depend on.
    ASSERT_EQ(1, ConnectFilter(graph_, "Source", "Output", "Sink", "Input"));
    struct Case {
        bool nullGraph;
        const char* a;
        const char* b;
        const char* c;
        const char* d;
    } cases[] = {
        {false, "Nowhere", "Output", "Effects", "In"}, // no such filter
        {false, "Source", "Capture", "Effects", "In"}, // no such pin
        {false, "Source", "Output", "Effects", "Out"}, // an output asked as input
        {false, "Effects", "XForm Out", "Sink",
         "Input"}, // the sink's input is taken; the transform's input is not
        {false, "Source", "Output", "Effects", "In"}, // the source's output is taken
        {true, "Source", "Output", "Sink", "Input"},
    };
    BoxWatch boxes;
    for (const Case& c : cases) {
        LogMark mark;
        EXPECT_EQ(0, ConnectFilter(c.nullGraph ? nullptr : graph_, c.a, c.b, c.c, c.d)) << c.a << c.b;
        // The first case gives "Unable to connect [Nowhere][Output] to [Effects][In]"; the null
        // graph gives a line of the same form.
        std::string line =
            std::string("Unable to connect [") + c.a + "][" + c.b + "] to [" + c.c + "][" + c.d + "]";
        EXPECT_EQ(std::vector<std::string>{line}, mark.New());
    }
    EXPECT_TRUE(boxes.Stop().empty());
}

TEST_F(GraphHelpTest, RenderingAConnectedPinSucceedsWithoutTheGraph)
{
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSource, "Source"));
    IBaseFilter* source = GetFilterName(graph_, "Source");
    IPin* out = AMwdmGetPin(source, "Output", AMWDM_PIN_OUTPUT);
    ASSERT_NE(nullptr, out);
    // Unconnected, the graph is asked; no filter it may pick renders the test type.
    HRESULT unconnected = AMwdmRenderPin(graph_, out);
    EXPECT_TRUE(FAILED(unconnected)) << std::hex << unconnected;
    ASSERT_EQ(1, AMwdmAddFilter(graph_, CLSID_DsTestSink, "Sink"));
    ASSERT_EQ(1, ConnectFilter(graph_, "Source", "Output", "Sink", "Input"));
    // Counted after the sink was added and connected, so a difference below can only come from the
    // render call.
    int filters = FilterCount();
    // Connected already: success, and the graph is left as it was.
    EXPECT_EQ(S_OK, AMwdmRenderPin(graph_, out));
    EXPECT_EQ(filters, FilterCount());
    // The pin is connected by now, yet a null graph still gives E_POINTER: being connected does
    // not excuse a missing argument.
    EXPECT_EQ(E_POINTER, AMwdmRenderPin(nullptr, out));
    EXPECT_EQ(E_POINTER, AMwdmRenderPin(graph_, nullptr));
    out->Release();
    source->Release();
}

} // namespace
