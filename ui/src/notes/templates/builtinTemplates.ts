// The templates that come with the page, and the picker's card icons.
import type { DocNode, NoteDocument } from '../../state/notes';
import type { TemplateChoice } from '../../state/notes';

// Members in the order type, attrs, content (text: type, text), as these bodies are stored.
const text = (value: string): DocNode => ({ type: 'text', text: value });
const emptyParagraph = (): DocNode => ({ type: 'paragraph' });
const paragraph = (value: string): DocNode => ({ type: 'paragraph', content: [text(value)] });
const heading = (level: number, value: string): DocNode => ({ type: 'heading', attrs: { level }, content: [text(value)] });
const twoEmptyBullets = (): DocNode => ({
  type: 'bulletList',
  content: [
    { type: 'listItem', content: [emptyParagraph()] },
    { type: 'listItem', content: [emptyParagraph()] },
  ],
});
const task = (value: string): DocNode => ({ type: 'taskItem', attrs: { checked: false }, content: [paragraph(value)] });
const doc = (...content: DocNode[]): NoteDocument => ({ type: 'doc', content });

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

/** The six built-in templates, in the order the picker shows them; frozen, copy before changing. */
export const BUILTIN_TEMPLATES: readonly TemplateChoice[] = deepFreeze([
  { id: 'blank', name: 'Blank', description: 'Start with an empty note', content: doc(emptyParagraph()) },
  {
    id: 'meeting',
    name: 'Meeting Notes',
    description: 'Agenda, attendees, and action items',
    content: doc(
      heading(1, 'Meeting Notes'),
      paragraph('Date: '),
      paragraph('Attendees: '),
      heading(2, 'Agenda'),
      twoEmptyBullets(),
      heading(2, 'Discussion'),
      emptyParagraph(),
      heading(2, 'Action Items'),
      twoEmptyBullets(),
    ),
  },
  {
    id: 'journal',
    name: 'Daily Journal',
    description: 'Reflect on your day',
    content: doc(
      heading(1, 'Journal Entry'),
      paragraph('Date: '),
      heading(2, 'Morning Thoughts'),
      emptyParagraph(),
      heading(2, 'What Happened Today'),
      emptyParagraph(),
      heading(2, 'Gratitude'),
      emptyParagraph(),
    ),
  },
  {
    id: 'project',
    name: 'Project Plan',
    description: 'Goals, tasks, and timeline',
    content: doc(
      heading(1, 'Project Plan'),
      paragraph('Project: '),
      heading(2, 'Goals'),
      twoEmptyBullets(),
      heading(2, 'Tasks'),
      twoEmptyBullets(),
      heading(2, 'Timeline'),
      emptyParagraph(),
    ),
  },
  {
    id: 'todo',
    name: 'Todo List',
    description: 'Tasks and checklists',
    content: doc(
      heading(1, 'Todo List'),
      paragraph('Priority tasks for today:'),
      { type: 'taskList', content: [task('Task one'), task('Task two'), task('Task three')] },
      heading(2, 'Backlog'),
      twoEmptyBullets(),
    ),
  },
  {
    id: 'code',
    name: 'Code Reference',
    description: 'Snippet with description',
    content: doc(
      heading(1, 'Code Snippet'),
      paragraph('Language: '),
      paragraph('Description: '),
      { type: 'codeBlock', content: [text('// paste code here')] },
      paragraph('Usage: '),
    ),
  },
]);

/** A fresh copy of a built-in template's document, safe to hand to the editor or change. */
export function builtinTemplateContent(id: string): NoteDocument | null {
  const template = BUILTIN_TEMPLATES.find((candidate) => candidate.id === id);
  return template ? (structuredClone(template.content) as NoteDocument) : null;
}

export type TemplateIcon = 'lines' | 'people' | 'page' | 'circle-check' | 'checkbox' | 'brackets';

const BUILTIN_ICONS: Record<string, TemplateIcon> = {
  blank: 'lines',
  meeting: 'people',
  journal: 'page',
  project: 'circle-check',
  todo: 'checkbox',
  code: 'brackets',
};

/** The picker card's icon: by built-in id, a page for every custom template. */
export function templateIcon(id: string): TemplateIcon {
  return Object.hasOwn(BUILTIN_ICONS, id) ? BUILTIN_ICONS[id]! : 'page';
}

/** Line drawings of the card icons in a 24 x 24 box, drawn with the shared icon's stroke and no fill. */
export const TEMPLATE_ICON_PATHS: Record<TemplateIcon, readonly string[]> = {
  lines: ['M5 7h14', 'M5 12h14', 'M5 17h14'],
  people: [
    'M9 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6z',
    'M3 19c0-3.3 2.7-5.5 6-5.5s6 2.2 6 5.5',
    'M16 5.2a3 3 0 0 1 0 5.6',
    'M17.5 13.8c2 .6 3.5 2.5 3.5 5.2',
  ],
  page: ['M6 3h8l4 4v14H6z', 'M14 3v4h4', 'M9 12h6', 'M9 16h6'],
  'circle-check': ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M8 12.5l2.5 2.5L16 9.5'],
  checkbox: ['M4 4h16v16H4z', 'M8 12.5l2.5 2.5L16 9.5'],
  brackets: ['M9 7l-5 5 5 5', 'M15 7l5 5-5 5'],
};
