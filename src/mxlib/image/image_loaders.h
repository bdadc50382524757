#pragma once
// The loaders of the default loader table, in table order, and the savers.
#include "mxlib/file/data_stream.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

int BmpImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int TgaImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int BgraImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int DbimImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);

int BmpImageSave(const char16_t* path, BASEIMAGE* image);

}  // namespace MxLib
