// pdf.js behind the viewer's engine interface. This module (and with it pdf.js) is only ever loaded
// on demand with the viewer (loadPdfViewer), so the page's main script does not carry it.
//
// The worker is pdf.js's own module worker, started by pdfWorker.ts (possibly before this module
// has even loaded) and handed to pdf.js once ready. One worker serves every document (starting it
// costs far more than opening a small PDF); a destroyed document's data is dropped by the worker,
// and `shutdown` (the lock) ends the worker itself. The next PDF starts a new one. Should the worker
// not start, pdf.js starts its own from the same file, with its own fallbacks.

import {
  AbortException,
  GlobalWorkerOptions,
  PDFWorker,
  RenderingCancelledException,
  TextLayer,
  getDocument,
  type PDFDocumentLoadingTask,
  type PDFDocumentProxy,
  type PDFPageProxy,
} from 'pdfjs-dist';
import './pdfTextLayer.css';
import type { PdfDocument, PdfEngine, PdfLoadingTask, PdfPage, PdfTextLayerTask, PdfViewport } from './pdfTypes';
import { endPdfWorker, PDF_WORKER_URL, startPdfWorker } from './pdfWorker';

let worker: PDFWorker | null = null;

async function sharedWorker(): Promise<PDFWorker> {
  if (worker && !worker.destroyed) return worker;
  let made: PDFWorker;
  try {
    const started = startPdfWorker();
    await started.ready;
    made = PDFWorker.fromPort({ port: started.worker });
  } catch (error) {
    console.error('The PDF worker did not start; pdf.js starts its own:', error);
    endPdfWorker();
    GlobalWorkerOptions.workerSrc = PDF_WORKER_URL;
    made = new PDFWorker();
  }
  // Another opening may have made one meanwhile: one worker serves them all.
  if (worker && !worker.destroyed) return worker;
  worker = made;
  return worker;
}

function shutdown(): void {
  worker?.destroy();
  worker = null;
  endPdfWorker();
}

function open(bytes: Uint8Array, onProgress?: (percent: number) => void): PdfLoadingTask {
  // pdf.js takes ownership of the buffer it is given (it moves it to the worker).
  const data = bytes.slice();
  let task: PDFDocumentLoadingTask | null = null;
  let destroyed = false;
  const promise = sharedWorker().then((ready) => {
    if (destroyed) throw new AbortException('The document was closed while the PDF worker started.');
    task = getDocument({
      worker: ready,
      data,
      // Never compile code from the document: the policy forbids it, and a PDF is untrusted input.
      isEvalSupported: false,
      // Fonts a document does not embed are drawn with the system's fonts; nothing is fetched.
      useSystemFonts: true,
      enableXfa: false,
    });
    task.onProgress = ({ loaded, total }: { loaded: number; total: number }) => {
      onProgress?.(total > 0 ? Math.min((loaded / total) * 100, 100) : 0);
    };
    return task.promise.then((doc: PDFDocumentProxy) => doc as unknown as PdfDocument);
  });
  return {
    promise,
    destroy: async () => {
      destroyed = true;
      await task?.destroy();
    },
  };
}

function renderTextLayer(page: PdfPage, container: HTMLElement, viewport: PdfViewport): PdfTextLayerTask {
  const proxy = page as unknown as PDFPageProxy;
  container.classList.add('textLayer');
  const layer = new TextLayer({
    textContentSource: proxy.streamTextContent(),
    container,
    viewport: viewport as never,
  });
  return { promise: layer.render(), cancel: () => layer.cancel() };
}

function isCancellation(error: unknown): boolean {
  return error instanceof RenderingCancelledException || error instanceof AbortException;
}

export const pdfEngine: PdfEngine = { open, renderTextLayer, isCancellation, shutdown };
