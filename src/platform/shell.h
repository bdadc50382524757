#pragma once
// Hands a web address to the system's browser.
#include <string_view>

namespace Platform {

class ShellService {
public:
    virtual ~ShellService() = default;
    // Opens `url` (the caller has checked that it is a web address) in the system's browser,
    // without waiting for it. The address reaches the opener as one argument, never through
    // a command line. False when no opener could be started.
    virtual bool OpenUrl(std::string_view url) = 0;
};

}  // namespace Platform
