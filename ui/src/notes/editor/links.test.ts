import { isAllowedUri } from '@tiptap/extension-link';
import { describe, expect, test } from 'vitest';
import { isEditorLinkAddress, openableLinkAddress } from './links';

describe('which link addresses are web and mail addresses', () => {
  test.each([
    ['https://example.com/path?q=1#top', 'https://example.com/path?q=1#top'],
    ['  HTTP://Example.com  ', 'http://example.com/'],
    ['mailto:someone@example.org?subject=Hi', 'mailto:someone@example.org?subject=Hi'],
    ['example.com/page', 'http://example.com/page'],
    ['www.example.com', 'http://www.example.com/'],
  ])('%s is the address %s', (href, address) => {
    expect(openableLinkAddress(href)).toBe(address);
  });

  test.each([
    'javascript:alert(1)',
    ' JaVaScRiPt:alert(1)',
    'java\nscript:alert(1)',
    'data:text/html,<script>alert(1)</script>',
    'file:///home/user/.ssh/id_rsa',
    'tel:+4912345',
    'ftp://example.com/file',
    'grix://localhost/',
    'about:blank',
    '/relative/path',
    '#anchor',
    'https://',
    'https://user:secret@example.com/',
    'https://trusted.example@evil.example/',
    '',
    null,
    42,
  ])('%s is none', (href) => {
    expect(openableLinkAddress(href)).toBeNull();
  });
});

describe('which addresses the editor keeps as links', () => {
  test.each<[unknown, boolean]>([
    ['https://example.com/a b', true],
    ['HTTP://EXAMPLE.COM', true],
    ['ftp://files.example.org/x', true],
    ['ftps://files.example.org/x', true],
    ['mailto:me@example.org', true],
    ['tel:+123', true],
    ['callto:someone', true],
    ['sms:+123', true],
    ['cid:part1', true],
    ['xmpp:me@example.org', true],
    ['./notes/a b.md', true],
    ['notes/a.md', true],
    ['/absolute/path', true],
    ['#top', true],
    ['?q=1', true],
    ['example.com/page', true],
    ['localhost', true],
    ['', true],
    ['javascript:alert(1)', false],
    [' JaVaScRiPt:alert(1)', false],
    ['java\tscript:alert(1)', false],
    ['java\u2028script:alert(1)', false],
    ['vbscript:msgbox(1)', false],
    ['data:text/html,<b>x</b>', false],
    ['file:///etc/passwd', false],
    ['about:blank', false],
    ['grix://localhost/', false],
    ['   ', false],
    [null, false],
    [42, false],
  ])('%j: %s, as the editor library decides', (href, kept) => {
    expect(isEditorLinkAddress(href)).toBe(kept);
    if (typeof href === 'string') expect(Boolean(isAllowedUri(href))).toBe(kept);
  });
});
