#include "windows/CallConventions.h"

#include <cstddef>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxStackWords = 9;

// Laid out for the assembly below: the offsets are fixed.
struct CallFrame
{
    const void *function;                 // 0
    std::uint32_t eax;                    // 4
    std::uint32_t edx;                    // 8
    std::uint32_t ecx;                    // 12
    std::uint32_t pushCount;              // 16
    std::uint32_t pushed[kMaxStackWords]; // 20: in the order they are pushed
};

static_assert(offsetof(CallFrame, pushed) == 20, "the assembly reads the frame by offset");

CallResult call(const CallFrame &frame)
{
    CallResult result;
    // EBX keeps ESP from before the pushes and ESI the frame: the callee preserves both. ESP is
    // put back from EBX afterwards whatever the callee removed, so a wrong convention is
    // reported instead of crashing the host.
    asm volatile("movl %%esp, %%ebx\n\t"
                 "xorl %%edi, %%edi\n"
                 "1:\n\t"
                 "cmpl 16(%%esi), %%edi\n\t"
                 "jae 2f\n\t"
                 "pushl 20(%%esi,%%edi,4)\n\t"
                 "incl %%edi\n\t"
                 "jmp 1b\n"
                 "2:\n\t"
                 "movl 4(%%esi), %%eax\n\t"
                 "movl 8(%%esi), %%edx\n\t"
                 "movl 12(%%esi), %%ecx\n\t"
                 "call *0(%%esi)\n\t"
                 "movl %%esp, %%ecx\n\t"
                 "subl %%ebx, %%ecx\n\t"
                 "movl %%ebx, %%esp\n\t"
                 : "=a"(result.eax), "=c"(result.espChange)
                 : "S"(&frame)
                 : "ebx", "edi", "edx", "memory", "cc");
    return result;
}

CallFrame frameFor(const void *function)
{
    CallFrame frame{};
    frame.function = function;
    // Registers that carry no argument hold a marker, not a stale value that might look right.
    frame.eax = frame.edx = frame.ecx = 0xDEADBEEF;
    return frame;
}

void push(CallFrame &frame, std::uint32_t value)
{
    if (frame.pushCount == kMaxStackWords)
        throw std::length_error("too many stack arguments for the call helper");
    frame.pushed[frame.pushCount++] = value;
}

} // namespace

CallResult callStdcall(const void *function, std::initializer_list<std::uint32_t> arguments)
{
    CallFrame frame = frameFor(function);
    for (auto it = arguments.end(); it != arguments.begin();)
        push(frame, *--it);
    return call(frame);
}

CallResult callRegister(const void *function, std::initializer_list<std::uint32_t> arguments)
{
    CallFrame frame = frameFor(function);
    std::uint32_t *registers[] = {&frame.eax, &frame.edx, &frame.ecx};
    std::size_t index = 0;
    for (std::uint32_t argument : arguments) {
        if (index < 3)
            *registers[index] = argument;
        else
            push(frame, argument);
        ++index;
    }
    return call(frame);
}
