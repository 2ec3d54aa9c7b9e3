// The pdf.js worker, started from the page's main script as soon as a PDF is about to be shown, so
// that it boots (a 1.4 MB module to compile) while the file is still being read and the viewer's
// own script is still loading, instead of after both. The viewer's engine (pdfEngine.ts) takes it
// over once it has said it is ready; the lock ends it.
//
// The worker script is a file of the page's own origin: the content-security policy allows workers
// from there only (no blob: workers).
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

/** The worker script's URL (an asset of the page's own origin). */
export const PDF_WORKER_URL: string = workerUrl;

export interface StartedPdfWorker {
  worker: Worker;
  /** Settles when the worker has loaded and said so (its first message), or could not load. */
  ready: Promise<void>;
}

let current: StartedPdfWorker | null = null;

/** Starts the worker, or gives the one already started. */
export function startPdfWorker(): StartedPdfWorker {
  if (current) return current;
  const worker = new Worker(PDF_WORKER_URL, { type: 'module' });
  const ready = new Promise<void>((resolve, reject) => {
    const done = () => {
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
    };
    const onMessage = () => {
      done();
      resolve();
    };
    const onError = (event: Event) => {
      done();
      reject(event instanceof ErrorEvent && event.message ? event.message : 'The PDF worker could not be started');
    };
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
  });
  // Nobody may be waiting yet (the file is still being read): an early failure is not unhandled.
  ready.catch(() => {});
  current = { worker, ready };
  return current;
}

/** Ends the worker, if one was started; the next PDF starts a new one. */
export function endPdfWorker(): void {
  current?.worker.terminate();
  current = null;
}
