#include "mxlib/core/network.h"

namespace MxLib {

namespace {
// Never set in this system: no entry starts networking.
int g_networkStarted = 0;
}  // namespace

int NetMessagePump(int) {
    return 0;
}

int NetworkTerminate() {
    g_networkStarted = 0;
    return 0;
}

int NetSocketMessage(void*, unsigned, uintptr_t, intptr_t) {
    return 0;
}

int AcceptNetWork(uintptr_t) {
    return -1;
}
int RecvSocket(uintptr_t) {
    return -1;
}
int SendSocket(uintptr_t) {
    return -1;
}

}  // namespace MxLib
