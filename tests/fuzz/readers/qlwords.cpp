// The word files as the capture driver's encoder chip library reads them (the .HDR and .PAR files HKLM
// Software\Quar Lon names): its file reader and text rule in kernel code, run by the kernel host in this process
// with its verifier on, through the library's test driver. The input is one byte (even: a header file, odd: a
// parameter file) and the file's text.
#include "fuzz.h"

#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "encparam/encwords.h"
#include "kshostkit.h"
#include "tests/qltest/qlproto.h"

#include <ks.h>
#include <string.h>

namespace
{

KsClassDevice* g_class;
const size_t kLargest = 40 * 1024;
const unsigned long kHeaderCapacity = 48, kParamCapacity = 160; // entries, the dropped empty one included
const unsigned long kBuiltInHeader = 40, kBuiltInParam = 133;

// Starts the library's test driver once per process, with no card behind it: the file reader needs none.
bool Start()
{
    if (!g_class)
        g_class = FuzzKsStartDriver("qltestdrv", "Software\\QuarLon Fuzz\\qltestdrv");
    return g_class != nullptr;
}

void Seeds(std::vector<FuzzBytes>* out)
{
    const struct {
        const char* format;
        const char* standard;
        double mbps;
    } presets[] = {
        {"720x480 DVD", "NTSC", 6.0},
        {"352x240 VCD", "NTSC", 1.15},
    };
    EncParamMotionAlloc();
    for (const auto& p : presets) {
        EncParamRead(nullptr);
        double mbps = p.mbps;
        int vbr = 0;
        char abr[32] = "224", ahz[32] = "44.1K Hz";
        EncParamPreset(p.format, p.standard, &mbps, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
        EncParamCheck();
        EncRateControlInit();
        EncHdrWrite("SEED.HDR");
        EncParWrite("SEED.PAR");
        for (int kind = 0; kind < 2; kind++) {
            FuzzBytes b = FuzzReadFile(kind ? "SEED.PAR" : "SEED.HDR");
            b.insert(b.begin(), (uint8_t)kind);
            out->push_back(b);
        }
    }
    EncParamMotionFree();
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("0000\r\n01b3\r\n"), FUZZ_TOKEN("2001\r\n"), FUZZ_TOKEN("0083\r\n"), FUZZ_TOKEN("ffff\r\n"),
    FUZZ_TOKEN("\r\n"),             FUZZ_TOKEN("FFFFFFFFF"), FUZZ_TOKEN("\x00"),   {nullptr, 0},
};

bool SetUp()
{
    return Start();
}

void Run(const uint8_t* data, size_t size)
{
    if (!g_class)
        return FuzzFail("the driver is not running");
    if (size < 1)
        return;
    const bool header = (data[0] & 1) == 0;
    if (!FuzzWriteFile("QLFUZZ.TXT", data + 1, size - 1))
        return FuzzFail("the word file could not be written");
    struct {
        KSPROPERTY property;
        QlTestCall call;
    } request = {};
    const GUID set = QLTEST_PROPSET_BYTES;
    request.property.Set = set;
    request.property.Id = QLTEST_PROP_CALL;
    request.property.Flags = KSPROPERTY_TYPE_GET;
    request.call.op = QL_OP_READ_FILE;
    request.call.arg[0] = header ? 1 : 0;
    GetFullPathNameW(L"QLFUZZ.TXT", 260, request.call.path, nullptr);
    std::vector<QlTestResult> result(1);
    unsigned long returned = 0;
    const long before = FuzzKsDriverBlocks();
    const long status = g_ks.property(g_class, &request, sizeof(request), result.data(), sizeof(QlTestResult),
                                       &returned);
    FUZZ_CHECK(status == 0, "the driver refused the request: 0x%08lx", (unsigned long)status);
    FUZZ_CHECK(FuzzKsDriverBlocks() == before, "the reader keeps %ld pool blocks", FuzzKsDriverBlocks() - before);
    const unsigned long taken = result[0].r[0], count = result[0].r[1];
    const unsigned long capacity = header ? kHeaderCapacity : kParamCapacity;
    FUZZ_CHECK(count > 0 && count < capacity, "%lu words from a buffer of %lu", count, capacity);
    if (!taken)
        FUZZ_CHECK(count == (header ? kBuiltInHeader : kBuiltInParam), "a refused file left %lu words", count);
    else if (!header)
        FUZZ_CHECK(result[0].words[0] == 0x2001 && count >= 2 + result[0].words[1],
                   "a parameter block of %lu words taken with a count word of %lu", count, result[0].words[1]);
}

const FuzzReader kReader = {
    "qlwords", "the .HDR/.PAR word files as the driver's encoder chip library reads them (driver/encdriver/encoder)",
    Seeds, kTokens, kLargest, SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
