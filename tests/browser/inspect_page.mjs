// Opens one page in headless Chromium, as a reader's browser would show it,
// and prints what a test needs to know of it as one JSON object: console
// messages, page errors, the requests blocked and failed, whether each <svg>
// and <canvas> is drawn, every <table> cell by cell and the numbers given
// outside tables (their data-value attributes), the JSON data blocks, the
// title, the page's size and what sticks out past its width.
//
//   node inspect_page.mjs [options] PAGE
//
// PAGE is a local file (a path or a file: URL) or a URL of this machine
// (localhost, 127.0.0.0/8, [::1]). Every request to any other host is blocked
// and counted, and Chromium is given a proxy that accepts nothing, so that no
// request leaves the machine even if one slipped past the blocking.
//
//   --width N          viewport width in CSS pixels (1000)
//   --height N         viewport height (800)
//   --timeout SECONDS  the run from the browser's start (30); past it the
//                      run stops by itself with status 3
//   --screenshot FILE  also write a PNG of the full page
//   --chromium PATH    the browser (default: chromium, then chromium-browser,
//                      found on PATH)
//   --modules DIR      the folder holding node_modules/playwright-core, or that
//                      node_modules itself (default: beside this file)
//
// Exit status: 0 the page was read (whatever it holds: the caller judges), 2 a
// usage error, 3 the page did not load (no such file, an HTTP error, a time
// out, a browser that does not start).
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { allowed as allowedRequest, findOnPath, loadPlaywright } from './local_browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const allowed = (url) => allowedRequest(url, { files: true });

function usage(message) {
  process.stderr.write(`inspect_page: ${message}\n` +
    'usage: node inspect_page.mjs [--width N] [--height N] [--timeout SECONDS] [--screenshot FILE]\n' +
    '                             [--chromium PATH] [--modules DIR] PAGE\n');
  process.exit(2);
}

function failed(message) {
  process.stderr.write(`inspect_page: ${message}\n`);
  process.exit(3);
}

function parseArguments(argv) {
  const options = { width: 1000, height: 800, timeout: 30, screenshot: null, chromium: null, modules: here, page: null };
  const numbers = { '--width': 'width', '--height': 'height', '--timeout': 'timeout' };
  const texts = { '--screenshot': 'screenshot', '--chromium': 'chromium', '--modules': 'modules' };
  for (let i = 0; i < argv.length; ++i) {
    const argument = argv[i];
    if (argument in numbers || argument in texts) {
      if (i + 1 >= argv.length) usage(`${argument} needs a value`);
      const value = argv[++i];
      if (argument in numbers) {
        if (!/^[0-9]+$/.test(value) || Number(value) < 1 || Number(value) > 100000) {
          usage(`${argument} takes a whole number from 1 to 100000, not "${value}"`);
        }
        options[numbers[argument]] = Number(value);
      } else {
        options[texts[argument]] = value;
      }
    } else if (argument.startsWith('-')) {
      usage(`unknown option ${argument}`);
    } else if (options.page === null) {
      options.page = argument;
    } else {
      usage('one page at a time');
    }
  }
  if (options.page === null) usage('no page given');
  return options;
}

function pageUrl(page) {
  if (/^[a-z][a-z0-9+.-]*:/i.test(page)) {
    if (!allowed(page)) usage(`${page} is neither a local file nor a URL of this machine`);
    return page;
  }
  return pathToFileURL(path.resolve(page)).href;
}

