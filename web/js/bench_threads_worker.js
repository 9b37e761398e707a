// One module of the threads benchmark in a worker, as the viewer runs it:
// 'load' the module with a thread count, then 'measure' frames (one RD
// call each, the viewer's frame at one call per frame) of a grid for at
// least the given time.
import { loadPatterna } from './library.js';

let lib = null;

self.onmessage = async (event) => {
  const { op, loaderUrl, threads, p, seconds } = event.data;
  try {
    if (op === 'load') {
      lib = await loadPatterna({ loaderUrl });
      const inEffect = threads > 1 ? lib.setThreads(threads) : lib.threads();
      self.postMessage({ threads: inEffect });
      return;
    }
    lib.initialize(p);
    lib.seedRandom(1);
    lib.setInit(p);
    lib.rd(p);  // warms the caches, the memory and the threads
    let frames = 0;
    const start = performance.now();
    let elapsed = 0;
    do {
      lib.rd(p);
      ++frames;
      elapsed = (performance.now() - start) / 1000;
    } while (elapsed < seconds);
    lib.delete();
    self.postMessage({ framesPerSecond: frames / elapsed, updatesPerSecond: (frames * 2 * p.steps * p.width * p.height) / elapsed });
  } catch (error) {
    self.postMessage({ error: String(error?.message ?? error) });
  }
};
