// Loading the chip: the header and parameter words from the files the TV application names in the registry
// (or the built-in words), then up to five attempts of reset, microcode, parameter block, run-time microcode
// and, for encoding, the header words written into the chip's memory and read back.
#include "encoder/qlapi.h"

#include "encdriver/qlmicrocode.h"
#include "kernel/regkey.h"

#include <string.h>

namespace {

const WCHAR kSettingsKey[] = L"\\Registry\\Machine\\Software\\Quar Lon";
// Turns a drive path such as C:\dir\file into the object manager name that ZwCreateFile needs.
const WCHAR kDosDevices[] = L"\\DosDevices\\";

enum {
    kInitWaitMs = 100,
    kStageWaitMs = 50,
    // LoadHeader sleeps after words 0, 4, 8 and so on, so 48 words cost 12 sleeps of 2 ms in each
    // direction.
    kHeaderPollEvery = 4,
    kHeaderWordWaitMs = 2,
    kHeaderRound = 16,
    // The least a word file must give: the sequence header (12 bytes) of a header file; the 0x2001 and count
    // words of a parameter file, whose count must then be met.
    kHeaderMinWords = 6,
    kParamMinWords = 2,
    kParamStart = 0x2001,
};

// The file reader's buffer: one file at a time, during loading only.
UCHAR g_memfile[QL_FILE_MAX_BYTES + 8];
ULONG g_memfileSize;
// Index of the next unread byte. The parser only moves it forward, and memfileLoad puts it back to
// 0.
ULONG g_memfileAt;

int HexDigit(UCHAR c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A path value of HKLM Software\Quar Lon: a string of at most 255 characters (path has room for 256), else none.
bool ReadPath(CRegKey& key, const WCHAR* name, WCHAR* path)
{
    const ULONG room = (QL_PATH_MAX + 1) * sizeof(WCHAR);
    ULONG type = 0, size = 0;
    path[0] = 0;
    if (!key.Value(name, &type, room, &size, path))
        return false;
    // Only the two string types count as a path. The size test comes before any indexing, because
    // the code below uses size to reach into path.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > room) {
        path[0] = 0;
        return false;
    }
    ULONG chars = size / sizeof(WCHAR);
    // The stored size may or may not include the terminator, so one trailing zero is taken off the
    // count. A 255-character path with its terminator is 512 bytes, which fills the room exactly:
    // 256 entries, less one, passes the limit, and path[255] takes the zero. With 256 characters
    // and no terminator there would be no entry left for it.
    if (chars && !path[chars - 1])
        --chars;
    if (chars > QL_PATH_MAX) {
        path[0] = 0;
        return false;
    }
    path[chars] = 0;
    return path[0] != 0;
}

// Why a word file was not taken, for the trace.
enum FileResult {
    FILE_TAKEN,
    FILE_NOT_OPENED,
    FILE_TOO_LARGE,
    FILE_TOO_MANY_WORDS,
    FILE_TOO_FEW_WORDS,
};

// Indexed by FileResult, so the texts must stay in the order of that enum.
const char* const kFileResults[] = {"taken", "not opened", "over 32,000 bytes", "more words than the buffer holds",
                                    "too few words"};

// Reads a word file by the loader's rule into words (capacity entries). The element after the file's last
// separator is empty and is dropped, so a file ending right after a digit loses its last number.
FileResult ReadWords(const WCHAR* path, USHORT* words, ULONG capacity, ULONG* count)
{
    *count = 0;
    ULONG size = 0;
    HANDLE file = wkOpen(path, 1, &size);
    if (!file)
        return FILE_NOT_OPENED;
    bool loaded = memfileLoad(file, size);
    wkClose(file);
    if (!loaded)
        return FILE_TOO_LARGE;
    ULONG stored = 0;
    while (!memfileEof()) {
        ULONG value = 0;
        memfileTxtHexToUlong(&value);
        // Tested after parsing, so the empty last element needs an entry too: 48 entries hold at
        // most 47 usable header words.
        if (stored == capacity)
            return FILE_TOO_MANY_WORDS;
        words[stored++] = (USHORT)value;
    }
    // "12 34" followed by a line end parses as 12, 34 and an empty element, and 2 words remain.
    // The same text without the line end parses as 12 and 34, and only 12 remains.
    if (stored)
        --stored;
    *count = stored;
    return FILE_TAKEN;
}

// A status with its message bit and the FIFO word it must hold.
bool Answered(_QL_INFO* info, ULONG word)
{
    // A status of all ones is refused before the bit test, since it would otherwise pass as having
    // the message bit set.
    ULONG status = QLAPI_Inport(info, QL_PORT_STATUS, "status");
    if (status == 0xFFFFFFFF || !(status & QL_STATUS_MESSAGE))
        return false;
    return QLAPI_Inport(info, QL_PORT_FIFO, "boot word") == word;
}

// Reads one more word of a boot answer and drops its value; only an all-ones result fails the
// stage.
bool ReadFifo(_QL_INFO* info)
{
    return QLAPI_Inport(info, QL_PORT_FIFO, "boot answer") != 0xFFFFFFFF;
}

// The header words through the data window: written at the header's write address, read back at its read
// address; any word that differs fails the attempt.
bool LoadHeader(_QL_INFO* info, const USHORT* header, ULONG headerCount)
{
    // The count goes up to the next multiple of 16 and the loops fill the gap with zeros. The 40
    // built-in words become 48, so the transfer port gets 0x8000 + 12 = 0x800C.
    ULONG rounded = (headerCount + kHeaderRound - 1) / kHeaderRound * kHeaderRound;
    QLAPI_Outport(info, QL_PORT_ADDRESS_LOW, QL_HEADER_WRITE_ADDRESS, "header address");
    QLAPI_Outport(info, QL_PORT_ADDRESS_HIGH, 0, "header address");
    QLAPI_Outport(info, QL_PORT_TRANSFER, QL_TRANSFER_WORDS + rounded / 4, "header words");
    for (ULONG i = 0; i < rounded; ++i) {
        QLAPI_Outport(info, QL_PORT_DATA, i < headerCount ? header[i] : 0, "header word");
        if (i % kHeaderPollEvery == 0)
            qlSleep(kHeaderWordWaitMs);
    }
    QLAPI_Outport(info, QL_PORT_ADDRESS_LOW, QL_HEADER_READ_ADDRESS, "read-back address");
    QLAPI_Outport(info, QL_PORT_ADDRESS_HIGH, 0, "read-back address");
    QLAPI_Outport(info, QL_PORT_TRANSFER, QL_TRANSFER_WORDS + rounded / 4, "read-back words");
    ULONG differences = 0;
    for (ULONG i = 0; i < rounded; ++i) {
        ULONG word = QLAPI_Inport(info, QL_PORT_DATA, "read-back word");
        // The comparison is made in 32 bits, so an all-ones read counts as a difference whatever
        // the header word is. The loop still runs to the end, which lets the trace give the full
        // number of wrong words.
        if (word != (i < headerCount ? header[i] : 0u))
            ++differences;
        if (i % kHeaderPollEvery == 0)
            qlSleep(kHeaderWordWaitMs);
    }
    if (differences)
        DbgPrint("encdriver: %lu header words read back wrong\n", differences);
    return differences == 0;
}

} // namespace

