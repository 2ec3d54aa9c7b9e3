import { describe, expect, it } from 'vitest';
import { highlightTitle } from './highlightTitle';

const M = (t: string) => `<mark style="background: rgba(255, 107, 53, 0.15); color: inherit;">${t}</mark>`;

describe('highlightTitle', () => {
  it.each([
    ['plain title, blank query', 'Notes', '  ', 'Notes'],
    ['markup in a title is text', '<img src=x onerror=alert(1)>', '', '&lt;img src=x onerror=alert(1)&gt;'],
    ['a tag query marks nothing', 'a & b', '#a', 'a &amp; b'],
    ['every occurrence, case-insensitive', 'Meet the meeting', ' MEET ', `${M('Meet')} the ${M('meet')}ing`],
    ['no overlap', 'aaaa', 'aa', `${M('aa')}${M('aa')}`],
    ['a query that is an entity name never splits one', 'Tom & Jerry', 'amp', 'Tom &amp; Jerry'],
    ['the ampersand itself is escaped inside the mark', 'R&D "plan"', '&d "', `R${M('&amp;D &quot;')}plan&quot;`],
    ['quotes and apostrophes', `it's "x"`, '', 'it&#39;s &quot;x&quot;'],
  ])('%s', (_name, title, query, expected) => {
    expect(highlightTitle(title, query)).toBe(expected);
  });
});
