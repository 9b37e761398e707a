// The page's side of the simulation worker (engine_worker.js): each
// request is a promise of the worker's answer.
export class Engine {
  constructor(workerUrl) {
    this.worker = new Worker(workerUrl, { type: 'module' });
    this.next = 1;
    this.pending = new Map();
    this.worker.onmessage = (event) => {
      const { id, result, error } = event.data;
      const waiting = this.pending.get(id);
      if (!waiting) return;
      this.pending.delete(id);
      if (error !== undefined) waiting.reject(new Error(error));
      else waiting.resolve(result);
    };
    this.worker.onerror = (event) => {
      event.preventDefault?.();
      const error = new Error(`the simulation worker failed: ${event.message ?? 'no message'}`);
      for (const waiting of this.pending.values()) waiting.reject(error);
      this.pending.clear();
      this.failed = error;
    };
  }

  request(op, args = {}, transfer = []) {
    if (this.failed) return Promise.reject(this.failed);
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.worker.postMessage({ id, op, ...args }, transfer);
    });
  }

  get busy() { return this.pending.size > 0; }
}
