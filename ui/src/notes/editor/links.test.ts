import { describe, expect, test } from 'vitest';
import { openableLinkAddress } from './links';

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
