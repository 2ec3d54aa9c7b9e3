import type { Component } from 'svelte';
import { onFileLibraryLock } from '../../state/files';
import type { PdfEngine } from './pdfTypes';

/** The viewer's script: the component and the engine it draws with. */
export interface PdfViewerModule {
  default: Component<{ data: Uint8Array; fileName: string }>;
  pdfEngine: PdfEngine;
}

let loading: Promise<PdfViewerModule> | null = null;

/**
 * Loads the PDF viewer with pdf.js on first use (a script and style sheet of their own, fetched when
 * the first PDF is shown); later calls get the same module. A failed load is not remembered, so the
 * next PDF tries again. Once loaded, every lock ends the PDF worker, so no part of a decrypted
 * document outlives the session there.
 */
export function loadPdfViewer(): Promise<PdfViewerModule> {
  if (!loading) {
    // The plain type checker does not read the component's module script; its exports are as above.
    loading = (import('./PdfViewer.svelte') as unknown as Promise<PdfViewerModule>).then(
      (module) => {
        onFileLibraryLock(shutdownPdfEngine);
        return module;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

/** Ends the PDF worker, if the viewer was ever loaded. Does not load anything. */
export function shutdownPdfEngine(): void {
  void loading?.then(
    (module) => module.pdfEngine.shutdown(),
    () => {},
  );
}
