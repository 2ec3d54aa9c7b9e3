// The file library's records are defined once, with every other record, in records.ts.
export type { Attachment, CategoryStats, Folder, StorageStats } from './records';
