// Headless Chromium for the browser test and the page benchmarks: the
// puppeteer-core that scripts/test-web installs into npmDir, the browser
// at PATTERNA_CHROMIUM (default /usr/bin/chromium), and a profile of its
// own that close() removes.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

export async function launchChromium(npmDir, { protocolTimeout } = {}) {
  const puppeteer = createRequire(path.resolve(npmDir, 'package.json'))('puppeteer-core');
  const executablePath = process.env.PATTERNA_CHROMIUM ?? '/usr/bin/chromium';
  const profile = mkdtempSync(path.join(os.tmpdir(), 'patterna-chromium-'));
  const removeProfile = () => rmSync(profile, { recursive: true, force: true });
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  // Chromium refuses to start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath, headless: true, args, userDataDir: profile,
      ...(protocolTimeout === undefined ? {} : { protocolTimeout }) });
  } catch (error) {
    removeProfile();
    throw error;
  }
  const close = async () => {
    try {
      await browser.close();
    } finally {
      removeProfile();
    }
  };
  return { browser, close };
}
