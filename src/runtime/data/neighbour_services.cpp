/*
 * Sends integer variable reads to an installed reader, or else to the event host's store. Without
 * either, codes below 1000000 are their own value and all others read as 0.
 */
#include "runtime/data/neighbour_services.h"

#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"

namespace {
IntVariableReader g_neighbourIntReader = nullptr;
}  // namespace

void SetIntVariableReader(IntVariableReader reader) {
    g_neighbourIntReader = reader;
}

int32_t ReadIntVariable(int32_t code, Game_Database* variableDb) {
    if (g_neighbourIntReader) return code < 1000000 ? code : g_neighbourIntReader(code);
    if (EventHost.store) return EventHost.store->ReadIntVariable(code, variableDb);
    return code < 1000000 ? code : 0;
}
