import { describe, expect, it } from 'vitest';
import { fileCategory } from './fileCategory';

describe('fileCategory', () => {
  it.each([
    ['image/png', 'image'],
    ['IMAGE/PNG', 'image'],
    ['image/svg+xml', 'image'],
    ['video/mp4', 'video'],
    ['audio/ogg', 'audio'],
    ['application/pdf', 'document'],
    ['Application/PDF', 'document'],
    ['application/json', 'document'],
    ['text/plain', 'document'],
    ['text/markdown', 'document'],
    ['application/msword', 'document'],
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'document'],
    ['text/plain; charset=utf-8', 'other'], // only the exact type counts
    ['text/csv', 'other'],
    ['text/html', 'other'],
    ['application/zip', 'other'],
    ['application/octet-stream', 'other'],
    ['imagex/png', 'other'],
    ['', 'other'],
  ])('%s is %s', (mime, category) => {
    expect(fileCategory(mime)).toBe(category);
  });
});
