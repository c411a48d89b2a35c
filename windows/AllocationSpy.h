#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <vector>

// Watches the COM task allocator, through which the system's automation-string functions
// allocate and free, so that the host can tell which strings were freed and which are system
// allocations. The automation-string cache is switched off first, or a freed string would stay
// in the cache instead of reaching the allocator.
class AllocationSpy final : public IMallocSpy
{
public:
    // Registers the spy for the rest of the process; false if the system refused it.
    bool install();

    // Whether a block that the spy saw allocated holds the address.
    bool allocated(const void *address) const;
    // Whether such a block was freed since the spy was installed.
    bool freed(const void *address) const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override;
    void *STDMETHODCALLTYPE PostAlloc(void *actual) override;
    void *STDMETHODCALLTYPE PreFree(void *request, BOOL spyed) override;
    void STDMETHODCALLTYPE PostFree(BOOL spyed) override;
    SIZE_T STDMETHODCALLTYPE PreRealloc(void *request, SIZE_T size, void **actual,
                                        BOOL spyed) override;
    void *STDMETHODCALLTYPE PostRealloc(void *actual, BOOL spyed) override;
    void *STDMETHODCALLTYPE PreGetSize(void *request, BOOL spyed) override;
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL spyed) override;
    void *STDMETHODCALLTYPE PreDidAlloc(void *request, BOOL spyed) override;
    int STDMETHODCALLTYPE PostDidAlloc(void *request, BOOL spyed, int actual) override;
    void STDMETHODCALLTYPE PreHeapMinimize() override;
    void STDMETHODCALLTYPE PostHeapMinimize() override;

private:
    struct Block
    {
        const char *start;
        std::size_t size;
        bool freed;
    };

    const Block *blockHolding(const void *address) const;

    std::size_t m_pendingSize = 0;
    std::vector<Block> m_blocks;
};
