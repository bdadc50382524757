#pragma once
// The loaders of the default loader table, in table order, and the savers.
#include "mxlib/file/data_stream.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

int BmpImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int JpegImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int JpegImageDecode(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int PngImageFastLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int PngImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int TgaImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int DdsImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int TiffImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int BgraImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int DbimImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);

int BmpImageSave(const char16_t* path, BASEIMAGE* image);
// images: face after face, each face's levels from the largest down.
int DdsImageSave(const char16_t* path, const BASEIMAGE* images, int cubeFlag, int mipCount);
// A null wide path takes the narrow path in the default narrow code page.
int PngImageSave(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int compressionLevel);
int PngImageSaveFile(const char16_t* path, BASEIMAGE* image, int option);
int JpegImageSave(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int quality);
int JpegImageSaveFile(const char16_t* path, BASEIMAGE* image, int quality, int option);

}  // namespace MxLib
