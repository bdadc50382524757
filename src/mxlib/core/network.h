#pragma once
// The networking part is dormant in this system: nothing starts it, so the entries the
// rest of the layer calls return at once.
#include <cstdint>

namespace MxLib {

constexpr unsigned kNetSocketMessage = 0x505;

int NetMessagePump(int flag);
int NetworkTerminate();
int NetSocketMessage(void* window, unsigned message, uintptr_t socket, intptr_t event);
int AcceptNetWork(uintptr_t socket);
int RecvSocket(uintptr_t socket);
int SendSocket(uintptr_t socket);

}  // namespace MxLib
