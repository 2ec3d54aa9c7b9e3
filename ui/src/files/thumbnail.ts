// Thumbnails of pictures: a folder of 2,000 photos must not keep 2,000 full-size images decoded in
// memory, so a card shows a small re-encoded copy and the full bytes are let go at once.

/** The longest edge of a thumbnail in pixels: a card is about 190-260 CSS pixels wide, at up to 1.5x. */
export const THUMBNAIL_EDGE = 384;

export interface PixelSize {
  width: number;
  height: number;
}

/** The size of a picture shrunk so its longest edge is at most `maxEdge` (never enlarged, at least 1 px). */
export function thumbnailSize(width: number, height: number, maxEdge = THUMBNAIL_EDGE): PixelSize {
  const factor = Math.min(1, maxEdge / Math.max(width, height, 1));
  return {
    width: Math.max(1, Math.round(width * factor)),
    height: Math.max(1, Math.round(height * factor)),
  };
}

interface Canvas2D {
  getContext(type: '2d'): {
    imageSmoothingEnabled: boolean;
    imageSmoothingQuality: string;
    drawImage(image: ImageBitmap, x: number, y: number, w: number, h: number): void;
  } | null;
}

/** Draws `bitmap` scaled into `canvas`; false when the canvas gives no 2D context. */
function drawScaled(canvas: unknown, bitmap: ImageBitmap, size: PixelSize): boolean {
  const context = (canvas as Canvas2D).getContext('2d');
  if (!context) return false;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, 0, 0, size.width, size.height);
  return true;
}

async function encode(bitmap: ImageBitmap, size: PixelSize): Promise<Blob | null> {
  if (typeof OffscreenCanvas !== 'undefined') {
    const canvas = new OffscreenCanvas(size.width, size.height);
    if (!drawScaled(canvas, bitmap, size)) return null;
    return canvas.convertToBlob({ type: 'image/webp', quality: 0.85 });
  }
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  if (!drawScaled(canvas, bitmap, size)) return null;
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/webp', 0.85));
}

/**
 * A small copy of the picture in `bytes`, as the encoded bytes of an image. A picture already small
 * enough, or one the browser cannot decode here (an SVG, a damaged file), is kept as its own bytes,
 * which the image element shows as well as it can.
 */
export async function createThumbnailBlob(bytes: Uint8Array, mimeType: string, maxEdge = THUMBNAIL_EDGE): Promise<Blob> {
  const original = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType || 'application/octet-stream' });
  let bitmap: ImageBitmap | null = null;
  try {
    bitmap = await createImageBitmap(original);
    const size = thumbnailSize(bitmap.width, bitmap.height, maxEdge);
    if (size.width < bitmap.width || size.height < bitmap.height) {
      const small = await encode(bitmap, size);
      if (small) return small;
    }
  } catch {
    // Not decodable as a bitmap here: the image element gets the original and shows what it can.
  } finally {
    bitmap?.close();
  }
  return original;
}
