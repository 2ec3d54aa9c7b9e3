/*
 * Packs a clock reading into the two 16-bit date and time fields of ZIP headers.
 */
#include "archive/dos_time.h"

#include <ctime>

namespace grix::archive {

DosDateTime to_dos_date_time(std::chrono::system_clock::time_point moment) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
  const auto when = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (::gmtime_r(&when, &utc) == nullptr) return kDosEpoch;
  const int year = utc.tm_year + 1900;
  // Seven bits hold the year offset, 0 to 127, hence 2107.
  if (year < 1980 || year > 2107) return kDosEpoch;
  DosDateTime out;
  // For 2024-05-17: 44 << 9 | 5 << 5 | 17 = 22705.
  out.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  out.time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  return out;
}

}  // namespace grix::archive
