#pragma once
// Frames compared against reference images kept under tests/data: 8-bit RGBA PNGs without
// row filters (the image writer's PNG with its data deflated). TARQ_UPDATE_REFS=1 rewrites
// the references instead of comparing.
#include <string>

#include "support/image_writer.h"

namespace TestSupport {

bool UpdatingReferences();
// The reference's pixels as XRGB; false when the file is missing or not of that form.
bool ReadReference(const std::string& path, RgbaImage& out);
// Compares the opaque pixels of `got` with the reference at `path` (or writes it when
// updating): an empty text when they match exactly, else what differs.
std::string CompareWithReference(const RgbaImage& got, const std::string& path);

}  // namespace TestSupport
