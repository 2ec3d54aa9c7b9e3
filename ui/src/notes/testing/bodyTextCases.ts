// Documents shaped exactly as the editor writes them, each with the search text the backend extracts
// from it. The backend's tests read the same file, so both sides are held to one list.
import type { NoteDocument } from '../document';
import cases from '../../../../tests/fixtures/body_text/documents.json';

export interface BodyTextCase {
  name: string;
  document: NoteDocument;
  body_text: string;
}

export const BODY_TEXT_CASES = cases as unknown as BodyTextCase[];
