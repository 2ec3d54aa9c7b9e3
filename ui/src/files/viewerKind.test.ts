import { describe, expect, it } from 'vitest';
import { TEXT_EXTENSIONS, TEXT_MIME_TYPES, viewerKind } from './viewerKind';

describe('viewerKind', () => {
  it.each([
    ['image/png', 'photo.png', 'image'],
    ['IMAGE/JPEG', 'photo', 'image'],
    ['image/svg+xml', 'logo.svg', 'image'], // an image type wins over the text extension
    ['', 'logo.svg', 'text'],
    ['video/webm', 'clip.webm', 'video'],
    ['audio/mpeg', 'song.txt', 'audio'],
    ['application/pdf', 'scan.pdf', 'pdf'],
    ['Application/PDF', 'x', 'pdf'],
    ['application/octet-stream', 'scan.pdf', 'unsupported'], // a PDF is known by its type only
    ['', 'scan.pdf', 'unsupported'],
    ['text/csv', 'data', 'text'],
    ['text/x-anything', 'data', 'text'],
    ['application/json', 'data', 'text'],
    ['application/toml', 'Cargo', 'text'],
    ['application/json; charset=utf-8', 'data', 'unsupported'],
    ['', 'notes.md', 'text'],
    ['', 'NOTES.MD', 'text'],
    ['application/octet-stream', 'data.bin', 'unsupported'],
    ['', '.env', 'unsupported'], // the only dot is the first character: no extension
    ['', 'app.env', 'text'],
    ['', 'archive.tar.gz', 'unsupported'],
    ['', 'script.ps1', 'text'],
    ['', 'README', 'unsupported'],
    ['', 'name.', 'unsupported'],
    ['application/msword', 'letter.doc', 'unsupported'],
  ])('%s named %s is %s', (mime, name, kind) => {
    expect(viewerKind(mime, name)).toBe(kind);
  });

  it('knows the 13 text MIME types and 32 text extensions', () => {
    expect(TEXT_MIME_TYPES.size).toBe(13);
    expect(TEXT_EXTENSIONS.size).toBe(32);
    for (const ext of TEXT_EXTENSIONS) expect(viewerKind('', `file${ext}`)).toBe('text');
    for (const mime of TEXT_MIME_TYPES) expect(viewerKind(mime, 'file')).toBe('text');
  });
});
