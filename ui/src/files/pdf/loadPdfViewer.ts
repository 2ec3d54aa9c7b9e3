import type { Component } from 'svelte';
import { onVaultLock } from '../../state/session';
import type { PdfEngine } from './pdfTypes';
import { endPdfWorker, startPdfWorker } from './pdfWorker';

/** The viewer's script: the component and the engine it draws with. */
export interface PdfViewerModule {
  default: Component<{ data: Uint8Array; fileName: string }>;
  pdfEngine: PdfEngine;
}

let loading: Promise<PdfViewerModule> | null = null;
let stopOnLock: (() => void) | null = null;

/** Every lock ends the PDF worker, so no part of a decrypted document outlives the session there. */
function endWorkerOnLock(): void {
  stopOnLock ??= onVaultLock(shutdownPdfEngine);
}

/**
 * Loads the PDF viewer with pdf.js on first use (a script and style sheet of their own, fetched when
 * the first PDF is shown); later calls get the same module. A failed load is not remembered, so the
 * next PDF tries again.
 */
export function loadPdfViewer(): Promise<PdfViewerModule> {
  if (!loading) {
    endWorkerOnLock();
    // The plain type checker does not read the component's module script; its exports are as above.
    loading = (import('./PdfViewer.svelte') as unknown as Promise<PdfViewerModule>).catch((error: unknown) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}

/**
 * Starts, while a PDF's bytes are still being read, what showing it needs: the pdf.js worker and
 * the viewer's script, side by side. A failure shows when the viewer itself is asked for.
 */
export function preparePdfViewer(): void {
  endWorkerOnLock();
  try {
    startPdfWorker();
  } catch {
    // The engine tries again when it opens the document, and has a fallback of its own.
  }
  loadPdfViewer().catch(() => {});
}

/** Ends the PDF worker and the engine's hold on it. Loads nothing. */
export function shutdownPdfEngine(): void {
  endPdfWorker();
  void loading?.then(
    (module) => module.pdfEngine.shutdown(),
    () => {},
  );
}
