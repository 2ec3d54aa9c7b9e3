import type { PdfEngine } from './pdfTypes';

let loading: Promise<PdfEngine> | null = null;

/**
 * Loads pdf.js and its adapter on first use (a script of its own, fetched when the first PDF is
 * shown); later calls get the same engine. A failed load is not remembered, so the next PDF tries again.
 */
export function loadPdfEngine(): Promise<PdfEngine> {
  loading ??= import('./pdfEngine').then(
    (module) => module.pdfEngine,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/**
 * Ends the PDF worker, if pdf.js was ever loaded: the lock calls it so that no part of a decrypted
 * document outlives the session in the worker. Does not load anything.
 */
export function shutdownPdfEngine(): void {
  void loading?.then(
    (engine) => engine.shutdown(),
    () => {},
  );
}
