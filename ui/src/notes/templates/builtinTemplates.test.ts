// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { bodyTextOf } from '../../shared/bodyText';
import { parseNoteBody } from '../../state/notes/document';
import { isEditorDocument } from '../editor/engine';
import {
  BUILTIN_TEMPLATES,
  TEMPLATE_ICON_PATHS,
  builtinTemplateContent,
  templateIcon,
} from './builtinTemplates';

describe('built-in templates', () => {
  test('six templates in picker order with their names and descriptions', () => {
    expect(BUILTIN_TEMPLATES.map((t) => [t.id, t.name, t.description])).toEqual([
      ['blank', 'Blank', 'Start with an empty note'],
      ['meeting', 'Meeting Notes', 'Agenda, attendees, and action items'],
      ['journal', 'Daily Journal', 'Reflect on your day'],
      ['project', 'Project Plan', 'Goals, tasks, and timeline'],
      ['todo', 'Todo List', 'Tasks and checklists'],
      ['code', 'Code Reference', 'Snippet with description'],
    ]);
  });

  test.each(BUILTIN_TEMPLATES.map((t) => [t.id, t] as const))(
    '%s: its body opens in the editor as stored',
    (_id, template) => {
      const body = JSON.stringify(template.content);
      expect(parseNoteBody(body)).toEqual(template.content);
      expect(isEditorDocument(parseNoteBody(body))).toBe(true);
    },
  );

  test('bodies are stored compactly, members in the order type, attrs, content', () => {
    expect(JSON.stringify(builtinTemplateContent('todo'))).toBe(
      '{"type":"doc","content":[' +
        '{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Todo List"}]},' +
        '{"type":"paragraph","content":[{"type":"text","text":"Priority tasks for today:"}]},' +
        '{"type":"taskList","content":[' +
        '{"type":"taskItem","attrs":{"checked":false},"content":[{"type":"paragraph","content":[{"type":"text","text":"Task one"}]}]},' +
        '{"type":"taskItem","attrs":{"checked":false},"content":[{"type":"paragraph","content":[{"type":"text","text":"Task two"}]}]},' +
        '{"type":"taskItem","attrs":{"checked":false},"content":[{"type":"paragraph","content":[{"type":"text","text":"Task three"}]}]}]},' +
        '{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"Backlog"}]},' +
        '{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]},{"type":"listItem","content":[{"type":"paragraph"}]}]}]}',
    );
    expect(JSON.stringify(builtinTemplateContent('blank'))).toBe('{"type":"doc","content":[{"type":"paragraph"}]}');
    expect(JSON.stringify(builtinTemplateContent('code'))).toContain('{"type":"codeBlock","content":[{"type":"text","text":"// paste code here"}]}');
  });

  test('the blocks of each template', () => {
    const outline = (id: string) => builtinTemplateContent(id)?.content?.map((n) => n.type);
    expect(outline('meeting')).toEqual([
      'heading', 'paragraph', 'paragraph', 'heading', 'bulletList', 'heading', 'paragraph', 'heading', 'bulletList',
    ]);
    expect(outline('journal')).toEqual(['heading', 'paragraph', 'heading', 'paragraph', 'heading', 'paragraph', 'heading', 'paragraph']);
    expect(outline('project')).toEqual(['heading', 'paragraph', 'heading', 'bulletList', 'heading', 'bulletList', 'heading', 'paragraph']);
    expect(outline('code')).toEqual(['heading', 'paragraph', 'paragraph', 'codeBlock', 'paragraph']);
  });

  test('search text of notes made from templates', () => {
    expect(bodyTextOf(builtinTemplateContent('todo'))).toBe(
      'Todo List Priority tasks for today: Task one Task two Task three Backlog',
    );
    expect(bodyTextOf(builtinTemplateContent('meeting'))).toBe('Meeting Notes Date:  Attendees:  Agenda Discussion Action Items');
    expect(bodyTextOf(builtinTemplateContent('blank'))).toBe('');
  });

  test('the built-in documents cannot be changed through a choice; copies can', () => {
    const content = BUILTIN_TEMPLATES[0]!.content;
    expect(() => content.content!.push({ type: 'horizontalRule' })).toThrow();
    const copy = builtinTemplateContent('blank')!;
    copy.content!.push({ type: 'horizontalRule' });
    expect(builtinTemplateContent('blank')?.content).toHaveLength(1);
    expect(builtinTemplateContent('nope')).toBeNull();
  });

  test('every card has an icon; custom templates show a page', () => {
    for (const template of BUILTIN_TEMPLATES) expect(TEMPLATE_ICON_PATHS[templateIcon(template.id)].length).toBeGreaterThan(0);
    expect(new Set(BUILTIN_TEMPLATES.map((t) => templateIcon(t.id))).size).toBe(6);
    expect(templateIcon('custom-0b5e…')).toBe('page');
    expect(templateIcon('journal')).toBe('page');
    expect(templateIcon('constructor')).toBe('page');
  });
});

describe('isEditorDocument', () => {
  test.each([
    [{ type: 'doc' }, false],
    [{ type: 'doc', content: [{ type: 'table' }] }, false],
    [{ type: 'doc', content: [{ type: 'text', text: 'bare' }] }, false],
    [{ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x', marks: [{ type: 'highlight' }] }] }] }, false],
    [{ type: 'doc', content: [{ type: 'bulletList', content: [{ type: 'paragraph' }] }] }, false],
    [{ type: 'doc', content: [{ type: 'paragraph' }] }, true],
  ])('%j: %s', (document, valid) => {
    expect(isEditorDocument(document)).toBe(valid);
  });
});
