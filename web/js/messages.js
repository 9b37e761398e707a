// Messages float over the page: each can be closed, information fades
// by itself, and a kind's messages are replaced as a whole when the
// viewer sets them again.
const FADE_AFTER_MS = 4000;

export function showMessages(kind, texts, { box = document.getElementById('messages') } = {}) {
  for (const old of box.querySelectorAll(`.message.${kind}`)) old.remove();
  for (const text of texts) {
    const line = document.createElement('div');
    line.className = `message ${kind}`;
    const words = document.createElement('span');
    words.textContent = text;
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = '×';
    close.title = 'Close';
    close.setAttribute('aria-label', 'Close the message');
    close.addEventListener('click', () => line.remove());
    // A tap shows a message cut short on a narrow screen whole.
    words.addEventListener('click', () => line.classList.toggle('open'));
    line.append(words, close);
    box.append(line);
    if (kind === 'info') {
      setTimeout(() => line.classList.add('fading'), FADE_AFTER_MS);
      setTimeout(() => line.remove(), FADE_AFTER_MS + 700);
    }
  }
}