// Mode 1 opens an existing file for reading and mode 2 creates or overwrites one for writing.
// Every failure gives a null handle, and size stays 0 except after a successful read open. The
// caller closes the handle with wkClose.
HANDLE wkOpen(const WCHAR* path, int mode, ULONG* size)
{
    if (size)
        *size = 0;
    if (!path || (mode != 1 && mode != 2))
        return nullptr;
    // The scan stops after 256 characters, so an overlong or unterminated path is refused without
    // being followed further.
    size_t chars = 0;
    while (chars <= QL_PATH_MAX && path[chars])
        ++chars;
    if (chars > QL_PATH_MAX)
        return nullptr;
    // The array length of the prefix already counts a terminator: 13 + 255 = 268 entries, exactly
    // the 12 prefix characters, a path of 255 and its zero.
    WCHAR full[sizeof(kDosDevices) / sizeof(WCHAR) + QL_PATH_MAX];
    memcpy(full, kDosDevices, sizeof(kDosDevices) - sizeof(WCHAR));
    memcpy(full + sizeof(kDosDevices) / sizeof(WCHAR) - 1, path, (chars + 1) * sizeof(WCHAR));
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, full);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE file = nullptr;
    bool read = mode == 1;
    // Synchronous I/O makes ZwReadFile return only when the read is complete, and lets wkRead pass
    // no byte offset because the file object keeps the position.
    NTSTATUS status = ZwCreateFile(&file, read ? GENERIC_READ : GENERIC_WRITE, &attributes, &io, nullptr,
                                   FILE_ATTRIBUTE_NORMAL, read ? FILE_SHARE_READ : 0,
                                   read ? FILE_OPEN : FILE_OVERWRITE_IF,
                                   FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
    if (!NT_SUCCESS(status))
        return nullptr;
    if (read && size) {
        FILE_STANDARD_INFORMATION info;
        status = ZwQueryInformationFile(file, &io, &info, sizeof(info), FileStandardInformation);
        // The size is handed back as a ULONG, so a file of 4 GB or more is refused rather than
        // reported by its low half.
        if (!NT_SUCCESS(status) || info.EndOfFile.HighPart) {
            ZwClose(file);
            return nullptr;
        }
        *size = info.EndOfFile.LowPart;
    }
    return file;
}

