// The search index's worker: the engine and the index's three commands, away from the page's thread.
import { IndexWork, serveIndexRequests, type IndexReply, type IndexRequest } from './indexWork';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<IndexRequest>) => void) | null;
  postMessage(reply: IndexReply, transfer: Transferable[]): void;
};
const serve = serveIndexRequests(new IndexWork(), (reply, transfer) => scope.postMessage(reply, transfer));
scope.onmessage = (event) => serve(event.data);