// Runs in the page: the figures, tables and layout, read from the DOM.
function readPage() {
  const graphics = 'rect, circle, ellipse, line, polyline, polygon, path, text, use, image';
  const visible = (element) => {
    const style = getComputedStyle(element);
    return style.display !== 'none' && style.visibility !== 'hidden' && Number(style.opacity) !== 0;
  };
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.round(r.left + scrollX), y: Math.round(r.top + scrollY), width: Math.round(r.width), height: Math.round(r.height) };
  };
  const text = (element) => (element ? element.textContent.replace(/\s+/g, ' ').trim() : null);
  const where = (element) => {
    const parts = [];
    for (let e = element; e && e !== document.documentElement; e = e.parentElement) {
      if (e.id) {
        parts.unshift(`${e.localName}#${e.id}`);
        break;
      }
      const siblings = e.parentElement ? [...e.parentElement.children].filter((s) => s.localName === e.localName) : [];
      parts.unshift(siblings.length > 1 ? `${e.localName}:nth-of-type(${siblings.indexOf(e) + 1})` : e.localName);
    }
    return parts.join(' > ');
  };

  const svgs = [...document.querySelectorAll('svg')].filter((svg) => !svg.parentElement.closest('svg')).map((svg) => {
    const b = box(svg);
    const drawnChildren = [...svg.querySelectorAll(graphics)].filter((shape) => {
      if (!visible(shape)) return false;
      const g = shape.getBBox();
      return g.width > 0 || g.height > 0;
    }).length;
    return {
      id: svg.id || null, where: where(svg), box: b,
      title: text(svg.querySelector(':scope > title')), description: text(svg.querySelector(':scope > desc')),
      drawn_children: drawnChildren, drawn: b.width > 0 && b.height > 0 && visible(svg) && drawnChildren > 0,
    };
  });

  const canvases = [...document.querySelectorAll('canvas')].map((canvas) => {
    const b = box(canvas);
    let painted = 0;
    let error = null;
    try {
      if (canvas.width > 0 && canvas.height > 0) {
        const copy = document.createElement('canvas');
        copy.width = canvas.width;
        copy.height = canvas.height;
        const context = copy.getContext('2d');
        context.drawImage(canvas, 0, 0);
        const pixels = context.getImageData(0, 0, copy.width, copy.height).data;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) ++painted;
      }
    } catch (e) {
      error = String(e);
    }
    return { id: canvas.id || null, where: where(canvas), box: b, painted_pixels: painted, error,
      drawn: b.width > 0 && b.height > 0 && visible(canvas) && painted > 0 };
  });

  const tables = [...document.querySelectorAll('table')].map((table) => {
    const cell = (c) => ({ tag: c.localName, text: text(c), value: c.getAttribute('data-value') });
    const headRows = table.tHead ? [...table.tHead.rows] : [];
    const bodyRows = [...table.rows].filter((row) => !headRows.includes(row));
    return {
      id: table.id || null, caption: text(table.caption),
      headers: headRows.length > 0 ? [...headRows[headRows.length - 1].cells].map((c) => text(c)) : [],
      rows: bodyRows.map((row) => [...row.cells].map(cell)),
    };
  });

  // Numbers given outside tables (a total in a card, a count in a sentence).
  const figures = [...document.querySelectorAll('[data-value]')].filter((e) => !e.closest('table'))
    .map((e) => ({ where: where(e), text: text(e), value: e.getAttribute('data-value') }));

  const data = [...document.querySelectorAll('script[type="application/json"]')].map((script) => {
    try {
      return { id: script.id || null, json: JSON.parse(script.textContent), error: null };
    } catch (e) {
      return { id: script.id || null, json: null, error: String(e) };
    }
  });

  // What sticks out past the viewport's right edge and is not clipped by a box
  // of its own that scrolls: the outermost such elements, at most 20.
  const width = document.documentElement.clientWidth;
  const clipped = (element) => {
    for (let e = element.parentElement; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
      const overflowX = getComputedStyle(e).overflowX;
      if (overflowX !== 'visible') return e.getBoundingClientRect().right <= width + 0.5;
    }
    return false;
  };
  const overflowing = [];
  const walk = (element) => {
    for (const child of element.children) {
      if (overflowing.length >= 20) return;
      const r = child.getBoundingClientRect();
      if (r.width > 0 && r.right + scrollX > width + 0.5 && !clipped(child)) {
        overflowing.push({ where: where(child), left: Math.round(r.left + scrollX), right: Math.round(r.right + scrollX), width: Math.round(r.width) });
      } else {
        walk(child);
      }
    }
  };
  if (document.body) walk(document.body);

  return {
    title: document.title,
    viewport: { width: innerWidth, height: innerHeight },
    page: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
    overflows_horizontally: document.documentElement.scrollWidth > width,
    overflowing,
    svgs, canvases, tables, figures, data,
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const url = pageUrl(options.page);
  const chromium = options.chromium || findOnPath(['chromium', 'chromium-browser']);
  if (!chromium) usage('no chromium on PATH; give --chromium PATH');
  const { chromium: launcher } = loadPlaywright(options.modules, usage);

  const report = { url, console: [], page_errors: [], blocked_requests: [], failed_requests: [] };
  let browser = null;
  // Stops the run whatever the browser is doing.
  const watchdog = setTimeout(() => {
    failed(`no answer within ${options.timeout} s`);
  }, options.timeout * 1000);
  watchdog.unref();

  const deadline = Date.now() + options.timeout * 1000;
  const left = () => Math.max(1, deadline - Date.now() - 500);
  try {
    browser = await launcher.launch({
      executablePath: chromium,
      headless: true,
      timeout: left(),
      args: [
        '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-sync',
        '--disable-background-networking', '--disable-component-update', '--disable-default-apps',
        '--disable-extensions', '--no-pings',
        // Nothing goes out: a proxy that accepts nothing (loopback is never
        // proxied) and no name resolves but this machine's.
        '--proxy-server=127.0.0.1:9',
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.*, EXCLUDE [::1]',
      ],
    });
  } catch (error) {
    failed(`chromium (${chromium}) did not start: ${error.message.split('\n')[0]}`);
  }

  let status = 0;
  try {
    const context = await browser.newContext({
      viewport: { width: options.width, height: options.height }, serviceWorkers: 'block', javaScriptEnabled: true,
    });
    const blocked = new Set();
    await context.route('**/*', (route) => {
      const request = route.request();
      if (allowed(request.url())) return route.continue();
      blocked.add(request);
      report.blocked_requests.push({ url: request.url(), resource_type: request.resourceType() });
      return route.abort('blockedbyclient');
    });
    await context.routeWebSocket(/.*/, (socket) => {
      if (allowed(socket.url())) {
        socket.connectToServer();
        return;
      }
      report.blocked_requests.push({ url: socket.url(), resource_type: 'websocket' });
      socket.close();
    });
    const page = await context.newPage();
    page.on('console', (message) => {
      const at = message.location();
      report.console.push({ type: message.type(), text: message.text(), url: at.url || null, line: at.lineNumber ?? null });
    });
    page.on('pageerror', (error) => report.page_errors.push({ message: error.message }));
    page.on('requestfailed', (request) => {
      if (blocked.has(request)) return;
      report.failed_requests.push({ url: request.url(), resource_type: request.resourceType(), failure: request.failure()?.errorText ?? null });
    });
    page.on('response', (response) => {
      if (response.status() >= 400) {
        report.failed_requests.push({ url: response.url(), resource_type: response.request().resourceType(), failure: `HTTP ${response.status()}` });
      }
    });

    let response;
    try {
      response = await page.goto(url, { waitUntil: 'load', timeout: left() });
    } catch (error) {
      throw new Error(`${url} did not load: ${error.message.split('\n')[0]}`);
    }
    if (response && !response.ok() && !url.startsWith('file:')) throw new Error(`${url} answered HTTP ${response.status()}`);
    // Late requests and messages of the load event's handlers.
    await page.waitForLoadState('networkidle', { timeout: Math.min(left(), 3000) }).catch(() => {});
    Object.assign(report, await page.evaluate(readPage));
    if (options.screenshot) await page.screenshot({ path: options.screenshot, fullPage: true, timeout: left() });
  } catch (error) {
    process.stderr.write(`inspect_page: ${error.message.split('\n')[0]}\n`);
    status = 3;
  } finally {
    await browser.close().catch(() => {});
  }
  clearTimeout(watchdog);
  // Exits once the report is written: a pipe takes it in pieces.
  if (status === 0) {
    process.stdout.write(`${JSON.stringify(report, null, 1)}\n`, () => process.exit(0));
  } else {
    process.exit(status);
  }
}

main();
