#include "util/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace grix {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

template <class Buffer>
void reserve_advised(Buffer& buffer, std::size_t capacity) {
  if (capacity <= buffer.capacity()) return;
  // A buffer that already holds something is moved by reserve (a copy written before the advice
  // could help); only an empty one gets a fresh, untouched allocation.
  const bool fresh = buffer.empty();
  buffer.reserve(capacity);
  if (fresh) advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace

void advise_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  if (size < kLargeBufferBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Advice only: a kernel without transparent huge pages refuses it, and the buffer works as before.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void reserve_large(std::string& buffer, std::size_t capacity) { reserve_advised(buffer, capacity); }
void reserve_large(Bytes& buffer, std::size_t capacity) { reserve_advised(buffer, capacity); }

}  // namespace grix
