// The one routine the modules import: USER32's formatted printing.
#pragma once

#if defined(_WIN32)
extern "C" __declspec(dllimport) int __cdecl wsprintfA(char* buffer, const char* format, ...);
#else
// Native builds of the gauge sources (tests, fuzzing) link a stand-in.
extern "C" int wsprintfA(char* buffer, const char* format, ...);
#endif
