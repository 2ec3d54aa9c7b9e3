#!/usr/bin/env node
// Writes small PDF documents for tests and hand checks: each page shows its lines of text in
// Helvetica, so a viewer's page count, text layer and search can be checked against known words.
//
//   node scripts/make-test-pdf.mjs out.pdf [pages]     pages: how many (default 12)
//
// As a module: makeTestPdf([{ lines: ['Hello'], width: 612, height: 792, rotate: 0 }, ...]) gives
// the bytes. Only standard PDF 1.4 objects are written; nothing is copied from elsewhere.

import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

function escapeText(text) {
  return text.replace(/[\\()]/g, (c) => `\\${c}`);
}

/**
 * @param {Array<{lines: string[], width?: number, height?: number, rotate?: number}>} pages
 * @returns {Uint8Array}
 */
export function makeTestPdf(pages) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const tree = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const kids = [];
  for (const page of pages) {
    const width = page.width ?? 612;
    const height = page.height ?? 792;
    const ops = ['BT', '/F1 24 Tf', `72 ${height - 96} Td`, '30 TL'];
    page.lines.forEach((line, i) => ops.push(`${i === 0 ? '' : 'T* '}(${escapeText(line)}) Tj`));
    ops.push('ET', '0.9 0.42 0.2 RG 4 w', `36 36 ${width - 72} ${height - 72} re S`);
    const stream = ops.join('\n');
    const content = add(`<< /Length ${Buffer.byteLength(stream, 'latin1')} >>\nstream\n${stream}\nendstream`);
    const rotate = page.rotate ? ` /Rotate ${page.rotate}` : '';
    kids.push(
      add(
        `<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${width} ${height}]${rotate} ` +
          `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`,
      ),
    );
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;

  let out = '%PDF-1.4\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array(Buffer.from(out, 'latin1'));
}

/** A document of `count` pages: page n says "Page n of count"; pages 3 and 7 hold the word "the". */
export function sampleDocument(count = 12) {
  return Array.from({ length: count }, (_, i) => {
    const n = i + 1;
    const lines = [`Page ${n} of ${count}`, `Grix sample ${n}`];
    if (n === 3) lines.push('Here is the first hit.');
    if (n === 7) lines.push('And the second one.');
    return { lines, ...(n === 5 ? { width: 792, height: 612 } : {}) };
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [target, pages] = process.argv.slice(2);
  if (!target) {
    console.error('usage: make-test-pdf.mjs out.pdf [pages]');
    process.exit(2);
  }
  writeFileSync(target, makeTestPdf(sampleDocument(Number(pages ?? 12))));
}
