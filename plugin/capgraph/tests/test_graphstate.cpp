// The graph object's state rules and its hand-over to the multiplexer, over a scripted graph manager and a
// recording multiplexer: which call each state change makes, what it prints, and the order of the settings.
#include "capgraph/filtergraph.h"
#include "pesjoin/ipesjoin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace
{

// A media control that answers each state change as the test says and counts the calls.
class ScriptedControl : public IMediaControl
{
  public:
    // The answers can be set one by one; the state test gives all three the same value, since each
    // case makes one kind of call.
    HRESULT runAnswer = S_OK, pauseAnswer = S_OK, stopAnswer = S_OK;
    std::vector<std::string> calls;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaControl)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is a constant and nothing is ever deleted: the object is a member of
    // ScriptedGraph, which lives on the test's stack. QueryInterface can therefore hand out
    // pointers without counting them.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Run() override
    {
        // Noted before the answer is given, so a refused call still appears in the list. The Run
        // case answered E_FAIL expects exactly that.
        calls.push_back("Run");
        return runAnswer;
    }
    STDMETHODIMP Pause() override
    {
        calls.push_back("Pause");
        return pauseAnswer;
    }
    STDMETHODIMP Stop() override
    {
        calls.push_back("Stop");
        return stopAnswer;
    }
    STDMETHODIMP GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }
};

// A graph manager that offers the scripted media control, or none.
class ScriptedGraph : public IGraphBuilder
{
  public:
    // Held by value, so the pointer QueryInterface gives out is good for as long as the graph
    // manager itself.
    ScriptedControl control;
    bool offersControl = true;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IGraphBuilder) ||
            IsEqualIID(riid, IID_IFilterGraph)) {
            *ppv = this;
            return S_OK;
        }
        // With offersControl false the request falls through to E_NOINTERFACE. The state test uses
        // this to tell a graph that has no media control from one whose control refuses.
        if (IsEqualIID(riid, IID_IMediaControl) && offersControl) {
            *ppv = &control;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    // Answers as a graph manager does when it holds no filter of that name, where the other
    // methods say E_NOTIMPL.
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return VFW_E_NOT_FOUND; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Abort() override { return E_NOTIMPL; }
    STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }
};

