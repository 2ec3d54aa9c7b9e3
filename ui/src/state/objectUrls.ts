// Decrypted file contents shown by the page (thumbnails, the viewer's image, video and audio) live
// behind blob: URLs. Each one is made here and kept in a registry until it is revoked, so that the
// lock can revoke whatever a view forgot and no decrypted file stays reachable after a lock.

const live = new Set<string>();

/** A blob: URL for `bytes` typed as `mimeType` ("application/octet-stream" when empty). */
export function createObjectUrl(bytes: BlobPart, mimeType: string): string {
  const url = URL.createObjectURL(new Blob([bytes], { type: mimeType || 'application/octet-stream' }));
  live.add(url);
  return url;
}

/** Revokes one URL made by `createObjectUrl`; null, undefined and unknown URLs are ignored. */
export function revokeObjectUrl(url: string | null | undefined): void {
  if (!url || !live.delete(url)) return;
  URL.revokeObjectURL(url);
}

/** Revokes every URL still alive (the vault is being locked). */
export function revokeAllObjectUrls(): void {
  for (const url of live) URL.revokeObjectURL(url);
  live.clear();
}

/** How many URLs are alive: for tests and leak checks. */
export function liveObjectUrlCount(): number {
  return live.size;
}
