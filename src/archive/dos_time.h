// The MS-DOS date and time fields that ZIP headers use for an entry's modification time.
#pragma once

#include <chrono>
#include <cstdint>

namespace grix::archive {

struct DosDateTime {
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  std::uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2

  bool operator==(const DosDateTime&) const = default;
};

// 1980-01-01 00:00:00, the earliest moment the fields hold.
inline constexpr DosDateTime kDosEpoch{(1u << 5) | 1u, 0};

// `moment` in UTC (not local time), seconds rounded down to even. A moment the fields cannot hold
// (before 1980 or after 2107) gives kDosEpoch.
DosDateTime to_dos_date_time(std::chrono::system_clock::time_point moment);

}  // namespace grix::archive