// A multiplexer that records the settings calls in order.
class RecordingMux : public IBaseFilter, public IPesJoin
{
  public:
    std::vector<std::string> calls;
    // When false, the object is still a filter but denies having IPesJoin, which must make
    // SetMuxParams return 0.
    bool offersJoin = true;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The two bases are separate subobjects with their own method tables, so the pointer has
        // to be cast to the interface asked for before it is stored. A plain this would not point
        // to the right table for both.
        if (IsEqualIID(riid, IID_IPesJoin) && offersJoin) {
            *ppv = static_cast<IPesJoin*>(this);
            return S_OK;
        }
        // Both bases derive from IUnknown, so the conversion would be ambiguous; the identity is
        // given through IBaseFilter.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBaseFilter)) {
            *ppv = static_cast<IBaseFilter*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IBaseFilter: never called here.
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP Pause() override { return E_NOTIMPL; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return E_NOTIMPL; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    // IPesJoin
    HRESULT Note(const char* what, long v)
    {
        // The setting and its value become one text, such as "WritePSFile=1", so a single
        // comparison of lists checks the names, the values and the order.
        calls.push_back(std::string(what) + "=" + std::to_string(v));
        return S_OK;
    }
    HRESULT Note(const char* what, const char* v)
    {
        calls.push_back(std::string(what) + "=" + v);
        return S_OK;
    }
    // The argument's type picks the overload of Note: a long goes to the numeric one, a char
    // pointer to the text one.
    STDMETHODIMP SetDTSStart(long v) override { return Note("DTSStart", v); }
    STDMETHODIMP GetDTSStart(long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAudioPtsStart(long v) override { return Note("AudioPtsStart", v); }
    STDMETHODIMP GetAudioPtsStart(long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAudioDisable(long v) override { return Note("AudioDisable", v); }
    STDMETHODIMP GetAudioDisable(long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetWritePSFile(long v) override { return Note("WritePSFile", v); }
    STDMETHODIMP GetWritePSFile(long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetWriteVidFile(long v) override { return Note("WriteVidFile", v); }
    STDMETHODIMP GetWriteVidFile(long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetWriteAudFile(long v) override { return Note("WriteAudFile", v); }
    STDMETHODIMP GetWriteAudFile(long*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPSFileName(char* v) override { return Note("PSFileName", v); }
    STDMETHODIMP GetPSFileName(char*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVidFileName(char* v) override { return Note("VidFileName", v); }
    STDMETHODIMP GetVidFileName(char*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAudFileName(char* v) override { return Note("AudFileName", v); }
    STDMETHODIMP GetAudFileName(char*) override { return E_NOTIMPL; }
};

// A card graph whose graph manager and multiplexer are the test's; it lets go of them without releasing.
template <class Base> class ProbeGraph : public Base
{
  public:
    // Puts the object straight into the wanted state without building a graph. The pointer is
    // stored without AddRef, so the graph manager must outlive this object.
    void Use(ScriptedGraph* graph, int state)
    {
        this->graph_ = graph;
        this->state_ = state;
    }
    void UseMux(RecordingMux* mux) { this->filters_[GF_MUX] = mux; }
    // This body runs before the base class's destructor, which then finds both pointers null and
    // leaves the test's stack objects alone.
    ~ProbeGraph() override
    {
        this->graph_ = nullptr;
        this->filters_[GF_MUX] = nullptr;
    }
};

// What the calls print on standard output.
class StdoutCapture
{
  public:
    // The redirection works on descriptor 1, so text printed by the code under test is caught
    // without its knowing. It stays in force until Take, which therefore has to be called once for
    // each object.
    StdoutCapture()
    {
        // Text already waiting in the buffer belongs to the real output and is pushed there before
        // the switch.
        fflush(stdout);
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        snprintf(path_, sizeof(path_), "%scapgraph_stdout.txt", dir);
        // Binary mode keeps line ends as they were printed, so the table can expect a bare "\n".
        fd_ = _open(path_, _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, 0600);
        saved_ = _dup(1);
        _dup2(fd_, 1);
    }
    std::string Take()
    {
        // The buffer has to be emptied while descriptor 1 still leads to the file. After the
        // switch back, the captured text would go to the real output.
        fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        _close(fd_);
        std::string text;
        FILE* f = fopen(path_, "rb");
        if (f) {
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
                text.append(buf, n);
            fclose(f);
        }
        // The file can be deleted now because each descriptor and stream on it has been closed.
        DeleteFileA(path_);
        return text;
    }

  private:
    char path_[MAX_PATH];
    int fd_, saved_;
};

// The values index kOpNames, so the two lists must keep the same order.
enum Op { RUN, PAUSE, STOP, STOP_CHECKED };
const char* const kOpNames[] = {"Run", "Pause", "Stop", "StopChecked"};

struct StateCase {
    Op op;
    // States are plain numbers here. In the table a successful Run leads to 3, Pause to 2 and a
    // stop to 1, while 0 is a state from which Run does nothing.
    int from;
    bool offersControl;
    // What the media control returns. Where no call is expected, the value has no effect.
    HRESULT answer;
    int to;
    const char* call;    // the media control call made, or ""
    const char* printed; // standard output
};

// From the state rules: Run from 1 and 2, Pause from 3 and 1, both stops from 3 and 2; Stop reports the
// stopped state whatever the graph answers, StopChecked only when it stopped.
const StateCase kStateCases[] = {
    {RUN, 1, true, S_OK, 3, "Run", ""},
    {RUN, 2, true, S_OK, 3, "Run", ""},
    {RUN, 3, true, S_OK, 3, "", ""},
    {RUN, 0, true, S_OK, 0, "", ""},
    {RUN, 1, true, E_FAIL, 1, "Run", "FILTERGRAPH: Can't play\n"},
    {RUN, 1, false, S_OK, 1, "", "FILTERGRAPH: Can't play\n"},
    {PAUSE, 3, true, S_OK, 2, "Pause", ""},
    {PAUSE, 1, true, S_OK, 2, "Pause", ""},
    {PAUSE, 2, true, S_OK, 2, "", ""},
    {PAUSE, 3, true, E_FAIL, 3, "Pause", "FILTERGRAPH: Can't pause\n"},
    {STOP_CHECKED, 3, true, S_OK, 1, "Stop", ""},
    {STOP_CHECKED, 2, true, S_OK, 1, "Stop", ""},
    {STOP_CHECKED, 1, true, S_OK, 1, "", ""},
    {STOP_CHECKED, 3, true, E_FAIL, 3, "Stop", "FILTERGRAPH: Can't stop\n"},
    {STOP, 3, true, S_OK, 1, "Stop", ""},
    {STOP, 2, true, S_OK, 1, "Stop", ""},
    {STOP, 1, true, S_OK, 1, "", ""},
    {STOP, 3, true, E_FAIL, 1, "Stop", ""},
    {STOP, 3, false, S_OK, 1, "", "FILTERGRAPH: Can't Stop\n"},
};

TEST(GraphState, StateChangesFollowTheRules)
{
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(std::string(kOpNames[c.op]) + " from " + std::to_string(c.from) +
                     (c.offersControl ? "" : " without media control") + (FAILED(c.answer) ? ", refused" : ""));
        // Declared before g, so it is destroyed after it and the borrowed pointer in g stays good.
        ScriptedGraph graph;
        graph.offersControl = c.offersControl;
        graph.control.runAnswer = graph.control.pauseAnswer = graph.control.stopAnswer = c.answer;
        ProbeGraph<PciCaptureGraph> g;
        g.Use(&graph, c.from);
        // Opened just before the one call under test and closed right after it. The checks come
        // later, so their failure messages reach the real output and not the file.
        StdoutCapture out;
        switch (c.op) {
        case RUN:
            g.Run();
            break;
        case PAUSE:
            g.Pause();
            break;
        case STOP:
            g.Stop();
            break;
        case STOP_CHECKED:
            g.StopChecked();
            break;
        }
        const std::string printed = out.Take();
        EXPECT_EQ(c.to, g.State());
        EXPECT_EQ(c.printed, printed);
        // The calls are run together into one text: no call gives "", and a repeated one would
        // give "RunRun" and fail the comparison.
        std::string calls;
        for (const std::string& s : graph.control.calls)
            calls += s;
        EXPECT_EQ(c.call, calls);
    }
}

TEST(GraphState, SetMuxParamsCallsTheNineSettersInOrder)
{
    // The small numbers all differ, so two settings passed in each other's place would show. The
    // setters are expected in the order in which the values stand here, ending with
    // AudioDisable=4.
    MUX_SETTINGS s = {19000, 20000, 1, "D:\\rec.mpg", 2, "D:\\v.m2v", 3, "D:\\a.mp2", 4};
    const std::vector<std::string> want = {"DTSStart=19000",   "AudioPtsStart=20000",     "WritePSFile=1",
                                           "PSFileName=D:\\rec.mpg", "WriteVidFile=2", "VidFileName=D:\\v.m2v",
                                           "WriteAudFile=3",   "AudFileName=D:\\a.mp2",  "AudioDisable=4"};
    {
        RecordingMux mux;
        ProbeGraph<PciCaptureGraph> g;
        g.UseMux(&mux);
        // Kind 1 is the one that applies the settings. Trying 0 and 2 first, on the same object,
        // shows that the list is still empty when the accepted call comes.
        EXPECT_EQ(0, g.SetMuxParams(0, &s));
        EXPECT_TRUE(mux.calls.empty()) << "kind 0 touches nothing";
        EXPECT_EQ(0, g.SetMuxParams(2, &s));
        EXPECT_TRUE(mux.calls.empty());
        EXPECT_EQ(1, g.SetMuxParams(1, &s));
        EXPECT_EQ(want, mux.calls);
    }
    {
        RecordingMux mux;
        // The USB graph has to make the same calls in the same order, so the expected list is
        // shared.
        ProbeGraph<UsbCaptureGraph> g;
        g.UseMux(&mux);
        EXPECT_EQ(1, g.SetMuxParams(1, &s));
        EXPECT_EQ(want, mux.calls);
    }
    {
        RecordingMux mux;
        mux.offersJoin = false;
        ProbeGraph<PciCaptureGraph> g;
        g.UseMux(&mux);
        EXPECT_EQ(0, g.SetMuxParams(1, &s)) << "a multiplexer without IPesJoin";
    }
    // Nothing has been put in its multiplexer slot, so the call must fail before any setter is
    // reached.
    ProbeGraph<PciCaptureGraph> none;
    EXPECT_EQ(0, none.SetMuxParams(1, &s)) << "no multiplexer in the graph";
}

TEST(GraphState, UnknownKindsBuildNothing)
{
    PciCaptureGraph pci;
    UsbCaptureGraph usb;
    // 8 and -1 lie outside what the card's graph builds. The USB graph takes another range: it
    // refuses 6, a kind the property page test builds on the card.
    EXPECT_EQ(0, pci.Build(8, nullptr));
    EXPECT_EQ(0, pci.Build(-1, nullptr));
    EXPECT_EQ(0, usb.Build(6, nullptr));
    // A refused build must leave the object as new: no graph manager, the stopped state, and -1 as
    // the kind.
    EXPECT_EQ(nullptr, pci.GetGraph());
    EXPECT_EQ(FilterGraphBase::STATE_STOPPED, pci.State());
    EXPECT_EQ(-1, usb.Kind());
    // Page kinds outside the table are refused.
    EXPECT_EQ(0, pci.ShowPropertyPage(1, nullptr));
    EXPECT_EQ(0, pci.ShowPropertyPage(6, nullptr));
    // The tables differ by device: kind 3 is refused here, though the card shows its crossbar page
    // for it.
    EXPECT_EQ(0, usb.ShowPropertyPage(3, nullptr));
    // Known ones with nothing built show nothing and report done.
    EXPECT_EQ(1, pci.ShowPropertyPage(2, nullptr));
    // A return of 1 therefore does not prove that a page was shown; 0 is kept for kinds the object
    // does not know.
    EXPECT_EQ(1, usb.ShowPropertyPage(2, nullptr));
}

} // namespace