ULONG wkRead(HANDLE file, void* buffer, ULONG length)
{
    if (!file || !buffer || !length)
        return 0;
    IO_STATUS_BLOCK io;
    NTSTATUS status = ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, length, nullptr, nullptr);
    return NT_SUCCESS(status) ? (ULONG)io.Information : 0;
}

void wkClose(HANDLE file)
{
    if (file)
        ZwClose(file);
}

// Size and position are cleared first, so after any failure memfileEof is true at once and no
// words of an earlier file can be parsed. An empty file loads successfully and simply gives no
// words.
bool memfileLoad(HANDLE file, ULONG length)
{
    g_memfileSize = g_memfileAt = 0;
    if (length > QL_FILE_MAX_BYTES)
        return false;
    if (!length)
        return true;
    ULONG got = wkRead(file, g_memfile, length);
    // A short read is refused as a whole; a block cut off in the middle is never parsed.
    if (got != length)
        return false;
    g_memfileSize = got;
    return true;
}

bool memfileEof()
{
    return g_memfileAt >= g_memfileSize;
}

// Skips to the next hex digit, then takes digits until something else follows. Every other
// character separates, so "0x2001" gives two numbers, 0 and 2001 hex; files must hold bare hex
// digits. Returns the digit count, which is 0 when only separators were left. Beyond eight digits
// the leading ones are shifted out.
ULONG memfileTxtHexToUlong(ULONG* value)
{
    *value = 0;
    while (g_memfileAt < g_memfileSize && HexDigit(g_memfile[g_memfileAt]) < 0)
        ++g_memfileAt;
    ULONG digits = 0;
    while (g_memfileAt < g_memfileSize && HexDigit(g_memfile[g_memfileAt]) >= 0) {
        *value = (*value << 4) | (ULONG)HexDigit(g_memfile[g_memfileAt++]);
        ++digits;
    }
    return digits;
}

ULONG qlVideoType(USHORT word2, USHORT word3)
{
    // Width and height are 12-bit fields packed across the two words. 0x2D01 and 0xE0xx give 0x2D0
    // = 720 and 0x1E0 = 480, hence VIDEO_TYPE_FULL. The height is tested first, so 240 or 288
    // lines mean SIF at any width.
    ULONG width = word2 >> 4;
    ULONG height = (ULONG)(word2 & 0x0F) << 8 | word3 >> 8;
    if (height == 240 || height == 288)
        return VIDEO_TYPE_SIF;
    return width == 480 ? VIDEO_TYPE_480_WIDE : VIDEO_TYPE_FULL;
}

