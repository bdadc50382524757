#include "runtime/data/neighbour_services.h"

namespace {
IntVariableReader g_neighbourIntReader = nullptr;
}  // namespace

void SetIntVariableReader(IntVariableReader reader) {
    g_neighbourIntReader = reader;
}

int32_t ReadIntVariable(int32_t code, void*) {
    if (code < 1000000) return code;
    return g_neighbourIntReader ? g_neighbourIntReader(code) : 0;
}
