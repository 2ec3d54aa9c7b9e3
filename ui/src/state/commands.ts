// Every backend command the page can call: its arguments (key and kind, in the backend's reading
// order) and its result. One table serves both the types of `invokeCommand` and the check
// (commands.test.ts) that holds it against the backend's own command table, so the page cannot call
// a command with a key the backend does not read, nor expect a result it does not send.
import { sendCommand, type InvokeOptions } from './bridge';
import type { RecordName, RecordTypes } from './records';

/** How the backend reads one argument. */
export type ArgKind =
  | 'text'
  | 'optional text'
  | 'text list'
  | 'optional text list'
  | 'byte array'
  | 'integer'
  | 'boolean'
  | `record ${RecordName}`;

/** How the backend sends a command's value. */
export type ResultForm =
  | 'nothing'
  | 'boolean'
  | 'text'
  | 'optional text'
  | 'text list'
  | readonly ['record', RecordName]
  | readonly ['list of records', RecordName]
  | 'raw bytes';

interface CommandSpec {
  readonly args: readonly (readonly [string, ArgKind])[];
  readonly result: ResultForm;
}

const T = 'text';
const OT = 'optional text';
const TL = 'text list';
const INT = 'integer';

export const COMMANDS = {
  // session (vault, keys, recovery, settings)
  create_vault: { args: [['password', T]], result: 'nothing' },
  unlock_vault: { args: [['password', T]], result: 'nothing' },
  lock_vault: { args: [], result: 'nothing' },
  is_unlocked: { args: [], result: 'boolean' },
  rate_limit_status: { args: [], result: ['record', 'RateLimitStatus'] },
  change_password: { args: [['currentPassword', T], ['newPassword', T]], result: 'text list' },
  vault_exists: { args: [], result: 'boolean' },
  record_activity: { args: [], result: 'nothing' },
  has_recovery_key: { args: [], result: 'boolean' },
  generate_recovery_key: { args: [], result: 'text list' },
  recover_vault_with_key: { args: [['words', T]], result: 'nothing' },
  load_settings: { args: [], result: ['record', 'AppSettings'] },
  save_settings: { args: [['settings', 'record AppSettings']], result: 'nothing' },
  is_auto_start_enabled: { args: [], result: 'boolean' },
  // notes
  create_note: {
    args: [['title', T], ['body', T], ['folderId', OT], ['tags', 'optional text list']],
    result: 'text',
  },
  get_note: { args: [['id', T]], result: ['record', 'Note'] },
  update_note: { args: [['id', T], ['title', T], ['body', T], ['folderId', OT]], result: 'nothing' },
  update_note_title: { args: [['id', T], ['title', T]], result: 'nothing' },
  delete_note: { args: [['id', T]], result: 'nothing' },
  list_notes: { args: [], result: ['list of records', 'NoteSummary'] },
  move_note_to_folder: { args: [['id', T], ['folderId', OT]], result: 'nothing' },
  set_note_pinned: { args: [['id', T], ['pinned', 'boolean']], result: 'nothing' },
  write_export_file: { args: [['path', T], ['contents', T]], result: 'nothing' },
  // note folders and tags
  list_folders: { args: [], result: ['list of records', 'Folder'] },
  create_folder: { args: [['name', T], ['parentId', OT]], result: 'text' },
  delete_folder: { args: [['id', T]], result: 'nothing' },
  move_folder: { args: [['id', T], ['parentId', OT]], result: 'nothing' },
  reorder_folder: { args: [['id', T], ['direction', T]], result: 'nothing' },
  move_folder_to: { args: [['id', T], ['parentId', OT], ['index', INT]], result: 'nothing' },
  set_note_tags: { args: [['id', T], ['tags', TL]], result: 'nothing' },
  get_note_tags: { args: [['id', T]], result: 'text list' },
  list_all_tags: { args: [], result: 'text list' },
  // search index
  build_search_index: { args: [], result: ['list of records', 'SearchEntry'] },
  save_search_index: { args: [['data', T]], result: 'nothing' },
  load_search_index: { args: [], result: 'optional text' },
  // attachments and file folders
  attach_file: {
    args: [['filePath', T], ['name', T], ['mimeType', T], ['folderId', OT]],
    result: ['record', 'Attachment'],
  },
  attach_file_bytes: {
    args: [['name', T], ['mimeType', T], ['data', 'byte array'], ['folderId', OT]],
    result: ['record', 'Attachment'],
  },
  bulk_attach_files: { args: [['filePaths', TL], ['folderId', OT]], result: ['list of records', 'Attachment'] },
  list_all_attachments: { args: [], result: ['list of records', 'Attachment'] },
  get_attachment: { args: [['fileId', T]], result: 'raw bytes' },
  delete_attachment: { args: [['fileId', T]], result: 'nothing' },
  export_attachment: { args: [['fileId', T], ['destPath', T]], result: 'nothing' },
  update_attachment: { args: [['fileId', T], ['name', OT], ['mimeType', OT]], result: 'nothing' },
  get_storage_stats: { args: [], result: ['record', 'StorageStats'] },
  move_attachment_to_folder: { args: [['fileId', T], ['folderId', OT]], result: 'nothing' },
  list_file_folders: { args: [], result: ['list of records', 'Folder'] },
  create_file_folder: { args: [['name', T], ['parentId', OT]], result: 'text' },
  delete_file_folder: { args: [['id', T]], result: 'nothing' },
  move_file_folder: { args: [['id', T], ['parentId', OT]], result: 'nothing' },
  reorder_file_folder: { args: [['id', T], ['direction', T]], result: 'nothing' },
  move_file_folder_to: { args: [['id', T], ['parentId', OT], ['index', INT]], result: 'nothing' },
  set_attachment_tags: { args: [['fileId', T], ['tags', TL]], result: 'nothing' },
  get_attachment_tags: { args: [['fileId', T]], result: 'text list' },
  list_all_file_tags: { args: [], result: 'text list' },
  // revisions
  capture_revision: { args: [['noteId', T]], result: 'nothing' },
  list_revisions: { args: [['noteId', T]], result: ['list of records', 'RevisionInfo'] },
  get_revision: { args: [['revisionId', INT]], result: 'text' },
  restore_revision: { args: [['revisionId', INT]], result: 'nothing' },
  delete_revision: { args: [['revisionId', INT]], result: 'nothing' },
  prune_revisions: { args: [['noteId', T]], result: 'nothing' },
  // vault archive and deletion
  export_vault: { args: [['destPath', T]], result: 'nothing' },
  import_vault: { args: [['zipPath', T]], result: 'nothing' },
  delete_vault: { args: [['password', T]], result: 'nothing' },
  // templates
  list_templates: { args: [], result: ['list of records', 'TemplateSummary'] },
  get_template: { args: [['id', T]], result: ['record', 'NoteTemplate'] },
  create_template: { args: [['name', T], ['description', T], ['body', T]], result: 'text' },
  update_template: { args: [['id', T], ['name', T], ['description', T], ['body', T]], result: 'nothing' },
  delete_template: { args: [['id', T]], result: 'nothing' },
} as const satisfies Record<string, CommandSpec>;

