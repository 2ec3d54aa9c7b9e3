import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { RECORD_KEYS, type RecordName } from './records';

const SRC = (path: string) => readFileSync(fileURLToPath(new URL(`../../../src/${path}`, import.meta.url)), 'utf8');

// Each serializer of the backend writes its keys one by one; read them in that order.
function serializerKeys(source: string, pattern: RegExp, keyPattern = /\.member\("(\w+)"/g): string[] {
  const start = source.search(pattern);
  if (start < 0) throw new Error(`no serializer ${pattern}`);
  const body = source.slice(start, source.indexOf('\n}', start));
  return [...body.matchAll(keyPattern)].map((m) => m[1]!);
}

const toJson = (record: string) => new RegExp(`void write_json\\(json::Writer& out, const ${record}&`);

const SERIALIZERS: Record<RecordName, () => string[]> = {
  NoteSummary: () => serializerKeys(SRC('notes/notes.cpp'), toJson('NoteSummary')),
  Note: () => serializerKeys(SRC('notes/notes.cpp'), toJson('Note')),
  Folder: () => serializerKeys(SRC('vault/organization.cpp'), toJson('Folder')),
  // Every index entry, one at a time or written by the rebuild's workers, goes through one writer.
  SearchEntry: () => serializerKeys(SRC('notes/search_index.cpp'), /void write_entry_json\(json::Writer& out,/),
  Attachment: () => serializerKeys(SRC('files/attachments.cpp'), toJson('Attachment')),
  StorageStats: () => serializerKeys(SRC('files/storage_stats.cpp'), toJson('StorageStats')),
  CategoryStats: () => serializerKeys(SRC('files/storage_stats.cpp'), toJson('CategoryStats')),
  RevisionInfo: () => serializerKeys(SRC('notes/history.cpp'), toJson('RevisionInfo')),
  TemplateSummary: () => serializerKeys(SRC('notes/templates.cpp'), toJson('TemplateSummary')),
  NoteTemplate: () => serializerKeys(SRC('notes/templates.cpp'), toJson('NoteTemplate')),
  RateLimitStatus: () => serializerKeys(SRC('vault/limiter.cpp'), toJson('RateLimitStatus')),
  AppSettings: () => serializerKeys(SRC('vault/settings_record.cpp'), /std::string serialize_app_settings\(/),
};

describe('the record types', () => {
  it.each(Object.keys(RECORD_KEYS) as RecordName[])('%s keeps the backend keys in its order', (name) => {
    expect([...RECORD_KEYS[name]]).toEqual(SERIALIZERS[name]());
  });
});
