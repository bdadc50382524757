#pragma once
// The platform loader table: the system's own image decoder behind the loader contract, and
// its start and end with the base-image part.
#include "mxlib/file/data_stream.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// Starts the installed system decoder (if any) and marks that the platform loader now comes
// last in the walk, whether or not the decoder could start. Returns 0.
int WicFactoryCreate();
int WicFactoryRelease();
// True once WicFactoryCreate ran: the walk then tries the platform table after the default one.
bool PlatformLoaderLast();

// Decodes a memory stream through the system decoder; -1 when there is none, when the stream
// is not a memory stream, or when the system cannot decode it.
int WicImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);

// The platform table: WicImageLoad when a system decoder is installed, else empty.
using PLATFORM_IMAGE_LOADER = int (*)(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
int PlatformImageLoadersGet(const PLATFORM_IMAGE_LOADER** loaders);

}  // namespace MxLib
