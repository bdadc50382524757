#pragma once
// A layer folder for a test that installs no services of its own: the native services are
// installed while it is entered, and both go at its end, so what the layer logs is written
// to the folder and removed with it rather than left beside the test program.
// Header-only: the support library does not link the layer.
#include <string>

#include "platform/services.h"
#include "support/layer_folder.h"

namespace TestSupport {

class NativeLayerFolder {
public:
    NativeLayerFolder() : previous_(Platform::Installed()) { Platform::Install(Platform::NativeServices()); }
    ~NativeLayerFolder() {
        folder_.Leave();
        Platform::Install(previous_);
    }
    NativeLayerFolder(const NativeLayerFolder&) = delete;
    NativeLayerFolder& operator=(const NativeLayerFolder&) = delete;

    bool Enter(const std::string& prefix) { return folder_.Enter(prefix); }
    std::string ReadLog() const { return folder_.ReadLog(); }

private:
    Platform::Services previous_;
    LayerFolder folder_;
};

}  // namespace TestSupport
