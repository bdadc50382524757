#pragma once
// The locale variables of the environment (LC_ALL, LC_CTYPE, LANG) set for a test's while and
// put back as they stood. The environment is the whole process's: a test that sets them runs
// nothing beside it that reads them.
#ifndef _WIN32
#include <cstdlib>
#include <optional>
#include <string>

namespace TestSupport {

class LocaleVariables {
public:
    // Null or empty leaves a variable unset.
    LocaleVariables(const char* all, const char* ctype, const char* lang) {
        const char* values[] = {all, ctype, lang};
        for (int i = 0; i < 3; ++i) {
            if (const char* was = std::getenv(kNames[i])) saved_[i] = was;
            Set(kNames[i], values[i]);
        }
    }
    ~LocaleVariables() {
        for (int i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    LocaleVariables(const LocaleVariables&) = delete;
    LocaleVariables& operator=(const LocaleVariables&) = delete;

private:
    static void Set(const char* name, const char* value) {
        if (value && *value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> saved_[3];
};

}  // namespace TestSupport
#endif
