#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Calls a function by address in one of the two conventions of the module's exports, as the
// suite's host does, and measures what the callee did to the stack pointer.
struct CallResult
{
    std::uint32_t eax = 0;
    // ESP after the call minus ESP before the arguments were pushed: zero when the callee
    // removed exactly the bytes that were pushed.
    std::int32_t espChange = 0;
};

// stdcall (and, with no arguments, the plain C convention): the arguments pushed last first.
CallResult callStdcall(const void *function, std::initializer_list<std::uint32_t> arguments);

// The host runtime's register convention: the first three arguments in EAX, EDX, ECX, the rest
// pushed in declaration order, the fourth first.
CallResult callRegister(const void *function, std::initializer_list<std::uint32_t> arguments);

// A pointer as the 32-bit word that the host passes.
template <class T>
std::uint32_t word(T *pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
