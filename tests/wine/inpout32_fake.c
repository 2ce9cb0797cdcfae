/* inpout32_fake.c: a stand-in for the port I/O library "inpout32.dll", for
 * running the Windows program under Wine with the library present. It
 * exports Inp32 and Out32 with the real library's types and plain names
 * (linked with --kill-at). The status register 0x379 reads 0x78, the value
 * of "no trip output active"; any other port reads 0xFF, an undriven bus.
 * Writes are accepted and dropped.
 *
 * Built a second time with TELV_FAKE_WITHOUT_OUT32 defined, it exports only
 * Inp32: a library that loads but lacks an entry point. Built a third time
 * with TELV_FAKE_VIRTUAL_UNIT defined, it also exports TelvVirtualUnit,
 * answering 1 as the virtual unit's library does (tools/virtual-unit). */
#include <windows.h>

__declspec(dllexport) short __stdcall Inp32(short port)
{
    return (unsigned short)port == 0x379 ? 0x78 : 0xFF;
}

#ifndef TELV_FAKE_WITHOUT_OUT32
__declspec(dllexport) void __stdcall Out32(short port, short value)
{
    (void)port;
    (void)value;
}
#endif

#ifdef TELV_FAKE_VIRTUAL_UNIT
__declspec(dllexport) int __stdcall TelvVirtualUnit(void)
{
    return 1;
}
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
