// What the browser scripts share: which requests may leave the page (this
// machine's only), where Debian's chromium is, and the driver installed for
// the tests.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

export function isLoopback(hostname) {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return host === 'localhost' || host === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

// Whether a request may go: data the page holds, a URL of this machine, and,
// with `files`, local files.
export function allowed(url, { files = false } = {}) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (['data:', 'blob:', 'about:'].includes(parsed.protocol)) return true;
  if (files && parsed.protocol === 'file:') return true;
  return ['http:', 'https:', 'ws:', 'wss:'].includes(parsed.protocol) && isLoopback(parsed.hostname);
}

export function findOnPath(names) {
  for (const directory of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(directory || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        if (fs.statSync(candidate).isFile()) return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// playwright-core, resolved as if from a file inside `modules`: its
// node_modules is searched, then the folders above, so `modules` may be
// node_modules itself. `missing` is called with why when it is not there.
export function loadPlaywright(modules, missing) {
  const require = createRequire(path.join(path.resolve(modules), 'local_browser.cjs'));
  try {
    return require('playwright-core');
  } catch (error) {
    missing(`playwright-core not found from ${modules} (${error.code || error.message}); ` +
      'install tests/browser with npm ci --ignore-scripts');
  }
  return null;
}
