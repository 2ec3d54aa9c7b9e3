import { describe, expect, it } from 'vitest';
import { countLines, decodeTextAttachment } from './textAttachment';

const bytes = (text: string) => new TextEncoder().encode(text);

describe('decodeTextAttachment', () => {
  it.each([
    ['plain UTF-8', bytes('héllo\nwörld'), 'text/plain', 'a.txt', 'héllo\nwörld'],
    ['a leading byte-order mark is dropped', new Uint8Array([0xef, 0xbb, 0xbf, 0x61]), 'text/plain', 'a.txt', 'a'],
    ['invalid sequences become U+FFFD', new Uint8Array([0x61, 0xff, 0x62]), 'text/plain', 'a.txt', 'a\ufffdb'],
    ['JSON by MIME type is indented', bytes('{"a":[1,2],"b":{}}'), 'application/json', 'data', '{\n  "a": [\n    1,\n    2\n  ],\n  "b": {}\n}'],
    ['JSON by name is indented whatever the type', bytes('{"a":1}'), 'text/plain', 'Config.JSON', '{\n  "a": 1\n}'],
    ['a repeated key keeps its last value', bytes('{"a":1,"a":2}'), 'application/json', 'x', '{\n  "a": 2\n}'],
    ['invalid JSON is shown as it is', bytes('{"a":'), 'application/json', 'x.json', '{"a":'],
    ['the MIME type must match exactly for JSON', bytes('{"a":1}'), 'Application/JSON', 'x', '{"a":1}'],
    ['file contents stay text, never markup', bytes('<img src=x onerror=alert(1)>'), 'text/html', 'a.html', '<img src=x onerror=alert(1)>'],
  ])('%s', (_label, input, mime, name, expected) => {
    expect(decodeTextAttachment(input, mime, name)).toBe(expected);
  });

  it('gives an empty text for a file that holds only a byte-order mark', () => {
    expect(decodeTextAttachment(new Uint8Array([0xef, 0xbb, 0xbf]), 'text/plain', 'a.txt')).toBe('');
  });
});

describe('countLines', () => {
  it.each([
    ['', 0],
    ['one line', 1],
    ['a\nb', 2],
    ['a\n', 2],
    ['a\r\nb', 2],
  ])('%j has %d lines', (text, lines) => {
    expect(countLines(text)).toBe(lines);
  });
});
