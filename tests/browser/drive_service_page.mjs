// Drives the page of `rehabcmg serve` in headless Chromium through a list of
// steps, as a coder would use it, and prints what the page showed after each
// step as one JSON object; the caller judges it.
//
//   node drive_service_page.mjs [options] URL STEPS.json
//
// URL is the server's page, on this machine (localhost, 127.0.0.0/8, [::1]);
// every request to any other host is blocked and listed. STEPS.json holds an
// array of steps, each an object with "do":
//
//   {"do": "open", "width": N}         opens URL in a new window N pixels wide
//                                      (1000) and waits for its first result
//   {"do": "items", "values": {...}}   puts each item's value into the form at
//                                      once (items not named are emptied)
//   {"do": "type", "into": "record"|"xml"|"token", "text": "..."}
//                                      types into that box (the token box is
//                                      submitted)
//   {"do": "upload", "file": PATH}     chooses a CSV table for grouping
//   {"do": "delay", "path": "/v1/explain", "ms": N, "count": C}
//                                      holds the next C requests to that path
//                                      for N ms before they are sent
//   {"do": "pause", "ms": N}           waits N ms
//   {"do": "screenshot", "file": PATH} writes a PNG of the whole page, or of
//                                      its top "height" pixels when given
//
// A step may also carry a "name", given back with what was seen after it,
// and "settle": false not to wait after it (an "items" step: the next step
// then comes while the grouping is on its way).
//
// After each step the run waits until the result (and, after "upload", the
// table) is no longer being worked on, then reads the page: the result
// fields with their values now and before and whether each is marked as
// changed, the warnings, the error and token boxes, the table of an upload
// with the files offered for download, and whether the page is wider than the
// window.
//
//   --timeout SECONDS  the whole run (60); past it the run stops with status 3
//   --page-script FILE the page is given FILE instead of the server's page.js
//                      (how the checker is shown to catch a faulty page)
//   --chromium PATH    the browser (default: chromium, then chromium-browser)
//   --modules DIR      the folder holding node_modules/playwright-core
//
// Exit status: 0 the steps were run (whatever the page showed), 2 a usage
// error, 3 the page or a step did not finish.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { allowed as allowedRequest, findOnPath, loadPlaywright } from './local_browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const allowed = (url) => allowedRequest(url);

function usage(message) {
  process.stderr.write(`drive_service_page: ${message}\n` +
    'usage: node drive_service_page.mjs [--timeout SECONDS] [--chromium PATH] [--modules DIR] [--page-script FILE]\n' +
    '                                   URL STEPS.json\n');
  process.exit(2);
}

function failed(message) {
  process.stderr.write(`drive_service_page: ${message}\n`);
  process.exit(3);
}

function parseArguments(argv) {
  const options = { timeout: 60, chromium: null, modules: here, 'page-script': null, positional: [] };
  for (let i = 0; i < argv.length; ++i) {
    const argument = argv[i];
    if (['--timeout', '--chromium', '--modules', '--page-script'].includes(argument)) {
      if (i + 1 >= argv.length) usage(`${argument} needs a value`);
      const value = argv[++i];
      if (argument === '--timeout') {
        if (!/^[0-9]+$/.test(value) || Number(value) < 1) usage(`--timeout takes a whole number of seconds, not "${value}"`);
        options.timeout = Number(value);
      } else {
        options[argument.slice(2)] = value;
      }
    } else if (argument.startsWith('-')) {
      usage(`unknown option ${argument}`);
    } else {
      options.positional.push(argument);
    }
  }
  if (options.positional.length !== 2) usage('a URL and a file of steps are needed');
  return options;
}

