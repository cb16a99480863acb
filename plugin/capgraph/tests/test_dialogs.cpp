// The plug-in's dialogs on the Xvfb display, run modally on a thread of their own and driven from the test's
// thread by window messages: "Encode Parameters" over a folder of parameter files (a screen shot of it is left
// beside the test program as capgraph_encode.bmp), "Capture Properties" over the card's page table, and the
// registry-key object.
#include "capgraph/dialogs.h"
#include "capgraph/filtergraph.h"
#include "capgraph/registrykey.h"
#include "capgraph/resource.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>
#include <string.h>
#include <string>
#include <vector>

namespace
{

// SetEncoderKey fills this key under HKEY_LOCAL_MACHINE before a dialog opens, and RegText reads
// it back after the dialog has closed.
const char* const kKey = "Software\\Quar Lon";

std::string RegText(const char* key, const char* name)
{
    char buf[MAX_PATH] = "";
    CRegistryKey k(HKEY_LOCAL_MACHINE, key);
    if (!k.GetString(name, buf, sizeof(buf)))
        return "<none>";
    return buf;
}

// A modal dialog on a thread of its own, so the test thread can drive it.
class DialogThread
{
  public:
    // The thread starts in the constructor's body, when run_ and result_ are already initialised.
    // Main uses just those two, so it does not matter that thread_ may still be unset when it
    // begins.
    template <class F> explicit DialogThread(F run) : run_(run)
    {
        thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    }
    ~DialogThread()
    {
        // A failed ASSERT leaves the test early with the dialog perhaps still up, so the wait is
        // made here as well. After an earlier successful Join it returns at once, because the
        // handle of an ended thread stays signalled.
        Join(10000);
        CloseHandle(thread_);
    }
    // True means that the thread has ended, and from then on Result() holds what the dialog
    // returned. False means that the time ran out.
    bool Join(DWORD ms) { return WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0; }
    INT_PTR Result() const { return result_; }

  private:
    static DWORD WINAPI Main(void* self)
    {
        // CreateThread takes a plain function, so the object comes in through the thread's
        // parameter.
        DialogThread* t = (DialogThread*)self;
        t->result_ = t->run_();
        return 0;
    }
    std::function<INT_PTR()> run_;
    HANDLE thread_;
    // The value until run_ returns. It differs from IDOK and IDCANCEL, and from the 1 and -1 of
    // the property page test.
    INT_PTR result_ = -2;
};

// Each message is answered on the dialog's thread while this one waits, so the local buffer stays
// valid. CB_GETLBTEXT is given no buffer size: the entries have to fit in MAX_PATH characters. A
// negative count gives an empty list.
std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        char text[MAX_PATH] = "";
        SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
        items.push_back(text);
    }
    return items;
}

// CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE that a
// user's choice would cause is sent by hand. Without it the dialog's handler would not hear of the
// choice.
void Choose(HWND dialog, int control, int index)
{
    HWND combo = GetDlgItem(dialog, control);
    SendMessageA(combo, CB_SETCURSEL, index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE), (LPARAM)combo);
}

// Posted, not sent: a button may open another modal dialog, and a sent message would not return
// until that dialog had closed, leaving the test thread unable to drive it.
void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// The window as the screen shows it, as a 24-bit BMP.
void SaveWindowShot(HWND hwnd, const std::string& path)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A positive height makes the rows run bottom-up, the order a BMP file uses, so the bits can
    // be written out unchanged.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    // The source is the screen and not the window's own device context, so anything lying over the
    // window would be copied too. The caller raises the window first for that reason.
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // The bitmap has to be out of the device context before DeleteObject can delete it.
    SelectObject(mem, old);
    // Rows are padded to a multiple of four bytes. A width of 101 takes 303 bytes; adding 3 gives
    // 306, and clearing the low two bits gives a stride of 304.
    const DWORD stride = ((DWORD)w * 3 + 3) & ~3u, size = stride * h;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + size;
    std::string out((const char*)&fh, sizeof(fh));
    out.append((const char*)&bi.bmiHeader, sizeof(bi.bmiHeader));
    out.append((const char*)bits, size);
    testsupport::WriteFileBytes(path, out);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// A folder of parameter files, removed again at the end.
