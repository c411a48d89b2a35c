#include "entry/CNmDrdoc.h"

#include "data/ServerIdentity.h"
#include "entry/ModuleLifetime.h"
#include "platform/automation/Automation.h"

#include <string>

namespace {

// No exception may reach the host: a failure goes to the host's exception display and the export
// returns its empty result.
template <class Work, class Result> Result guarded(Work work, Result empty) noexcept
{
    try {
        return work();
    } catch (...) {
        moduleLifetime().ShowException(std::current_exception());
        return empty;
    }
}

template <class Work> void guarded(Work work) noexcept
{
    try {
        work();
    } catch (...) {
        moduleLifetime().ShowException(std::current_exception());
    }
}

// Convert selects the string form, so both load exports share one argument order. LoadParameters
// is filled by position from eight values of one type, so a swapped pair would still compile.
template <class Convert>
LoadParameters loadParameters(Convert convert, const char16_t *protocol, const char16_t *alias,
                              const char16_t *server, const char16_t *user,
                              const char16_t *password, const char16_t *company,
                              const char16_t *filter, const char16_t *versionAndDate)
{
    // Copies: the caller's strings are neither kept, changed nor freed.
    return LoadParameters{convert(protocol), convert(alias),         convert(server),
                          convert(user),     convert(password),      convert(company),
                          convert(filter),   convert(versionAndDate)};
}

void storeWideString(char16_t **variable, const char16_t *constant)
{
    if (!variable)
        return;
    // The new string is made while the variable still holds the old one; if the allocation throws,
    // the caller's variable is unchanged.
    char16_t *fresh = automation::allocWideString(constant);
    char16_t *old = *variable;
    *variable = fresh;
    // Freed last, so the variable never points to a released string. The caller must have
    // initialised it, since its old value is freed here.
    automation::freeWideString(old);
}

const char16_t *storeConstant(const char16_t **variable, const char16_t *constant)
{
    if (variable)
        *variable = constant;
    return constant;
}

} // namespace

extern "C" {

// The leading integer is ignored. CNM_REGISTER_ARGS9 reverses the six stack parameters on 32-bit
// x86; the body uses names, so it holds for either order.
std::uint32_t CNM_REGISTER ZOpLoadDll(CNM_REGISTER_ARGS9(
    std::int32_t, const char16_t *protocol, const char16_t *alias, const char16_t *server,
    const char16_t *user, const char16_t *password, const char16_t *company, const char16_t *filter,
    const char16_t *versionAndDate))
{
    // Result is deduced from the second argument, so the cast keeps the handle unsigned; the host
    // receives 0 after a failure.
    return guarded(
        [&] {
            return moduleLifetime().Load(loadParameters(automation::fromWideString, protocol, alias,
                                                        server, user, password, company, filter,
                                                        versionAndDate));
        },
        std::uint32_t(0));
}

std::uint32_t CNM_STDCALL ZOpLoadDllW(std::int32_t, const char16_t *protocol, const char16_t *alias,
                                      const char16_t *server, const char16_t *user,
                                      const char16_t *password, const char16_t *company,
                                      const char16_t *filter, const char16_t *versionAndDate)
{
    return guarded(
        [&] {
            // Here each text ends at its first zero character, while ZOpLoadDll takes the length
            // stored with the string.
            return moduleLifetime().Load(loadParameters(automation::fromZeroTerminated, protocol,
                                                        alias, server, user, password, company,
                                                        filter, versionAndDate));
        },
        std::uint32_t(0));
}

void ZOpUnLoadDll()
{
    // Unload throws while a listing is being printed; the objects then stay loaded.
    guarded([] { moduleLifetime().Unload(); });
}

void CNM_REGISTER CambiarAltura(std::int32_t height)
{
    guarded([=] { moduleLifetime().CambiarAltura(height); });
}

void CNM_REGISTER CambiarTamano(std::int32_t first, std::int32_t second)
{
    guarded([=] { moduleLifetime().CambiarTamano(first, second); });
}

void CNM_STDCALL CambiarTamanoW(const char16_t *first, const char16_t *second)
{
    guarded([=] {
        // The extra references last until the lambda ends, even by an exception, so both texts
        // outlive their conversion.
        const automation::CountedReference holdFirst(first);
        const automation::CountedReference holdSecond(second);
        // Both texts are converted before anything is resized.
        const std::int32_t a = automation::strToInt(automation::fromCounted(first));
        // A throw here leaves the window's size untouched even when the first text was valid.
        const std::int32_t b = automation::strToInt(automation::fromCounted(second));
        moduleLifetime().CambiarTamano(a, b);
    });
}

void CNM_REGISTER getServerGuidNet(char16_t **variable)
{
    guarded([=] { storeWideString(variable, ServerIdentity::kServerGUIDNet); });
}

void CNM_REGISTER getServerNameNet(char16_t **variable)
{
    guarded([=] { storeWideString(variable, ServerIdentity::kServerNameNet); });
}

void CNM_REGISTER getServerPublicT(char16_t **variable)
{
    guarded([=] { storeWideString(variable, ServerIdentity::kPublicKeyToken); });
}

const char16_t *CNM_STDCALL getServerGuidNetW(const char16_t **variable)
{
    return storeConstant(variable, ServerIdentity::kServerGUIDNet);
}

const char16_t *CNM_STDCALL getServerNameNetW(const char16_t **variable)
{
    return storeConstant(variable, ServerIdentity::kServerNameNet);
}

const char16_t *CNM_STDCALL getServerPublicTW(const char16_t **variable)
{
    return storeConstant(variable, ServerIdentity::kPublicKeyToken);
}

} // extern "C"
