// The editor library's configuration for note bodies. The node and mark types these extensions
// define are the stored format of every note, template and revision, so changing an option here
// changes what existing vaults can hold: the document tests pin the resulting JSON.
import type { AnyExtension } from '@tiptap/core';
import Image from '@tiptap/extension-image';
import Link from '@tiptap/extension-link';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import Underline from '@tiptap/extension-underline';
import StarterKit from '@tiptap/starter-kit';

/**
 * In this order: the starter kit with its defaults (without its own link and underline, configured
 * here), underline, link (addresses typed or pasted become links; a click never follows one),
 * inline images, task lists with nested task items.
 */
export const EDITOR_EXTENSIONS: AnyExtension[] = [
  StarterKit.configure({ link: false, underline: false }),
  Underline,
  Link.configure({ openOnClick: false }),
  Image.configure({ inline: true }),
  TaskList,
  TaskItem.configure({ nested: true }),
];

/** Attributes of the editable element. */
export const EDITOR_ATTRIBUTES: Record<string, string> = {
  class: 'grix-editor-content outline-none min-h-full',
  'aria-label': 'Note body',
  'aria-multiline': 'true',
  role: 'textbox',
};
