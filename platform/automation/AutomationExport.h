#pragma once

// By hand rather than generated: the 32-bit Windows build compiles these sources into the
// module's DLL by path, where its .def file names the exports and the macro stays empty.
#if defined(_WIN32)
#define TARVEL_AUTOMATION_EXPORT
#else
#define TARVEL_AUTOMATION_EXPORT __attribute__((visibility("default")))
#endif
