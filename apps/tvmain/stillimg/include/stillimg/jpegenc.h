// The TV program's own baseline JPEG encoder: a snapshot BMP (24 bits per pixel colour, or 8 bits per pixel
// taken as grey levels) becomes a baseline sequential JFIF 1.01 file with Huffman coding and fixed
// quantisation (half the example tables of the JPEG standard), colour pictures sampled 4:2:0.
#pragma once

// Results of BmpToJpeg.
enum {
    BMPJPEG_DONE = 0,        // the JPEG file was written
    BMPJPEG_NOT_BMP = 1,     // the file does not begin with "BM"; the user was told with a message box
    BMPJPEG_NO_SOURCE = -1,  // the BMP file cannot be opened
    BMPJPEG_UNREADABLE = -2, // a BMP the encoder does not read: depth other than 8 or 24, compressed, another
                             // header size, a width or height of 0, above 65535 or top-down, or truncated
    BMPJPEG_WRITE_FAILED = -3 // the JPEG file cannot be created or written (no partial file is left)
};

// Converts the BMP file to a JPEG file, created anew. The JPEG file is only touched once the BMP has been
// found readable. The not-a-BMP case shows "<file> is not a BMP file [<first word in hex>]." first.
int BmpToJpeg(const char* bmpFile, const char* jpegFile);
