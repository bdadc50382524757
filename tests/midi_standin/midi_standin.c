/* A stand-in for the outside MIDI player library: every entry point the runtime looks up,
   each appending one line with its arguments to "GuruGuruSMF4.log" in the current folder.
   The status and information records get fixed values at the offsets the runtime reads. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#if !defined(_WIN64)
/* On 32-bit Windows __stdcall makes the callee pop its arguments, so the caller's declared
   convention has to match; x64 and other platforms have one convention, so the macro is empty
   there. */
#define STANDIN_CALL __stdcall
#else
#define STANDIN_CALL
#endif
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#define STANDIN_CALL
#endif

/* Expands to export, return type and calling convention, so each definition reads as ENTRY(type)
   Name(arguments). */
#define ENTRY(result) STANDIN_EXPORT result STANDIN_CALL

/* Opens, appends and closes on every call, so each line is on disk as soon as the entry returns;
   if the file cannot be opened the call goes unlogged. Binary append keeps '\n' unchanged on
   Windows. */
static void Log(const char* format, ...) {
    FILE* file = fopen("GuruGuruSMF4.log", "ab");
    if (!file) return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fputc('\n', file);
    fclose(file);
}

/* memcpy writes the value in host byte order at any byte offset, with no alignment needed for the
   record. */
static void PutInt(void* record, int offset, int32_t value) {
    memcpy((unsigned char*)record + offset, &value, sizeof value);
}

ENTRY(int32_t) GGS4OpenDevice(int32_t device, int32_t option) {
    Log("OpenDevice %d %d", device, option);
    return 0;
}
ENTRY(void) GGS4CloseDevice(void) {
    Log("CloseDevice");
}
ENTRY(int32_t) GGS4AddDlsW(const void* path) {
    (void)path;
    Log("AddDlsW");
    return 0;
}
ENTRY(int32_t) GGS4AddDlsA(const char* path) {
    (void)path;
    Log("AddDlsA");
    return 0;
}
ENTRY(int32_t) GGS4Play(int32_t option, int32_t listId, int32_t startMs, int32_t fadeIn, int32_t keyShift) {
    /* Returns a fixed nonzero value rather than 0 like the other entries. */
    Log("Play %d %d %d %d %d", option, listId, startMs, fadeIn, keyShift);
    return 7;
}
ENTRY(void) GGS4Stop(int32_t fadeOut) {
    Log("Stop %d", fadeOut);
}
ENTRY(void) GGS4Pause(void) {
    Log("Pause");
}
ENTRY(void) GGS4Restart(void) {
    Log("Restart");
}
ENTRY(void) GGS4SetMasterTempo(float tempo) {
    Log("SetMasterTempo %.3f", (double)tempo);
}
ENTRY(void) GGS4SetMasterVolume(int32_t volume) {
    Log("SetMasterVolume %d", volume);
}
ENTRY(void) GGS4SetMasterPitch(int32_t pitch) {
    Log("SetMasterPitch %d", pitch);
}
ENTRY(void) GGS4GetPlayerStatus(void* record, int32_t size) {
    Log("GetPlayerStatus %d", size);
    /* The whole record, at the size the caller gives, is zeroed first, so every field except the
       one at byte 8 reads as 0. */
    memset(record, 0, (size_t)size);
    PutInt(record, 8, 4321);
}
ENTRY(int32_t) GGS4AddListFromFileW(const void* path, int32_t option, int32_t listId) {
    (void)path;
    Log("AddListFromFileW %d %d", option, listId);
    return 0;
}
ENTRY(int32_t) GGS4AddListFromFileA(const char* path, int32_t option, int32_t listId) {
    (void)path;
    Log("AddListFromFileA %d %d", option, listId);
    return 0;
}
ENTRY(int32_t) GGS4AddListFromMemory(const void* image, int32_t size, int32_t option, int32_t listId) {
    /* %.*s prints exactly size bytes of the image, so the image needs no terminator. */
    Log("AddListFromMemory %d %d %d [%.*s]", size, option, listId, size, (const char*)image);
    return 3;
}
ENTRY(void) GGS4DeleteListItem(int32_t listId) {
    Log("DeleteListItem %d", listId);
}
ENTRY(void) GGS4ClearList(void) {
    Log("ClearList");
}
ENTRY(const void*) GGS4EnumList(void) {
    Log("EnumList");
    /* A null pointer: the enumeration has nothing to give. */
    return 0;
}
ENTRY(int32_t) GGS4GetSmfInformation(void* record, int32_t size, int32_t listId) {
    Log("GetSmfInformation %d %d", size, listId);
    /* Zeroed first, then 98765 at byte 4; the call itself returns a fixed 11. */
    memset(record, 0, (size_t)size);
    PutInt(record, 4, 98765);
    return 11;
}
