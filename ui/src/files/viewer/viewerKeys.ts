// The media viewer's keys: what each key does for the kind of file shown. The PDF viewer handles its
// own keys; the media viewer takes only Escape for a PDF.
import type { ViewerKind } from '../viewerKind';

export type ViewerAction =
  | 'close'
  | 'show-filters'
  | 'toggle-filters'
  | 'toggle-play'
  | 'seek-back'
  | 'seek-forward'
  | 'toggle-mute'
  | 'zoom-in'
  | 'zoom-out'
  | 'reset-view';

export interface KeyContext {
  kind: ViewerKind;
  /** Whether the image's filter panel is shown. */
  filtersShown: boolean;
}

/** The action for a key, or null when the viewer leaves the key alone. */
export function viewerKeyAction(key: string, context: KeyContext): ViewerAction | null {
  const { kind } = context;
  if (key === 'Escape') return kind === 'image' && !context.filtersShown ? 'show-filters' : 'close';
  if (kind === 'video' || kind === 'audio') {
    switch (key) {
      case ' ':
      case 'k':
      case 'K':
        return 'toggle-play';
      case 'ArrowLeft':
        return 'seek-back';
      case 'ArrowRight':
        return 'seek-forward';
      case 'm':
      case 'M':
        return 'toggle-mute';
      default:
        return null;
    }
  }
  if (kind === 'image') {
    switch (key) {
      case '+':
      case '=':
        return 'zoom-in';
      case '-':
        return 'zoom-out';
      case 'f':
      case 'F':
        return 'toggle-filters';
      case '0':
        return 'reset-view';
      default:
        return null;
    }
  }
  return null;
}

/** One hint of the footer: its key caps and what they do. */
export interface KeyHint {
  keys: string[];
  label: string;
}

export function footerHints(kind: ViewerKind): KeyHint[] {
  const hints: KeyHint[] = [{ keys: ['Esc'], label: 'close' }];
  if (kind === 'video' || kind === 'audio') {
    hints.push({ keys: ['Space'], label: 'play' }, { keys: ['←', '→'], label: 'seek' });
  } else if (kind === 'image') {
    hints.push({ keys: ['+', '−'], label: 'zoom' }, { keys: ['F'], label: 'filters' });
  } else if (kind === 'pdf') {
    hints.push({ keys: ['←', '→'], label: 'pages' }, { keys: ['Ctrl+F'], label: 'find' });
  }
  return hints;
}
