#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace kelvarin {

// Storage for a large table of rows: from 2 MiB on, a mapping of its own in
// whole huge pages where the kernel gives them on request (transparent huge
// pages in "madvise" mode, Debian's default). Filled for the first time, such
// a table faults a few pages instead of one for every 4 KiB: at 100 000
// reminders the rows' 7.5 MB cost 20–27 ms of page faults on a virtual
// machine, under 1 ms in huge pages. Smaller storage comes from the heap.
template <typename T> class HugePageAllocator
{
public:
    using value_type = T;

    HugePageAllocator() noexcept = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T *>(::operator new(bytes));
        const std::size_t size = rounded(bytes);
        // Mapped with a huge page's room to spare, then trimmed to an aligned
        // start: a huge page must begin on a 2 MiB boundary.
        void *mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto *start = static_cast<char *>(mapped);
        auto *aligned = reinterpret_cast<char *>(
            (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
        if (aligned > start)
            munmap(start, std::size_t(aligned - start));
        if (const std::size_t tail = kHugePage - std::size_t(aligned - start))
            munmap(aligned + size, tail);
        // Advice only: without huge pages the mapping works as any other.
        madvise(aligned, size, MADV_HUGEPAGE);
        return reinterpret_cast<T *>(aligned);
    }

    void deallocate(T *p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            ::operator delete(p);
        else
            munmap(p, rounded(bytes));
    }

    template <typename U> bool operator==(const HugePageAllocator<U> &) const noexcept
    {
        return true;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static std::size_t rounded(std::size_t bytes)
    {
        return (bytes + kHugePage - 1) & ~(kHugePage - 1);
    }
};

} // namespace kelvarin