int qlLoadWordFile(const WCHAR* path, int header, USHORT* words, ULONG* count)
{
    const USHORT* builtIn = header ? us_current_hdr : us_current_par;
    ULONG builtInCount = header ? QL_HEADER_WORDS : QL_PARAM_WORDS;
    // The built-in block goes in first, so words and count are usable on every return.
    memcpy(words, builtIn, builtInCount * sizeof(USHORT));
    *count = builtInCount;
    if (!path || !path[0])
        return 0;
    ULONG got = 0;
    FileResult result = ReadWords(path, words, header ? QL_HEADER_CAPACITY : QL_PARAM_CAPACITY, &got);
    if (result == FILE_TAKEN) {
        // The second parameter word counts the words after the first two: 0x0083 asks for 2 + 131
        // = 133. Surplus words are accepted and stay in the count. For a header, six words
        // guarantee that words 2 and 3, read for the picture class, came from the file.
        bool enough = header ? got >= kHeaderMinWords
                             : got >= kParamMinWords && words[0] == kParamStart && got >= 2ul + words[1];
        if (enough) {
            *count = got;
            return 1;
        }
        result = FILE_TOO_FEW_WORDS;
    }
    if (result != FILE_NOT_OPENED)
        DbgPrint("encdriver: %s file %ws: %s (%lu words): built-in words loaded\n", header ? "header" : "parameter",
                 path, kFileResults[result], got);
    // ReadWords may have overwritten part of the block before it was refused, so the built-in
    // words are copied again; count still holds their number.
    memcpy(words, builtIn, builtInCount * sizeof(USHORT));
    return 0;
}

// One load attempt on a chip that has just been reset. Each stage writes its words, waits, and
// checks the boot word before the next begins; the first wrong answer ends the attempt with 0.
// Decoding uses neither header nor param.
int qlLoadMicroCode(_QL_INFO* info, const USHORT* header, ULONG headerCount, const USHORT* param, ULONG paramCount)
{
    if (!info || !info->debi)
        return 0;
    bool encode = info->mode == QL_MODE_ENCODE;
    info->parserState = 0;
    info->transferDue = info->dataReady = 0;
    info->bufferLevel = 0;

    if (!QLAPI_OutportArrayUS(info, QL_PORT_MICROCODE, encode ? us_encinit : us_decinit,
                              encode ? QL_ENCINIT_WORDS : QL_DECINIT_WORDS))
        return 0;
    qlPassiveLevelSleep(kInitWaitMs);
    if (!Answered(info, kQlBootInit) || !ReadFifo(info))
        return 0;
    // The encoder's first answer is two words longer than the decoder's. They are read here so
    // that the parameter stage finds its own boot word next in the FIFO.
    if (encode) {
        ULONG status = QLAPI_Inport(info, QL_PORT_STATUS, "status");
        if (status == 0xFFFFFFFF || !(status & QL_STATUS_MESSAGE) || !ReadFifo(info) || !ReadFifo(info))
            return 0;
    }

    const USHORT* block = param;
    ULONG blockCount = paramCount;
    if (!encode) {
        // In the Windows analog video standard flags the low three bits are the NTSC variants;
        // with none of them set the PAL block is sent.
        block = (info->playbackStandard & 0x07) ? us_decode_par : us_decode_PAL_par;
        blockCount = QL_DECODE_PARAM_WORDS;
    }
    if (!QLAPI_OutportArrayUS(info, QL_PORT_COMMAND, block, blockCount))
        return 0;
    qlPassiveLevelSleep(kStageWaitMs);
    if (!Answered(info, kQlBootParam))
        return 0;

    if (!QLAPI_OutportArrayUS(info, QL_PORT_MICROCODE, encode ? us_encrun : us_decrun,
                              encode ? QL_ENCRUN_WORDS : QL_DECRUN_WORDS))
        return 0;
    qlPassiveLevelSleep(kStageWaitMs);
    if (!Answered(info, kQlBootRun) || !ReadFifo(info))
        return 0;

    if (!encode) {
        QLAPI_Outport(info, QL_PORT_IRQ_ENABLE, QL_IRQ_DECODER_LOADED, "decoder loaded");
        QLAPI_Outport(info, QL_PORT_ADDRESS_LOW, QL_DECODER_LOADED_ADDRESS, "decoder loaded");
        QLAPI_Outport(info, QL_PORT_ADDRESS_HIGH, 0, "decoder loaded");
        QLAPI_Outport(info, QL_PORT_TRANSFER, QL_TRANSFER_STREAM, "decoder loaded");
        return 1;
    }
    // The chip is told that the header is loaded only after the read-back has matched in full.
    if (!LoadHeader(info, header, headerCount))
        return 0;
    QLAPI_Outport(info, QL_PORT_COMMAND, QL_CMD_HEADER_LOADED, "header loaded");
    QLAPI_Outport(info, QL_PORT_COMMAND, 0, "end of command");
    QLAPI_Outport(info, QL_PORT_ADDRESS_LOW, QL_ENCODER_LOADED_ADDRESS, "encoder loaded");
    QLAPI_Outport(info, QL_PORT_ADDRESS_HIGH, 0, "encoder loaded");
    return 1;
}

