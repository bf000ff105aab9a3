/* A winmm.dll as one planted in a downloads folder would be: loaded, it
   leaves a file named planted-winmm-loaded in the current directory. Its
   timer calls do what winmm's do when the period is refused. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE mark = CreateFileA("planted-winmm-loaded", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (mark != INVALID_HANDLE_VALUE)
            CloseHandle(mark);
    }
    return TRUE;
}

__declspec(dllexport) UINT WINAPI timeBeginPeriod(UINT period)
{
    (void)period;
    return 97; /* TIMERR_NOCANDO */
}

__declspec(dllexport) UINT WINAPI timeEndPeriod(UINT period)
{
    (void)period;
    return 97;
}
