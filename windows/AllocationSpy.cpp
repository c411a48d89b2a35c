/*
 * Watches COM's task allocator and remembers its blocks, so a caller can ask whether an address
 * was allocated there and whether it was freed. Once install registers the spy, COM calls the Pre
 * and Post hooks around its memory operations. The allocation and free hooks fill m_blocks, which
 * the queries search; freed blocks stay listed with a mark.
 */
#include "windows/AllocationSpy.h"

#include <oleauto.h>

namespace {

// OLE Automation keeps freed strings in a cache, which would hide their release from the spy.
// Nothing happens if the library is not loaded or lacks the function.
void switchOffStringCache()
{
    using SetOaNoCache = void(WINAPI *)();
    HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
    auto noCache = oleaut ? reinterpret_cast<SetOaNoCache>(
                                reinterpret_cast<void *>(GetProcAddress(oleaut, "SetOaNoCache")))
                          : nullptr;
    if (noCache)
        noCache();
}

} // namespace

// Returns false when COM refuses the registration, for example because another spy is already
// registered.
bool AllocationSpy::install()
{
    switchOffStringCache();
    return SUCCEEDED(CoRegisterMallocSpy(this));
}

const AllocationSpy::Block *AllocationSpy::blockHolding(const void *address) const
{
    const char *byte = static_cast<const char *>(address);
    // The newest block first: an address may have been used again after a free.
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
        // The end is exclusive: a block at 1000 of size 16 holds 1000 to 1015, not 1016. Addresses
        // inside a block count, not just its start.
        if (byte >= it->start && byte < it->start + it->size)
            return &*it;
    }
    return nullptr;
}

// Stays true after the block is freed; freed tells the two states apart.
bool AllocationSpy::allocated(const void *address) const
{
    return blockHolding(address) != nullptr;
}

bool AllocationSpy::freed(const void *address) const
{
    const Block *block = blockHolding(address);
    return block && block->freed;
}

HRESULT STDMETHODCALLTYPE AllocationSpy::QueryInterface(REFIID riid, void **object)
{
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
        *object = static_cast<IMallocSpy *>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The spy lives as long as the process: reference counting has nothing to free.
ULONG STDMETHODCALLTYPE AllocationSpy::AddRef()
{
    return 2;
}

ULONG STDMETHODCALLTYPE AllocationSpy::Release()
{
    return 1;
}

SIZE_T STDMETHODCALLTYPE AllocationSpy::PreAlloc(SIZE_T size)
{
    // PostAlloc receives only the address, so the size waits here for it.
    m_pendingSize = size;
    return size;
}

void *STDMETHODCALLTYPE AllocationSpy::PostAlloc(void *actual)
{
    // A failed allocation returns null and leaves no record.
    if (actual)
        m_blocks.push_back(Block{static_cast<const char *>(actual), m_pendingSize, false});
    return actual;
}

void *STDMETHODCALLTYPE AllocationSpy::PreFree(void *request, BOOL)
{
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
        // Needs the exact start of a live block, so an older, already freed block at the same
        // address is passed over.
        if (it->start == request && !it->freed) {
            it->freed = true;
            break;
        }
    }
    return request;
}

void STDMETHODCALLTYPE AllocationSpy::PostFree(BOOL) {}

SIZE_T STDMETHODCALLTYPE AllocationSpy::PreRealloc(void *request, SIZE_T size, void **actual,
                                                   BOOL)
{
    *actual = request;
    return size;
}

void *STDMETHODCALLTYPE AllocationSpy::PostRealloc(void *actual, BOOL)
{
    return actual;
}

// The spy adds nothing to the blocks, so pointers and sizes pass through these query hooks
// unchanged.
void *STDMETHODCALLTYPE AllocationSpy::PreGetSize(void *request, BOOL)
{
    return request;
}

SIZE_T STDMETHODCALLTYPE AllocationSpy::PostGetSize(SIZE_T actual, BOOL)
{
    return actual;
}

void *STDMETHODCALLTYPE AllocationSpy::PreDidAlloc(void *request, BOOL)
{
    return request;
}

int STDMETHODCALLTYPE AllocationSpy::PostDidAlloc(void *, BOOL, int actual)
{
    return actual;
}

void STDMETHODCALLTYPE AllocationSpy::PreHeapMinimize() {}

void STDMETHODCALLTYPE AllocationSpy::PostHeapMinimize() {}
