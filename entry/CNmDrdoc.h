#pragma once

// The module's twelve exports, with C linkage and exactly these names.
// Standard C++ only: this header and CNmDrdoc.cpp also build for the 32-bit Windows host.

#include <cstdint>

#if defined(__i386__)
// stdcall: every argument on the stack, the callee removes them.
#define CNM_STDCALL __attribute__((stdcall))
// The host runtime's register convention: the first three arguments in EAX, EDX, ECX, the rest
// pushed in declaration order, the callee removes them. GCC pushes in reverse declaration order,
// so the stack arguments are declared backwards (see CNM_REGISTER_ARGS9).
#define CNM_REGISTER __attribute__((regparm(3), stdcall))
#define CNM_REGISTER_ARGS9(a1, a2, a3, a4, a5, a6, a7, a8, a9) a1, a2, a3, a9, a8, a7, a6, a5, a4
#else
// One calling convention on x86-64.
#define CNM_STDCALL
#define CNM_REGISTER
#define CNM_REGISTER_ARGS9(a1, a2, a3, a4, a5, a6, a7, a8, a9) a1, a2, a3, a4, a5, a6, a7, a8, a9
#endif

#if defined(_WIN32)
#define CNM_EXPORT // the .def file names the exports and their ordinals
#else
#define CNM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Wide strings (length-prefixed automation strings).
CNM_EXPORT std::uint32_t CNM_REGISTER ZOpLoadDll(CNM_REGISTER_ARGS9(
    std::int32_t value, const char16_t *protocol, const char16_t *alias, const char16_t *server,
    const char16_t *user, const char16_t *password, const char16_t *company, const char16_t *filter,
    const char16_t *versionAndDate));

// Zero-terminated strings.
CNM_EXPORT std::uint32_t CNM_STDCALL ZOpLoadDllW(std::int32_t value, const char16_t *protocol,
                                                 const char16_t *alias, const char16_t *server,
                                                 const char16_t *user, const char16_t *password,
                                                 const char16_t *company, const char16_t *filter,
                                                 const char16_t *versionAndDate);

CNM_EXPORT void ZOpUnLoadDll();

CNM_EXPORT void CNM_REGISTER CambiarAltura(std::int32_t height);
CNM_EXPORT void CNM_REGISTER CambiarTamano(std::int32_t first, std::int32_t second);
// Counted strings holding decimal integers.
CNM_EXPORT void CNM_STDCALL CambiarTamanoW(const char16_t *first, const char16_t *second);

// Store a new wide string into the caller's variable, freeing the one it held.
CNM_EXPORT void CNM_REGISTER getServerGuidNet(char16_t **variable);
CNM_EXPORT void CNM_REGISTER getServerNameNet(char16_t **variable);
CNM_EXPORT void CNM_REGISTER getServerPublicT(char16_t **variable);

// Store and return the address of a constant that lives as long as the library.
CNM_EXPORT const char16_t *CNM_STDCALL getServerGuidNetW(const char16_t **variable);
CNM_EXPORT const char16_t *CNM_STDCALL getServerNameNetW(const char16_t **variable);
CNM_EXPORT const char16_t *CNM_STDCALL getServerPublicTW(const char16_t **variable);

} // extern "C"
