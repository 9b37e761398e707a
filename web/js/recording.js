// Saving what the picture shows: a PNG of a canvas, and a WebM video of
// the picture while it runs (the browser's MediaRecorder, whose file
// names no duration: fix-webm-duration, from npm, writes it in).
export function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

export function savePng(canvas, name) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob) {
        reject(new Error('the browser could not encode the picture'));
        return;
      }
      download(blob, name);
      resolve(blob);
    }, 'image/png');
  });
}

// The first WebM type this browser records, or null.
export function webmType() {
  if (typeof MediaRecorder === 'undefined') return null;
  for (const type of ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm']) {
    if (MediaRecorder.isTypeSupported(type)) return type;
  }
  return null;
}

// The video with its duration (milliseconds) written into its header.
async function withDuration(blob, milliseconds) {
  try {
    await import('./vendor/fix-webm-duration.js');  // defines ysFixWebmDuration
    return await globalThis.ysFixWebmDuration(blob, milliseconds, { logger: false });
  } catch {
    return blob;
  }
}

// Records canvas until stop(), which resolves with the video as a Blob
// and its length in milliseconds: { video, milliseconds }.
export function startRecording(canvas, framesPerSecond = 30) {
  const type = webmType();
  if (type === null) throw new Error('this browser cannot record WebM video');
  const stream = canvas.captureStream(framesPerSecond);
  const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 8e6 });
  const chunks = [];
  recorder.ondataavailable = (event) => { if (event.data.size > 0) chunks.push(event.data); };
  let started = performance.now();
  const finished = new Promise((resolve, reject) => {
    recorder.onstop = () => {
      for (const track of stream.getTracks()) track.stop();
      const milliseconds = performance.now() - started;
      withDuration(new Blob(chunks, { type: 'video/webm' }), milliseconds)
        .then((video) => resolve({ video, milliseconds }));
    };
    recorder.onerror = (event) => reject(event.error ?? new Error('recording failed'));
  });
  recorder.onstart = () => { started = performance.now(); };
  recorder.start(250);
  return {
    stop() {
      if (recorder.state !== 'inactive') recorder.stop();
      return finished;
    },
  };
}
