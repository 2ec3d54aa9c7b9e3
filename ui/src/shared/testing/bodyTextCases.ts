// Documents shaped exactly as the editor writes them, each with the search text the backend extracts
// from it. The backend's tests read the same file, so both sides are held to one list.
import cases from '../../../../tests/fixtures/body_text/documents.json';

/** A node as the editor stores it (the same shape as the notes' document type). */
export interface FixtureNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: FixtureNode[];
  marks?: { type: string; attrs?: Record<string, unknown> }[];
  text?: string;
}

export interface BodyTextCase {
  name: string;
  document: FixtureNode & { type: 'doc' };
  body_text: string;
}

export const BODY_TEXT_CASES = cases as unknown as BodyTextCase[];
