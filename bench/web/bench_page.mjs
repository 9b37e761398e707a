// Runs a benchmark page of the built viewer (web/bench*.html) in headless
// Chromium, served cross-origin isolated, and gives back the array the
// page leaves in window.benchResults and the browser's version.
import { launchChromium } from '../../tests/web/browser/chromium.mjs';
import { startServer } from '../../scripts/web-server.mjs';

export async function runBenchPage(webDir, npmDir, file, query, { protocolTimeout }) {
  const server = await startServer(webDir, 0);
  let chromium = null;
  try {
    chromium = await launchChromium(npmDir, { protocolTimeout });
    const page = await chromium.browser.newPage();
    page.on('console', (m) => { if (m.type() === 'error') console.error(m.text()); });
    await page.goto(`http://127.0.0.1:${server.address().port}/${file}?${query}`);
    await page.waitForFunction(() => window.benchResults !== undefined, { timeout: 0, polling: 1000 });
    const results = await page.evaluate(() => window.benchResults);
    if (!Array.isArray(results)) throw new Error(JSON.stringify(results));
    return { results, version: await chromium.browser.version() };
  } finally {
    await chromium?.close();
    server.close();
  }
}
