/*
 * Replaces the global new and delete operators so that allocations made through them are tallied
 * in two process-wide atomics, bytes in use and their peak. Each new form goes through a counted
 * allocator that adds the block's size, and each delete form through counted_free, which subtracts
 * it. A measurement calls restart_heap_peak, runs the work, then subtracts the returned baseline
 * from heap_peak.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  // The allocator's usable size, possibly above the request, is what note_free can read back, so
  // both sides move the counter equally.
  const std::size_t size = malloc_usable_size(p);
  const std::size_t now = g_current.fetch_add(size) + size;
  std::size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this thread's value is stored or
  // another's is at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void note_free(void* p) {
  if (p) g_current.fetch_sub(malloc_usable_size(p));
}
void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  // Rounds the size up to a multiple of the alignment: 100 bytes at 64 become (163 / 64) * 64 =
  // 128.
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void counted_free(void* p) noexcept {
  // The size must be read while the block is still allocated.
  note_free(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_aligned_alloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_aligned_alloc(size, a); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace grix::bench {

std::size_t heap_in_use() { return g_current.load(); }

std::size_t restart_heap_peak() {
  const std::size_t now = g_current.load();
  g_peak.store(now);
  return now;
}

std::size_t heap_peak() { return g_peak.load(); }

}  // namespace grix::bench