class ParFolder
{
  public:
    // Of these names the dialog is expected to list Default.par and My.PAR. The others check what
    // it leaves out: current.par, a name with a leading dot, another extension, and a directory
    // whose name ends in .par.
    ParFolder()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        dir_ = std::string(temp) + "capgraph_params";
        CreateDirectoryA(dir_.c_str(), nullptr);
        for (const char* name : {"current.par", "Default.par", "My.PAR", ".hidden.par", "notes.txt"})
            Add(name);
        CreateDirectoryA((dir_ + "\\Folder.par").c_str(), nullptr);
    }
    ~ParFolder()
    {
        // RemoveDirectoryA removes empty directories only, so the files and the inner directory go
        // before the folder itself.
        for (const std::string& f : files_)
            DeleteFileA(f.c_str());
        RemoveDirectoryA((dir_ + "\\Folder.par").c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    const std::string& Dir() const { return dir_; }

  private:
    void Add(const char* name)
    {
        files_.push_back(dir_ + "\\" + name);
        testsupport::WriteFileBytes(files_.back(), "2001\n");
    }
    std::string dir_;
    std::vector<std::string> files_;
};

// The test framework makes a new fixture for each test, so every test has its own ScopedRegTree
// objects over the three keys and a newly filled folder.
class PluginDialogs : public ::testing::Test
{
  protected:
    PluginDialogs()
        : quarLon_(HKEY_LOCAL_MACHINE, "Software\\Quar Lon"), quarlon_(HKEY_LOCAL_MACHINE, "Software\\Quarlon"),
          kestral_(HKEY_LOCAL_MACHINE, "Software\\KESTRAL")
    {
    }
    // The two "unchanged" texts are markers: finding them after the dialog has closed shows that
    // it did not write the paths. The folder is stored as given, with or without a trailing
    // backslash.
    void SetEncoderKey(const std::string& folder, const char* parFileName)
    {
        CRegistryKey k(HKEY_LOCAL_MACHINE, kKey);
        k.SetString("ParameterPath", folder.c_str());
        k.SetString("ParFileName", parFileName);
        k.SetString("ParFilePath", "unchanged.par");
        k.SetString("HdrFilePath", "unchanged.hdr");
    }
    testsupport::ScopedRegTree quarLon_, quarlon_, kestral_;
    ParFolder folder_;
};

// The dialog once it shows: a modal dialog is made hidden and shown only after its initialisation has
// filled its controls.
HWND WaitDialog(const char* title)
{
    // Finding the window and waiting for it to show have separate limits of 10 seconds. The
    // unsigned tick difference stays right when GetTickCount wraps to zero.
    HWND dialog = testsupport::WaitForWindow("#32770", title, 10000);
    for (DWORD begin = GetTickCount(); dialog && !IsWindowVisible(dialog) && GetTickCount() - begin < 10000;)
        Sleep(10);
    return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

struct EncodeCase {
    const char* what;
    const char* parFileName;
    int choose;  // index to choose, -1: leave the selection
    int button;  // IDOK or IDCANCEL
    bool writes; // the three values change
    // The name expected in the registry, without its extension. It is null where writes is false,
    // since it is not read then.
    const char* name;
};

TEST_F(PluginDialogs, EncodeParametersListsSelectsAndWritesOnOkOnly)
{
    // Index 1 is My.PAR. The dialog stores "My" and builds the path with a lower-case extension,
    // so the expected ParFilePath is the folder followed by My.par. In the last case nothing is
    // selected, and OK closes the dialog without writing.
    const EncodeCase cases[] = {
        {"OK after choosing My.PAR", "Default", 1, IDOK, true, "My"},
        {"OK on the current entry", "Default", -1, IDOK, true, "Default"},
        {"Cancel after choosing", "Default", 1, IDCANCEL, false, nullptr},
        {"OK with no entry of the current name", "Gone", -1, IDOK, false, nullptr},
    };
    const std::string folder = folder_.Dir() + "\\";
    bool shot = false;
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetEncoderKey(folder, c.parFileName);
        // Declared inside the loop, so the thread of one case has been waited for before the next
        // case looks for a window with the same title.
        DialogThread t([] { return ShowEncodeParameters(GetModuleHandleA(nullptr), nullptr); });
        HWND dialog = WaitDialog("Encode Parameters");
        ASSERT_NE(nullptr, dialog);
        HWND combo = GetDlgItem(dialog, IDC_PARAMETER_COMBO);
        const std::vector<std::string> want = {"Default.par", "My.PAR"};
        EXPECT_EQ(want, ComboItems(combo));
        const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
        // The selection comes from the stored ParFileName: "Default" matches entry 0, while "Gone"
        // matches none and leaves the combo box at CB_ERR.
        EXPECT_EQ(std::string(c.parFileName) == "Default" ? 0 : CB_ERR, selected);
        if (!shot) {
            // Topmost keeps other windows out of the picture, and the pause after it gives the
            // dialog time to repaint. One shot is enough for all the cases.
            SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            testsupport::PumpFor(300);
            SaveWindowShot(dialog, testsupport::ExeDir() + "\\capgraph_encode.bmp");
            shot = true;
        }
        if (c.choose >= 0)
            Choose(dialog, IDC_PARAMETER_COMBO, c.choose);
        Press(dialog, c.button);
        // The registry is read after the join, when the dialog has done all its writing.
        ASSERT_TRUE(t.Join(10000));
        EXPECT_EQ(c.button, t.Result());
        if (c.writes) {
            EXPECT_EQ(c.name, RegText(kKey, "ParFileName"));
            EXPECT_EQ(folder + c.name + ".par", RegText(kKey, "ParFilePath"));
            EXPECT_EQ(folder + c.name + ".hdr", RegText(kKey, "HdrFilePath"));
        } else {
            EXPECT_EQ(c.parFileName, RegText(kKey, "ParFileName"));
            EXPECT_EQ("unchanged.par", RegText(kKey, "ParFilePath"));
            EXPECT_EQ("unchanged.hdr", RegText(kKey, "HdrFilePath"));
        }
    }
}

TEST_F(PluginDialogs, EncodeParametersWritesUnderOneKeyOnly)
{
    CRegistryKey other1(HKEY_LOCAL_MACHINE, "Software\\Quarlon"), other2(HKEY_LOCAL_MACHINE, "Software\\KESTRAL");
    // Both other keys get a known value first, so a write to either of them would show.
    other1.SetString("ParFileName", "Before");
    other2.SetString("ParFileName", "Before");
    SetEncoderKey(folder_.Dir(), "Default"); // no trailing backslash: the pattern adds one, the paths do not
    DialogThread t([] { return ShowEncodeParameters(GetModuleHandleA(nullptr), nullptr); });
    HWND dialog = WaitDialog("Encode Parameters");
    ASSERT_NE(nullptr, dialog);
    Choose(dialog, IDC_PARAMETER_COMBO, 1);
    Press(dialog, IDOK);
    ASSERT_TRUE(t.Join(10000));
    EXPECT_EQ("My", RegText(kKey, "ParFileName"));
    // The name is joined straight onto the stored folder, so a folder ending in capgraph_params
    // gives a path ending in capgraph_paramsMy.par.
    EXPECT_EQ(folder_.Dir() + "My.par", RegText(kKey, "ParFilePath"));
    EXPECT_EQ("Before", RegText("Software\\Quarlon", "ParFileName"));
    EXPECT_EQ("Before", RegText("Software\\KESTRAL", "ParFileName"));
}

TEST_F(PluginDialogs, CapturePropertiesListsTheCardsFourPages)
{
    PropertyPageContext context = {};
    context.resources = GetModuleHandleA(nullptr);
    // The remaining entries stay zero from the initialiser. The four set here appear in table
    // order, entry 0 as "Video Capture Filter" and entry 10 as "MPEG Settings".
    for (int entry : {0, 3, 5, 10})
        context.pages[entry] = 1;
    SetEncoderKey(folder_.Dir() + "\\", "Default");
    // The context is captured by reference. It is declared before t, so it is still there while
    // t's destructor waits for the thread.
    DialogThread t([&context] { return ShowCaptureProperties(&context, nullptr); });
    HWND dialog = WaitDialog("Capture Properties");
    ASSERT_NE(nullptr, dialog);
    HWND list = GetDlgItem(dialog, IDC_PROPERTY_LIST);
    const std::vector<std::string> want = {"Video Capture Filter", "Video Crossbar", "TV Tuner", "MPEG Settings"};
    EXPECT_EQ(want, ComboItems(list));
    EXPECT_EQ(0, SendMessageA(list, CB_GETCURSEL, 0, 0));

    // The fourth entry opens "Encode Parameters" over the dialog.
    Choose(dialog, IDC_PROPERTY_LIST, 3);
    Press(dialog, IDC_PROPERTY_OPEN);
    HWND encode = WaitDialog("Encode Parameters");
    ASSERT_NE(nullptr, encode);
    EXPECT_EQ(dialog, GetWindow(encode, GW_OWNER));
    Press(encode, IDCANCEL);
    // The inner dialog's message loop also serves the outer dialog's messages. Going on before it
    // has closed could let the next button press be handled inside that loop.
    ASSERT_TRUE(testsupport::WaitForWindowGone(encode));
    // Without a graph object the capture filter's entry opens nothing.
    Choose(dialog, IDC_PROPERTY_LIST, 0);
    Press(dialog, IDC_PROPERTY_OPEN);
    // Posted messages keep their order, so the open button is handled before Cancel. Had entry 0
    // opened a modal window, the outer dialog could not return and the join would time out.
    Press(dialog, IDCANCEL);
    ASSERT_TRUE(t.Join(10000));
    EXPECT_EQ(IDCANCEL, t.Result());
}

TEST(RegistryKey, ReadsAndWritesValues)
{
    const char* const sub = "Software\\QuarlonTest\\CapGraph";
    testsupport::KeyPathGuard guard(HKEY_CURRENT_USER, sub);
    std::string temp = sub;
    CRegistryKey* key = new CRegistryKey(HKEY_CURRENT_USER, temp.c_str());
    // The subkey text is the object's own: the caller's buffer may change or go.
    temp.assign(temp.size(), 'x');
    EXPECT_EQ(77u, key->GetDword("Missing", 77)) << "a missing key gives the default";
    // Filled beforehand so that the empty string after the failed read is seen to come from
    // GetString. Eight bytes are enough for "value" and its zero, which take six.
    char buf[8] = "junk";
    EXPECT_EQ(0, key->GetString("Missing", buf, sizeof(buf)));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(1, key->SetString("Name", "value")) << "a missing key is created";
    EXPECT_EQ(1, key->GetString("Name", buf, sizeof(buf)));
    EXPECT_STREQ("value", buf);
    EXPECT_EQ(0, key->GetString("Name", buf, 4)) << "too small a buffer";
    // "value" is stored as more than the four bytes of a DWORD, so the default 33 comes back and
    // not part of the text.
    EXPECT_EQ(33u, key->GetDword("Name", 33)) << "a value longer than four bytes";
    HKEY raw;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_WRITE, &raw));
    DWORD five = 5;
    RegSetValueExA(raw, "Number", 0, REG_DWORD, (const BYTE*)&five, sizeof(five));
    // A string stored without its terminating zero is cut to the buffer, never read past it.
    RegSetValueExA(raw, "Bare", 0, REG_SZ, (const BYTE*)"abcdefgh", 8);
    RegCloseKey(raw);
    EXPECT_EQ(5u, key->GetDword("Number", 0));
    // The eight stored letters fill this buffer exactly and leave no room for a zero. As it is
    // filled with '#' first, a zero found in it must come from GetString.
    char small[8];
    memset(small, '#', sizeof(small));
    key->GetString("Bare", small, sizeof(small));
    EXPECT_NE(nullptr, memchr(small, 0, sizeof(small)));
    delete key;
}

} // namespace

