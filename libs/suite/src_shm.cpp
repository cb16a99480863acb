#include "suite/sharedframe.h"

#include <string.h>

// One shared frame per process, as the TV program creates it once at start-up.
static HANDLE shmMapping;
static BYTE* shmView;
static DWORD shmSize;

int ShmCreate(const char* name, DWORD size)
{
    ShmClose();
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (!mapping) {
        MessageBoxA(nullptr, "Unable to create shared memory", nullptr, MB_OK);
        return 0;
    }
    shmMapping = mapping;
    // The view asks for the whole size: a mapping left by another program with a smaller size fails here
    // instead of letting the header and pixel writes run past its end.
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (!view) {
        MessageBoxA(nullptr, "Unable to map shared memory", nullptr, MB_OK);
        return 0;
    }
    shmView = static_cast<BYTE*>(view);
    shmSize = size;
    return 1;
}

int ShmClose()
{
    if (!shmMapping)
        return 1;
    // The view holds the mapping alive as long as it stays mapped; unmapping it lets the name go.
    if (shmView)
        UnmapViewOfFile(shmView);
    CloseHandle(shmMapping);
    shmMapping = nullptr;
    shmView = nullptr;
    shmSize = 0;
    return 1;
}

BYTE* ShmView()
{
    return shmView;
}

DWORD ShmViewSize()
{
    return shmSize;
}

SHAREDFRAME* ShmFrame()
{
    if (!shmView || shmSize < sizeof(SHAREDFRAME))
        return nullptr;
    return reinterpret_cast<SHAREDFRAME*>(shmView);
}

void SharedFrameHeaderInit(SHAREDFRAME_HEADER* header)
{
    memset(header, 0, sizeof(*header));
    header->command = SHM_CMD_NONE;
    header->status = 0;
    header->bitsPerPixel = SHAREDFRAME_BITS;
    header->width = SHAREDFRAME_MAX_WIDTH;
    header->height = SHAREDFRAME_MAX_HEIGHT;
    header->imageSize = SHAREDFRAME_PIXEL_BYTES;
}