int QLAPI_LoadMicroCode(_QL_INFO* info, ULONG mode, ULONG* videoType)
{
    if (!info || !info->debi)
        return 0;
    info->mode = mode;
    // The buffers are large for a kernel stack: they come from the pool for the load.
    USHORT* header = new (NonPagedPool) USHORT[QL_HEADER_CAPACITY];
    USHORT* param = new (NonPagedPool) USHORT[QL_PARAM_CAPACITY];
    // One allocation holds both paths, 256 characters each; the parameter path starts at entry
    // 256.
    WCHAR* paths = new (NonPagedPool) WCHAR[2 * (QL_PATH_MAX + 1)];
    int loaded = 0;
    if (header && param && paths) {
        ULONG headerCount = QL_HEADER_WORDS, paramCount = QL_PARAM_WORDS;
        memcpy(header, us_current_hdr, sizeof(us_current_hdr));
        memcpy(param, us_current_par, sizeof(us_current_par));
        if (mode == QL_MODE_ENCODE) {
            WCHAR* headerPath = paths;
            WCHAR* paramPath = paths + QL_PATH_MAX + 1;
            // If the key does not open, both paths stay empty and qlLoadWordFile falls back to the
            // built-in words.
            headerPath[0] = paramPath[0] = 0;
            CRegKey key(kSettingsKey);
            if (key.IsOpen()) {
                ReadPath(key, L"HdrFilePath", headerPath);
                ReadPath(key, L"ParFilePath", paramPath);
            }
            bool headerFile = qlLoadWordFile(headerPath, 1, header, &headerCount) != 0;
            qlLoadWordFile(paramPath, 0, param, &paramCount);
            if (headerFile && videoType)
                *videoType = qlVideoType(header[2], header[3]);
            DbgPrint("encdriver: loading the encoder: %lu header words, %lu parameter words\n", headerCount,
                     paramCount);
        }
        // The word files are read once, before the loop, so all attempts send the same words. Each
        // starts with a reset because qlLoadMicroCode begins again at the first microcode stage.
        for (int attempt = 0; attempt < QL_LOAD_ATTEMPTS && !loaded; ++attempt) {
            QLAPI_ResetQL5840B(info, info->io);
            loaded = qlLoadMicroCode(info, header, headerCount, param, paramCount);
        }
        if (!loaded)
            DbgPrint("encdriver: the encoder chip did not load in %d attempts\n", QL_LOAD_ATTEMPTS);
    }
    delete[] header;
    delete[] param;
    delete[] paths;
    return loaded;
}

// Reads the header file afresh through the same global file buffer as a load, so the two must not
// overlap. Unlike the load, it also reports a class for the built-in words, and VIDEO_TYPE_FULL
// when memory runs out.
ULONG QLAPI_HeaderVideoType()
{
    USHORT* header = new (NonPagedPool) USHORT[QL_HEADER_CAPACITY];
    WCHAR* path = new (NonPagedPool) WCHAR[QL_PATH_MAX + 1];
    ULONG type = VIDEO_TYPE_FULL;
    if (header && path) {
        ULONG count = QL_HEADER_WORDS;
        memcpy(header, us_current_hdr, sizeof(us_current_hdr));
        path[0] = 0;
        CRegKey key(kSettingsKey);
        if (key.IsOpen())
            ReadPath(key, L"HdrFilePath", path);
        qlLoadWordFile(path, 1, header, &count);
        type = qlVideoType(header[2], header[3]);
    }
    delete[] header;
    delete[] path;
    return type;
}