namespace
{

// The title of the first tab of a property frame.
std::string FirstTabTitle(HWND frame)
{
    // FindWindowExA looks at direct children only, so the tab control has to be an immediate child
    // of the frame.
    HWND tab = FindWindowExA(frame, nullptr, "SysTabControl32", nullptr);
    if (!tab)
        return "<no tabs>";
    char text[128] = "";
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    SendMessageA(tab, TCM_GETITEMA, 0, (LPARAM)&item);
    return text;
}

// A property frame of this process shown after the dialogs above have gone.
HWND WaitPropertyFrame(DWORD pid)
{
    // The frame's title is not relied on. It is known by its dialog class, its process, being
    // visible and having a tab control. The inner loop walks the top-level windows, each search
    // starting after the last window found.
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 10000;) {
        HWND found = nullptr;
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", nullptr); w && !found;
             w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == pid && IsWindowVisible(w) && FindWindowExA(w, nullptr, "SysTabControl32", nullptr))
                found = w;
        }
        if (found)
            return found;
        Sleep(20);
    }
    return nullptr;
}

} // namespace

// Each page kind of the card shows its device's page in a modal frame; the audio encoder's settings show its
// own page.
TEST(PropertyPages, EachPageKindShowsItsDevicesPage)
{
    struct Case {
        int pageKind;
        const char* tab;
    };
    // Kind 0 stands for the audio encoder's settings, which need no graph. Its null tab means that
    // any title will do as long as there is a tab control.
    const Case cases[] = {{2, "Video Proc Amp"}, {3, "Crossbar"}, {4, "TV Tuner"}, {5, "TV Audio"}, {0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageKind ? c.tab : "audio encoder");
        DialogThread t([&c] {
            // The graph is built and its page shown on this thread, so COM has to be initialised
            // here and not on the test's thread.
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            INT_PTR r = 1;
            if (c.pageKind) {
                // The inner block destroys the graph before CoUninitialize runs, while its COM
                // objects can still be released.
                PciCaptureGraph g;
                r = g.Build(6, nullptr) == 1 ? g.ShowPropertyPage(c.pageKind, nullptr) : -1;
            } else {
                // This call's outcome is not used, so r keeps its 1 and the check on the result
                // holds for this case too.
                ShowAudioEncoderSettings(nullptr);
            }
            CoUninitialize();
            return r;
        });
        HWND frame = WaitPropertyFrame(GetCurrentProcessId());
        ASSERT_NE(nullptr, frame);
        if (c.tab)
            EXPECT_EQ(c.tab, FirstTabTitle(frame));
        else
            EXPECT_NE("<no tabs>", FirstTabTitle(frame));
        // Cancelling ends the modal call on the other thread, which lets the lambda return and the
        // join succeed.
        PostMessageA(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        ASSERT_TRUE(t.Join(10000));
        EXPECT_EQ(1, t.Result());
    }
}
