// The native handlers the registry's tables name, by the file that holds them.
#pragma once
#include "modhost/x86/cpu.h"

namespace mh::win {

// text.cpp
void multiByteToWideChar(Cpu& c);
void wideCharToMultiByte(Cpu& c);
void lstrlenA(Cpu& c);
void lstrlenW(Cpu& c);
void outputDebugStringA(Cpu& c);
void outputDebugStringW(Cpu& c);
void messageBoxA(Cpu& c);
void messageBoxW(Cpu& c);
void formatMessageA(Cpu& c);
void formatMessageW(Cpu& c);

// text.cpp, the last error
void getLastError(Cpu& c);
void setLastErrorHandler(Cpu& c);

// time.cpp
void getSystemTimeAsFileTime(Cpu& c);
void queryPerformanceCounter(Cpu& c);
void queryPerformanceFrequency(Cpu& c);
void getTickCount(Cpu& c);
void getTickCount64(Cpu& c);
void fileTimeToSystemTime(Cpu& c);
void getSystemTime(Cpu& c);
void setSystemTime(Cpu& c);
void getSystemTimeAdjustment(Cpu& c);
void initializeSListHead(Cpu& c);
void getKeyState(Cpu& c);
void getActiveWindow(Cpu& c);
void findWindowA(Cpu& c);
void d3dxMatrixOrthoRH(Cpu& c);

// printf.cpp: the two formatting functions of user32, which leave their arguments
void wsprintfA(Cpu& c);
void wsprintfW(Cpu& c);

// exceptions.cpp
void raiseException(Cpu& c);
void rtlUnwind(Cpu& c);

}  // namespace mh::win
