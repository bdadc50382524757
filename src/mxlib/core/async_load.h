#pragma once
// Asynchronous loading: queued load items run on 32 worker threads, with one extra thread
// that runs an item at once when the main thread needs its handle. Workers that need the
// main thread queue requests that the message pump serves. Nothing in this system turns
// the asynchronous-load flag on, so the workers stay idle; the machinery is complete.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/core/thread.h"

namespace MxLib {

constexpr int kAsyncItemMax = 32768;
constexpr int kAsyncWorkerCount = 32;
constexpr int kAsyncExtraWorker = 32;  // index of the extra worker
constexpr int kAsyncThreadCount = 33;

struct ASYNC_LOAD_ITEM;
using AsyncLoadFunction = int (*)(ASYNC_LOAD_ITEM* item);

struct ASYNC_LOAD_ITEM {
    int index;
    int running;
    int* completionFlag;
    int timeStamp;
    AsyncLoadFunction function;
    uint32_t parameterSize;
    // The packed parameters follow the record.
    unsigned char* Parameters() { return reinterpret_cast<unsigned char*>(this + 1); }
};

struct ASYNC_WORKER {
    THREAD_RECORD thread;
    int finished;
    int busy;
    int waitingForMainThread;
    int waitingForReply;
    int sleeping;
    int sleepTime;
    ASYNC_LOAD_ITEM* currentItem;
};

struct MAIN_THREAD_REQUEST;
using MainThreadRequestFunction = int (*)(MAIN_THREAD_REQUEST* request);

struct MAIN_THREAD_REQUEST {
    MainThreadRequestFunction function;
    int workerIndex;
    int result;
    uintptr_t parameters[8];
};

// -1 when already started, or when its lock cannot be had (it then stays unstarted).
int AsyncLoadInit(uint32_t mainThreadId);
int AsyncLoadIsInitialised();
int AsyncLoadSetup(int processors);
int AsyncWorkerCountSet(int count);
ASYNC_LOAD_ITEM* AsyncLoadItemAlloc(uint32_t parameterSize);
// Queues an item. Its index is written to `index` (when given) and, when `handle` is a
// handle, recorded in it with HandleAsyncLoadBegin before any worker can take the item.
int AsyncLoadAdd(ASYNC_LOAD_ITEM* item, HANDLE_ID handle = -1, int* index = nullptr);
int AsyncLoadDelete(int index, int refuseWhileRunning);
int AsyncLoadPendingCount();
int AsyncLoadRunOnMainThread(int index);
int AsyncProcessMainThreadRequests();
int AsyncWorkersWake(int extraAllowance);
int AsyncMainThreadRequest(MAIN_THREAD_REQUEST* request);
int AsyncWorkersClose();
int AsyncLoadTerm();
int OsThreadIsMain();

// CoCreateInstance; called from a load thread (flag 1), the call is made on the main
// thread, where COM objects of the layer live. The result is the HRESULT, or -1 when the
// request was refused.
int32_t ComCreateOnMainThread(const void* classId, void* outer, uint32_t context, const void* interfaceId,
                              void** object, int fromLoadThread);

// Diagnostics for tests and the housekeeping of the message pump.
int AsyncActiveMaximum();
int AsyncAwakeCount();
int AsyncUsedAreaEnd();
int AsyncRequestCount();
const ASYNC_WORKER* AsyncWorker(int index);

void AsyncParamPutInt(unsigned char* buffer, uint32_t* offset, int32_t value);
void AsyncParamPutInt64(unsigned char* buffer, uint32_t* offset, int64_t value);
void AsyncParamPutString(unsigned char* buffer, uint32_t* offset, const char16_t* value);
void AsyncParamPutBlock(unsigned char* buffer, uint32_t* offset, const void* data, uint32_t size);
int32_t AsyncParamGetInt(const unsigned char* buffer, uint32_t* offset);
int64_t AsyncParamGetInt64(const unsigned char* buffer, uint32_t* offset);
const char16_t* AsyncParamGetString(const unsigned char* buffer, uint32_t* offset);
const void* AsyncParamGetBlock(const unsigned char* buffer, uint32_t* offset, uint32_t* size = nullptr);

}  // namespace MxLib
