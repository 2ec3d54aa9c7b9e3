const UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB'] as const;

/**
 * The display text of a byte count: "0 B", "1023 B", "1 KB", "1.5 KB", "5 GB", "2 TB". The unit is
 * the largest power of 1024 not above the count; the value is rounded to one decimal after the unit
 * is chosen, so 1,048,575 bytes read "1024 KB". Counts below one byte (and anything that is not a
 * finite number) read "0 B".
 */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1) return '0 B';
  // Whole powers of 1024 are exact in floating point, so the unit never depends on how a logarithm
  // happens to round at a boundary (1024^3 must read 1 GB, not 1024 MB).
  let index = 0;
  while (index < UNITS.length - 1 && bytes >= 1024 ** (index + 1)) index += 1;
  const value = Math.round((bytes / 1024 ** index) * 10) / 10;
  return `${value} ${UNITS[index]}`;
}
