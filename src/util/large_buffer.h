// Room for buffers of many megabytes (a search index on its way to or from the page, a file's
// contents), backed by huge pages where the kernel offers them.
//
// A fresh allocation of that size is mapped page by page on its first write, each 4 KiB page at the
// cost of a page fault: 11,000 of them for a 45 MB index. On a virtual machine without nested paging
// every such fault also goes through the hypervisor, and the first write to fresh memory runs at a
// few hundred MB/s instead of several GB/s. Asking for transparent huge pages before the first write
// takes one fault per 2 MiB instead. Nothing changes where the kernel has them switched off.
#pragma once

#include <cstddef>
#include <string>

#include "util/bytes.h"

namespace grix {

// From this size on, a buffer is worth the advice (below it, the allocation is not a fresh mapping
// of its own and the faults are few anyway).
inline constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages. Only
// useful before the memory is first written. Does nothing for a range below kLargeBufferBytes, or
// where the advice is not available.
void advise_huge_pages(void* data, std::size_t size);

// Makes the capacity of `buffer` at least `capacity` without writing to it; a new large allocation
// is advised as above before anything is written to it.
void reserve_large(std::string& buffer, std::size_t capacity);
void reserve_large(Bytes& buffer, std::size_t capacity);

}  // namespace grix