export type CommandName = keyof typeof COMMANDS;

interface ArgKindTypes {
  text: string;
  'optional text': string | null;
  'text list': string[];
  'optional text list': string[] | null;
  'byte array': Uint8Array | ArrayBuffer | Blob | number[];
  integer: number;
  boolean: boolean;
}

// A record argument is sent as the record itself.
type ArgType<K extends ArgKind> = K extends keyof ArgKindTypes
  ? ArgKindTypes[K]
  : K extends `record ${infer N extends RecordName}`
    ? RecordTypes[N]
    : never;

type ArgEntry = readonly [string, ArgKind];
type OptionalKind = 'optional text' | 'optional text list';

// Required keys must be given; optional ones ("may be missing or null") may be left out.
type ArgsOf<A extends readonly ArgEntry[]> = {
  [E in A[number] as E[1] extends OptionalKind ? never : E[0]]: ArgType<E[1]>;
} & {
  [E in A[number] as E[1] extends OptionalKind ? E[0] : never]?: ArgType<E[1]>;
};

type ResultOf<R> = R extends 'nothing'
  ? null
  : R extends 'boolean'
    ? boolean
    : R extends 'text'
      ? string
      : R extends 'optional text'
        ? string | null
        : R extends 'text list'
          ? string[]
          : R extends 'raw bytes'
            ? Uint8Array
            : R extends readonly ['record', infer N extends RecordName]
              ? RecordTypes[N]
              : R extends readonly ['list of records', infer N extends RecordName]
                ? RecordTypes[N][]
                : never;

export type CommandArgs<N extends CommandName> = ArgsOf<(typeof COMMANDS)[N]['args']>;
export type CommandResult<N extends CommandName> = ResultOf<(typeof COMMANDS)[N]['result']>;

type NoArgCommand = { [N in CommandName]: (typeof COMMANDS)[N]['args'] extends readonly [] ? N : never }[CommandName];

/**
 * The page's only way to run a backend command. Resolves with the command's decoded result (null
 * for commands without a value, the raw bytes for `get_attachment`); rejects with the backend's
 * error text exactly as it sent it (a string, never an Error). No retry, no time-out, no logging:
 * every caller decides what the user sees.
 */
export function invokeCommand<N extends NoArgCommand>(
  name: N,
  args?: CommandArgs<N>,
  options?: InvokeOptions,
): Promise<CommandResult<N>>;
export function invokeCommand<N extends CommandName>(
  name: N,
  args: CommandArgs<N>,
  options?: InvokeOptions,
): Promise<CommandResult<N>>;
export function invokeCommand<N extends CommandName>(
  name: N,
  args?: CommandArgs<N>,
  options?: InvokeOptions,
): Promise<CommandResult<N>> {
  return sendCommand(name, (args ?? {}) as Record<string, unknown>, options) as Promise<CommandResult<N>>;
}
