// pdf.js behind the viewer's engine interface. This module (and with it pdf.js) is only ever loaded
// on demand with the viewer (loadPdfViewer), so the page's main script does not carry it.
//
// The worker is pdf.js's own module worker, served as a separate file of the page's origin: the
// page's content-security policy allows scripts and workers from the page's origin only (no blob:
// workers), and pdf.js keeps a same-origin worker URL as it is. One worker serves every document
// (starting it costs far more than opening a small PDF); a destroyed document's data is dropped by
// the worker, and `shutdown` (the lock) ends the worker itself. The next PDF starts a new one.

import {
  AbortException,
  GlobalWorkerOptions,
  PDFWorker,
  RenderingCancelledException,
  TextLayer,
  getDocument,
  type PDFDocumentProxy,
  type PDFPageProxy,
} from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import './pdfTextLayer.css';
import type { PdfDocument, PdfEngine, PdfLoadingTask, PdfPage, PdfTextLayerTask, PdfViewport } from './pdfTypes';

let workerConfigured = false;

function configureWorker(): void {
  if (workerConfigured) return;
  GlobalWorkerOptions.workerSrc = workerUrl;
  workerConfigured = true;
}

/** The worker script's URL (an asset of the page's own origin). */
export const PDF_WORKER_URL: string = workerUrl;

let worker: PDFWorker | null = null;

function sharedWorker(): PDFWorker {
  configureWorker();
  if (!worker || worker.destroyed) worker = new PDFWorker();
  return worker;
}

function shutdown(): void {
  worker?.destroy();
  worker = null;
}

function open(bytes: Uint8Array, onProgress?: (percent: number) => void): PdfLoadingTask {
  const task = getDocument({
    worker: sharedWorker(),
    // pdf.js takes ownership of the buffer it is given (it moves it to the worker).
    data: bytes.slice(),
    // Never compile code from the document: the policy forbids it, and a PDF is untrusted input.
    isEvalSupported: false,
    // Fonts a document does not embed are drawn with the system's fonts; nothing is fetched.
    useSystemFonts: true,
    enableXfa: false,
  });
  task.onProgress = ({ loaded, total }: { loaded: number; total: number }) => {
    onProgress?.(total > 0 ? Math.min((loaded / total) * 100, 100) : 0);
  };
  return {
    promise: task.promise.then((doc: PDFDocumentProxy) => doc as unknown as PdfDocument),
    destroy: () => task.destroy(),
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
