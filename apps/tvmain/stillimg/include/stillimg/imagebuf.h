// The TV program's still picture: one packed 24-bit DIB in a movable global memory block (40-byte header,
// 1024 bytes of palette room, then the pixel rows bottom-up in blue, green, red order), filled from the
// clipboard after a snapshot and drawn into the panel or the video window with DrawDib. Beside it the small
// DIB accessors and the GDI and clipboard helpers of the TV program's windows. Used on the window thread
// only.
#pragma once

#include <windows.h>

// The panel window whose device context the buffer holds while it exists; set before ImageBufferAlloc.
void ImageBufferSetPanel(HWND panel);

// Opens the DrawDib context, takes the panel's DC and allocates a zero-filled block for pictures up to width
// x height at bitsPerPixel. Non-zero on success; 0, holding nothing, when any step fails.
int ImageBufferAlloc(int width, int height, int bitsPerPixel);
// Closes the DrawDib context, frees the block and releases the panel's DC; each only when held.
void ImageBufferFree();

// Copies the clipboard's CF_DIB picture of 16, 24 or 32 bits into the block as a 24-bit picture. 1 when done;
// 0, keeping the held picture, when the clipboard cannot be opened, holds no CF_DIB, the picture is of
// another depth, is damaged, or is larger than the block.
int ImagePasteClipboard();

// Draws a part of the held picture into a rectangle of dc with DrawDib, stretching as needed. The source
// values are clamped into the picture. Nothing is drawn without a picture or when the block cannot be locked.
void ImageDraw(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight);

// Size of the picture held (0 x 0 before the first paste).
void ImageBufferPictureSize(int* width, int* height);

// Colour count of a BITMAPINFOHEADER (its own count when non-zero, else 2 for 1 bit, 16 for 4 bits, 256 for
// 8 bits, 0 for other depths) or of a 12-byte BITMAPCOREHEADER (by its depth).
int DibNumColors(const void* header);
// Palette bytes: DibNumColors x 4 for a BITMAPINFOHEADER, x 3 for a BITMAPCOREHEADER.
int DibPaletteSize(const void* header);
// The pixel rows behind a packed DIB's header and palette.
BYTE* DibBits(void* header);

// A one-pixel frame drawn with a hollow brush: left and top edges white when state is 1, else black; bottom
// and right edges black when state is non-zero, else white (1 raised, 0 sunken, other values all black).
void DrawBevel(HDC dc, int left, int top, int right, int bottom, int state);
// The window's screen rectangle moved by (dx, dy), drawn on the whole display with an inverting dotted pen;
// drawing the same rectangle twice removes it again.
void DrawDragRect(HWND window, int dx, int dy);
// Fills the window's area black.
void PaintWindowBlack(HWND window);

// Writes the clipboard's CF_DIB picture as a BMP file (ratio code 1, so a name ending ".BMP" keeps its name)
// and empties the clipboard. 1 when written; 0 when the clipboard cannot be opened, holds no picture, the
// picture is damaged or the file cannot be written (the clipboard keeps the picture then).
int ClipboardSaveBMP(const char* file);
