/** The symbols of the icon sheet (IconSprite), by id without the "i-" prefix. */
export const ICON_NAMES = [
  'ring', 'search', 'note', 'plus', 'folder', 'tag', 'tags', 'files', 'template', 'settings', 'lock', 'pin',
  'history', 'move', 'export', 'chev', 'chevdown', 'close', 'trash', 'archive', 'grid', 'list', 'image',
  'video', 'audio', 'doc', 'upload', 'eye', 'dots', 'sort', 'format', 'check', 'outline', 'save',
] as const;

export type IconName = (typeof ICON_NAMES)[number];
