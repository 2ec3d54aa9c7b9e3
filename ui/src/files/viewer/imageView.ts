// The image view's rules: zoom and rotation within their bounds, panning, the colour filters and the
// CSS they become. Pure values in, pure values out; the component only holds the state.

export const MIN_IMAGE_SCALE = 0.25;
export const MAX_IMAGE_SCALE = 5;
export const IMAGE_ZOOM_STEP = 0.25;

export interface ImageView {
  scale: number;
  /** Degrees clockwise: 0, 90, 180 or 270. */
  rotation: number;
  /** Pan offsets in screen pixels (not scaled). */
  offsetX: number;
  offsetY: number;
}

export const INITIAL_VIEW: Readonly<ImageView> = { scale: 1, rotation: 0, offsetX: 0, offsetY: 0 };

export function zoomIn(view: ImageView): ImageView {
  return { ...view, scale: Math.min(view.scale + IMAGE_ZOOM_STEP, MAX_IMAGE_SCALE) };
}

/** Zooming back to the image's own size or below re-centres it: there is nothing left to pan. */
export function zoomOut(view: ImageView): ImageView {
  const scale = Math.max(view.scale - IMAGE_ZOOM_STEP, MIN_IMAGE_SCALE);
  return scale <= 1 ? { ...view, scale, offsetX: 0, offsetY: 0 } : { ...view, scale };
}

export function rotateRight(view: ImageView): ImageView {
  return { ...view, rotation: (view.rotation + 90) % 360 };
}

export function rotateLeft(view: ImageView): ImageView {
  return { ...view, rotation: (view.rotation - 90 + 360) % 360 };
}

/** The wheel over the stage: scrolling up zooms in, anything else zooms out. */
export function wheelZoom(view: ImageView, deltaY: number): ImageView {
  return deltaY < 0 ? zoomIn(view) : zoomOut(view);
}

/** "125%" */
export function zoomReadout(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

/** Where a pan began: the pointer and the offsets at the press. */
export interface PanStart {
  pointerX: number;
  pointerY: number;
  offsetX: number;
  offsetY: number;
}

/** Panning is only possible while the image is larger than its own size. */
export function canPan(view: ImageView): boolean {
  return view.scale > 1;
}

export function panTo(view: ImageView, start: PanStart, pointerX: number, pointerY: number): ImageView {
  return {
    ...view,
    offsetX: start.offsetX + (pointerX - start.pointerX),
    offsetY: start.offsetY + (pointerY - start.pointerY),
  };
}

/** translate, then rotate, then scale: the offsets stay screen pixels whatever the zoom. */
export function transformCss(view: ImageView): string {
  return `translate(${view.offsetX}px, ${view.offsetY}px) rotate(${view.rotation}deg) scale(${view.scale})`;
}

export interface ImageFilters {
  grayscale: number;
  sepia: number;
  blur: number;
  brightness: number;
  contrast: number;
  hueRotate: number;
  invert: number;
  saturate: number;
}

export const DEFAULT_FILTERS: Readonly<ImageFilters> = {
  grayscale: 0,
  sepia: 0,
  blur: 0,
  brightness: 100,
  contrast: 100,
  hueRotate: 0,
  invert: 0,
  saturate: 100,
};

export interface FilterSlider {
  key: keyof ImageFilters;
  label: string;
  max: number;
  unit: string;
}

/** The panel's sliders, in the order the CSS applies them; each starts at 0 and moves in whole steps. */
export const FILTER_SLIDERS: readonly FilterSlider[] = [
  { key: 'grayscale', label: 'Grayscale', max: 100, unit: '%' },
  { key: 'sepia', label: 'Sepia', max: 100, unit: '%' },
  { key: 'blur', label: 'Blur', max: 20, unit: 'px' },
  { key: 'brightness', label: 'Brightness', max: 200, unit: '%' },
  { key: 'contrast', label: 'Contrast', max: 200, unit: '%' },
  { key: 'hueRotate', label: 'Hue Rotate', max: 360, unit: '°' },
  { key: 'invert', label: 'Invert', max: 100, unit: '%' },
  { key: 'saturate', label: 'Saturate', max: 200, unit: '%' },
];

const CSS_FUNCTION: Record<keyof ImageFilters, [string, string]> = {
  grayscale: ['grayscale', '%'],
  sepia: ['sepia', '%'],
  blur: ['blur', 'px'],
  brightness: ['brightness', '%'],
  contrast: ['contrast', '%'],
  hueRotate: ['hue-rotate', 'deg'],
  invert: ['invert', '%'],
  saturate: ['saturate', '%'],
};

/** The CSS filter list, always all eight in the same order. */
export function filterCss(filters: ImageFilters): string {
  return FILTER_SLIDERS.map(({ key }) => {
    const [name, unit] = CSS_FUNCTION[key];
    return `${name}(${filters[key]}${unit})`;
  }).join(' ');
}
