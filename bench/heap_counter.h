// Every heap byte of the benchmark process is counted (the global allocation functions are replaced
// in heap_counter.cpp), so a benchmark can report the peak heap use of one operation, including
// everything the libraries it calls allocate through operator new.
#pragma once

#include <cstddef>

namespace grix::bench {

// Bytes allocated through operator new and not yet freed.
std::size_t heap_in_use();

// Starts a new peak at the current use and returns that use (the baseline of what follows).
std::size_t restart_heap_peak();

// The highest use since the last restart_heap_peak.
std::size_t heap_peak();

}  // namespace grix::bench