// Runs in the page: what it shows now.
function readPage() {
  const text = (e) => (e ? e.textContent.replace(/\s+/g, ' ').trim() : null);
  const shown = (e) => Boolean(e) && !e.closest('[hidden]') && e.getClientRects().length > 0;
  const fields = {};
  for (const row of document.querySelectorAll('#result-table tbody tr')) {
    const marker = row.querySelector('.marker');
    fields[row.dataset.field] = {
      now: row.querySelector('td.now').dataset.value,
      before: row.querySelector('td.before').dataset.value,
      changed: row.dataset.changed,
      marker_shown: shown(marker),
      marker_text: text(marker),
    };
  }
  const table = document.getElementById('batch-table');
  const link = (id) => {
    const a = document.getElementById(id);
    return { shown: shown(a), href: a.getAttribute('href'), download: a.getAttribute('download'), text: text(a) };
  };
  const legends = [...document.querySelectorAll('#items-form fieldset')].map((f) => ({
    kind: f.dataset.kind,
    legend: text(f.querySelector('legend')),
    items: [...f.querySelectorAll('input')].map((input) => ({
      name: input.name,
      label: text(document.querySelector(`label[for="${input.id}"] .label`)),
      value: input.value,
    })),
  }));
  const width = document.documentElement.clientWidth;
  return {
    result_state: document.getElementById('result').dataset.state,
    headline: text(document.getElementById('headline-result')),
    headline_message: document.getElementById('headline-message').textContent,
    source: text(document.getElementById('result-source')),
    fields,
    warnings: [...document.querySelectorAll('#warnings li.warning')].map(text),
    error: shown(document.getElementById('error')) ? document.getElementById('error').textContent : null,
    token_asked: shown(document.getElementById('token-form')),
    token_reason: text(document.getElementById('token-reason')),
    form: legends,
    record: document.getElementById('record').value,
    xml: document.getElementById('xml').value,
    live_regions: [...document.querySelectorAll('[aria-live]')].map((e) => e.id),
    unlabelled: [...document.querySelectorAll('input, textarea')].filter((e) => e.type !== 'hidden' &&
      !(e.id && document.querySelector(`label[for="${e.id}"]`)) && !e.closest('label')).map((e) => e.id || e.name),
    batch: {
      state: document.getElementById('batch').dataset.state,
      status: text(document.getElementById('batch-status')),
      shown: shown(table),
      caption: text(table.caption),
      headers: [...table.tHead.querySelectorAll('th')].map(text),
      rows: [...table.tBodies[0].rows].map((row) => [...row.cells].map((cell) => cell.textContent)),
      csv: link('batch-csv'),
      report: link('batch-report'),
    },
    page: { width: document.documentElement.scrollWidth, window: width },
    overflows_horizontally: document.documentElement.scrollWidth > width,
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const [url, stepsFile] = options.positional;
  if (!allowed(url) || !/^https?:/.test(url)) usage(`${url} is not a URL of this machine`);
  let steps;
  try {
    steps = JSON.parse(fs.readFileSync(stepsFile, 'utf8'));
  } catch (error) {
    usage(`${stepsFile}: ${error.message}`);
  }
  if (!Array.isArray(steps)) usage(`${stepsFile} holds no array of steps`);
  let pageScript = null;
  if (options['page-script'] !== null) {
    try {
      pageScript = fs.readFileSync(options['page-script']);
    } catch (error) {
      usage(`${options['page-script']}: ${error.message}`);
    }
  }
  const scriptUrl = new URL('page.js', url).href;
  const chromium = options.chromium || findOnPath(['chromium', 'chromium-browser']);
  if (!chromium) usage('no chromium on PATH; give --chromium PATH');
  const { chromium: launcher } = loadPlaywright(options.modules, usage);

  const report = { url, console: [], page_errors: [], blocked_requests: [], failed_requests: [], steps: [] };
  const watchdog = setTimeout(() => failed(`not done within ${options.timeout} s`), options.timeout * 1000);
  watchdog.unref();
  const deadline = Date.now() + options.timeout * 1000;
  const left = () => Math.max(1, deadline - Date.now() - 500);

  let browser;
  try {
    browser = await launcher.launch({
      executablePath: chromium, headless: true, timeout: left(),
      args: [
        '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-sync',
        '--disable-background-networking', '--disable-component-update', '--disable-default-apps',
        '--disable-extensions', '--no-pings',
        '--proxy-server=127.0.0.1:9',
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.*, EXCLUDE [::1]',
      ],
    });
  } catch (error) {
    failed(`chromium (${chromium}) did not start: ${error.message.split('\n')[0]}`);
  }

  let status = 0;
  let context = null;
  const held = { path: null, ms: 0, count: 0 };
  let page = null;
  const settled = async (batch) => {
    await page.waitForFunction((alsoBatch) => {
      const busy = (id) => document.getElementById(id).dataset.state === 'waiting';
      return !busy('result') && !(alsoBatch && busy('batch'));
    }, batch, { timeout: left(), polling: 50 });
  };
  try {
    for (const step of steps) {
      const started = Date.now();
      if (step.do === 'open') {
        if (context) await context.close();
        context = await browser.newContext({ viewport: { width: step.width || 1000, height: 800 }, serviceWorkers: 'block', acceptDownloads: true });
        await context.route('**/*', (route) => {
          const request = route.request();
          if (pageScript !== null && request.url() === scriptUrl) {
            return route.fulfill({ status: 200, contentType: 'text/javascript; charset=utf-8', body: pageScript });
          }
          if (held.count > 0 && new URL(request.url()).pathname === held.path) {
            --held.count;
            return new Promise((resolve) => setTimeout(resolve, held.ms)).then(() => route.continue());
          }
          if (allowed(request.url())) return route.continue();
          report.blocked_requests.push({ url: request.url(), resource_type: request.resourceType() });
          return route.abort('blockedbyclient');
        });
        page = await context.newPage();
        page.on('console', (message) => report.console.push({ type: message.type(), text: message.text(), url: message.location().url || null }));
        page.on('pageerror', (error) => report.page_errors.push({ message: error.message }));
        page.on('requestfailed', (request) => report.failed_requests.push({ url: request.url(), failure: request.failure()?.errorText ?? null }));
        page.on('response', (response) => {
          if (response.status() >= 400) report.failed_requests.push({ url: response.url(), failure: `HTTP ${response.status()}` });
        });
        const response = await page.goto(url, { waitUntil: 'load', timeout: left() });
        if (!response || !response.ok()) throw new Error(`${url} answered HTTP ${response ? response.status() : 'nothing'}`);
        // The first result, or the page stopping at an error or a token to type.
        await page.waitForFunction(() => document.getElementById('result').dataset.state !== 'waiting' ||
          !document.getElementById('token-form').hidden, null, { timeout: left(), polling: 50 });
      } else if (!page) {
        throw new Error(`step ${JSON.stringify(step)} before any "open"`);
      } else if (step.do === 'items') {
        // All at once, as a paste or an autofill would: one grouping follows.
        const changed = await page.$$eval('#items-form input', (inputs, values) => {
          let count = 0;
          for (const input of inputs) {
            const wanted = values[input.name] === undefined || values[input.name] === null ? '' : String(values[input.name]);
            if (input.value === wanted) continue;
            input.value = wanted;
            input.dispatchEvent(new Event('input', { bubbles: true }));
            ++count;
          }
          return count;
        }, step.values);
        if (changed === 0) throw new Error('the items step changes no item');
        if (step.settle !== false) await settled(false);
      } else if (step.do === 'type') {
        if (!['record', 'xml', 'token'].includes(step.into)) throw new Error(`no box "${step.into}"`);
        if (step.into !== 'token') {
          if (!(await page.$eval(`#${step.into}-box`, (box) => box.open))) {
            await page.click(`#${step.into}-box > summary`, { timeout: left() });
          }
          await page.fill(`#${step.into}`, step.text, { timeout: left() });
        } else {
          if (!(await page.isVisible('#token'))) throw new Error('no box for the access token is shown');
          await page.fill('#token', step.text, { timeout: left() });
          await page.click('#token-form button[type="submit"]', { timeout: left() });
          await page.waitForFunction(() => document.getElementById('result').dataset.state !== 'waiting' ||
            !document.getElementById('token-form').hidden, null, { timeout: left(), polling: 50 });
        }
        await settled(false);
      } else if (step.do === 'upload') {
        await page.setInputFiles('#batch-file', step.file, { timeout: left() });
        await settled(true);
      } else if (step.do === 'delay') {
        Object.assign(held, { path: String(step.path), ms: Number(step.ms), count: Number(step.count) });
      } else if (step.do === 'pause') {
        await page.waitForTimeout(Number(step.ms));
      } else if (step.do === 'screenshot') {
        const clip = step.height ? { x: 0, y: 0, width: page.viewportSize().width, height: step.height } : undefined;
        await page.screenshot({ path: step.file, fullPage: true, clip, timeout: left() });
      } else {
        throw new Error(`unknown step ${JSON.stringify(step)}`);
      }
      const seen = await page.evaluate(readPage);
      // The files offered for download, saved as a reader's click saves them.
      if (step.do === 'upload') {
        for (const which of ['csv', 'report']) {
          if (!seen.batch[which].shown) continue;
          const [download] = await Promise.all([
            page.waitForEvent('download', { timeout: left() }),
            page.click(`#batch-${which}`, { timeout: left() }),
          ]);
          seen.batch[which].saved_as = download.suggestedFilename();
          seen.batch[which].content = fs.readFileSync(await download.path(), 'utf8');
          await download.delete();
        }
      }
      report.steps.push({ step, milliseconds: Date.now() - started, seen });
    }
  } catch (error) {
    process.stderr.write(`drive_service_page: ${error.message.split('\n')[0]}\n`);
    status = 3;
  } finally {
    await browser.close().catch(() => {});
  }
  clearTimeout(watchdog);
  process.stdout.write(`${JSON.stringify(report, null, 1)}\n`, () => process.exit(status));
}

main();
