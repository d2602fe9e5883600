// The coder's page of the grouping service. Everything it shows comes from
// the server: the items and their labels (/v1/items), the example
// (/v1/example), the grouped rows with their explanation and warnings
// (/v1/explain, /v1/check), the grouped table and the report of an uploaded
// CSV file. Values are sent as typed and shown as answered; a failure is shown
// in the server's own words.
'use strict';

(() => {
  const REGROUP_DELAY_MS = 350;
  const BATCH_ROWS_SHOWN = 200;

  // The fields of a grouped row, in the order shown, with their captions.
  // What a field holds is the server's; only the caption is the page's.
  const FIELDS = [
    ['result', 'result'],
    ['tier', 'tier'],
    ['cmg', 'CMG'],
    ['motor_score', 'motor score'],
    ['cognitive_score', 'cognitive score'],
    ['age', 'age'],
    ['grouper_version', 'rule set'],
    ['return_code', 'return code'],
    ['message', 'message'],
    ['tier_rule', 'tier rule'],
    ['tier_row', 'tier table row'],
    ['tier_codes', 'tier codes'],
    ['cmg_table', 'CMG table'],
    ['cmg_row', 'CMG table row'],
    ['library_version', 'library version'],
  ];

  const SOURCES = {
    assessments: 'Grouped from the items above.',
    records: 'Grouped from the pasted record.',
    xml: 'Grouped from the pasted XML document.',
  };

  const $ = (id) => document.getElementById(id);

  let token = null;
  // What waits for an access token, by name, run again once one is given.
  const waitingForToken = new Map();
  let current = null;
  let previous = null;
  let asked = 0; // the number of the latest grouping asked for
  let timer = null;
  const objectUrls = [];

  class ServerError extends Error {
    constructor(status, text) {
      super(text);
      this.status = status;
    }
  }

  // One request to the server's API; an answer other than 2xx becomes a
  // ServerError holding the server's "error" text as it was sent.
  async function api(path, { method = 'GET', json, body, as = 'json' } = {}) {
    const headers = {};
    if (json !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(json);
    }
    if (token !== null) headers.Authorization = `Bearer ${token}`;
    const response = await fetch(path, { method, headers, body, cache: 'no-store', credentials: 'omit' });
    if (!response.ok) {
      let text = `HTTP ${response.status} ${response.statusText}`.trim();
      try {
        const answer = await response.json();
        if (answer && typeof answer.error === 'string') text = answer.error;
      } catch {
        // not JSON: the status is all there is to show
      }
      throw new ServerError(response.status, text);
    }
    if (as === 'blob') return response.blob();
    return response.json();
  }

  function showError(text) {
    const box = $('error');
    box.textContent = text;
    box.hidden = false;
  }

  function clearError() {
    const box = $('error');
    box.textContent = '';
    box.hidden = true;
  }

  // A failed request: a 401 asks for the access token and keeps `retry` to
  // run once it is given; anything else is shown as the server worded it.
  function failed(error, name, retry) {
    if (error instanceof ServerError && error.status === 401) {
      waitingForToken.set(name, retry);
      $('token-reason').textContent = error.message;
      $('token-form').hidden = false;
      $('token').focus();
      return;
    }
    showError(error instanceof ServerError ? error.message : String(error.message || error));
  }

  function useToken(event) {
    event.preventDefault();
    token = $('token').value;
    $('token-form').hidden = true;
    clearError();
    const retries = [...waitingForToken.values()];
    waitingForToken.clear();
    for (const retry of retries) retry();
  }

  function element(tag, properties = {}, children = []) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(properties)) {
      if (key === 'dataset') Object.assign(e.dataset, value);
      else if (key in e) e[key] = value;
      else e.setAttribute(key, value);
    }
    for (const child of children) e.append(child);
    return e;
  }

  // The form of the items, in record order, one fieldset for each kind in
  // the order the kinds first come.
  function buildForm(items) {
    const form = $('items-form');
    form.replaceChildren();
    const groups = new Map();
    for (const item of items) {
      if (!groups.has(item.kind)) {
        const fieldset = element('fieldset', { className: 'kind', dataset: { kind: item.kind } },
          [element('legend', { textContent: item.kind })]);
        const grid = element('div', { className: 'items' });
        fieldset.append(grid);
        form.append(fieldset);
        groups.set(item.kind, grid);
      }
      const id = `item-${item.name}`;
      const label = element('label', { htmlFor: id }, [
        element('span', { className: 'label', textContent: item.label }),
        ' ',
        element('span', { className: 'name', textContent: item.name }),
      ]);
      const input = element('input', {
        id, name: item.name, type: 'text', autocomplete: 'off', spellcheck: false,
        size: Math.max(3, Math.min(Number(item.value_length) || 8, 12) + 1),
        title: `${item.name}: positions ${item.value_position} to ${item.value_position + item.value_length - 1}`,
      });
      groups.get(item.kind).append(element('div', { className: 'item' }, [label, input]));
    }
  }

  function fillForm(values) {
    for (const input of $('items-form').elements) {
      if (!input.name) continue;
      const value = values[input.name];
      input.value = value === undefined || value === null ? '' : String(value);
    }
  }

  function assessment() {
    const values = {};
    for (const input of $('items-form').elements) {
      if (input.name) values[input.name] = input.value;
    }
    return values;
  }

  function request(source) {
    if (source === 'records') return { records: [$('record').value] };
    if (source === 'xml') return { xml: [$('xml').value] };
    return { assessments: [assessment()] };
  }

  function setState(section, state) {
    section.dataset.state = state;
    section.setAttribute('aria-busy', state === 'waiting' ? 'true' : 'false');
  }

  // Groups again once the typing stops; an answer still on its way is for
  // what the form held before, and is dropped.
  function regroupSoon(source) {
    ++asked;
    setState($('result'), 'waiting');
    clearTimeout(timer);
    timer = setTimeout(() => group(source), REGROUP_DELAY_MS);
  }

  async function group(source) {
    clearTimeout(timer);
    const number = ++asked;
    setState($('result'), 'waiting');
    const body = request(source);
    try {
      const [explained, checked] = await Promise.all([
        api('/v1/explain', { method: 'POST', json: body }),
        api('/v1/check', { method: 'POST', json: body }),
      ]);
      if (number !== asked) return; // the items changed since: a later grouping is coming
      const row = { ...explained.results[0] };
      const checkedRow = checked.results[0] || {};
      row.warnings = checkedRow.warnings || [];
      row.item_warnings = [...new Set([...(explained.results[0].item_warnings || []),
        ...(checkedRow.item_warnings || [])])];
      clearError();
      showResult(row, source);
      setState($('result'), 'ready');
    } catch (error) {
      if (number !== asked) return;
      setState($('result'), 'error');
      failed(error, 'group', () => group(source));
    }
  }

  const shown = (value) => (value === null || value === undefined ? '' : String(value));

  function differs(a, b) {
    return FIELDS.some(([key]) => shown(a[key]) !== shown(b[key]));
  }

  function showResult(row, source) {
    // The result before stays beside the new one until the result changes.
    if (current !== null && differs(current, row)) previous = current;
    current = row;
    $('result-source').textContent = SOURCES[source];
    const grouped = row.return_code === 0;
    $('headline-result').textContent = grouped ? shown(row.result) : `not grouped (return code ${shown(row.return_code)})`;
    $('headline-result').dataset.value = shown(row.result);
    $('headline-message').textContent = shown(row.message);
    $('result-headline').hidden = false;
    $('result-headline').classList.toggle('not-grouped', !grouped);

    const body = $('result-table').tBodies[0];
    body.replaceChildren();
    for (const [key, caption] of FIELDS) {
      const now = shown(current[key]);
      const before = previous === null ? '' : shown(previous[key]);
      const changed = previous !== null && now !== before;
      const head = element('th', { scope: 'row' }, [caption]);
      if (changed) head.append(' ', element('span', { className: 'marker', textContent: 'changed' }));
      body.append(element('tr', { id: `field-${key}`, dataset: { field: key, changed: String(changed) } }, [
        head,
        element('td', { className: 'now', textContent: now, dataset: { value: now } }),
        element('td', { className: 'before', textContent: before, dataset: { value: before } }),
      ]));
    }

    const list = $('warnings');
    list.replaceChildren();
    for (const warning of row.warnings) {
      const where = [warning.item, warning.value].filter((part) => part !== undefined && part !== null && part !== '');
      list.append(element('li', { className: 'warning', dataset: { kind: shown(warning.kind) } }, [
        element('span', { className: 'warning-kind', textContent: shown(warning.kind) }),
        where.length > 0 ? ` ${where.join(' ')}: ` : ' ',
        shown(warning.text),
      ]));
    }
    for (const text of row.item_warnings) {
      list.append(element('li', { className: 'warning', dataset: { kind: 'item' } }, [shown(text)]));
    }
    if (list.children.length === 0) list.append(element('li', { className: 'quiet none', textContent: 'None.' }));
  }

  // The cells of a CSV text as RFC 4180 reads them, to show its rows.
  function csvRows(text) {
    const rows = [];
    let row = [];
    let cell = '';
    let quoted = false;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') {
          cell += '"';
          ++i;
        } else if (c === '"') {
          quoted = false;
        } else {
          cell += c;
        }
      } else if (c === '"' && cell === '') {
        quoted = true;
      } else if (c === ',') {
        row.push(cell);
        cell = '';
      } else if (c === '\n' || c === '\r') {
        if (c === '\r' && text[i + 1] === '\n') ++i;
        row.push(cell);
        rows.push(row);
        row = [];
        cell = '';
      } else {
        cell += c;
      }
    }
    if (cell !== '' || row.length > 0) {
      row.push(cell);
      rows.push(row);
    }
    return rows;
  }

  function offer(link, blob) {
    const url = URL.createObjectURL(blob);
    objectUrls.push(url);
    link.href = url;
  }

  async function groupTable() {
    const file = $('batch-file').files[0];
    if (!file) return;
    const section = $('batch');
    setState(section, 'waiting');
    $('batch-status').textContent = `Grouping ${file.name}…`;
    $('batch-links').hidden = true;
    $('batch-table').hidden = true;
    while (objectUrls.length > 0) URL.revokeObjectURL(objectUrls.pop());
    try {
      const grouped = await api('/v1/group/batch?input=table&format=csv', { method: 'POST', body: file, as: 'blob' });
      const report = await api('/v1/report?input=table', { method: 'POST', body: file, as: 'blob' });
      const base = file.name.replace(/\.[^.]*$/, '') || 'assessments';
      offer($('batch-csv'), new Blob([grouped], { type: 'text/csv' }));
      $('batch-csv').download = `${base}-grouped.csv`;
      offer($('batch-report'), new Blob([report], { type: 'text/html' }));
      $('batch-report').download = `${base}-report.html`;
      $('batch-links').hidden = false;

      const rows = csvRows(await grouped.text());
      const header = rows.shift() || [];
      const table = $('batch-table');
      table.tHead.replaceChildren(element('tr', {}, header.map((name) => element('th', { scope: 'col', textContent: name }))));
      table.tBodies[0].replaceChildren(...rows.slice(0, BATCH_ROWS_SHOWN).map((cells) =>
        element('tr', {}, cells.map((cell) => element('td', { textContent: cell })))));
      $('batch-caption').textContent = rows.length > BATCH_ROWS_SHOWN
        ? `${file.name}: ${rows.length} rows grouped; the first ${BATCH_ROWS_SHOWN} are shown`
        : `${file.name}: ${rows.length} rows grouped`;
      table.hidden = false;
      $('batch-status').textContent = `${file.name} grouped.`;
      clearError();
      setState(section, 'ready');
    } catch (error) {
      $('batch-status').textContent = '';
      setState(section, 'error');
      failed(error, 'batch', groupTable);
    }
  }

  async function start() {
    setState($('result'), 'waiting');
    try {
      const [items, example, version] = await Promise.all([api('/v1/items'), api('/v1/example'), api('/v1/version')]);
      buildForm(items.items);
      fillForm(example.items);
      $('record').value = example.record;
      $('xml').value = example.xml;
      const ruleSets = Array.isArray(version.rule_sets) ? `; rule sets ${version.rule_sets.join(' ')}` : '';
      $('versions').textContent = `Grouping rules ${version.library_version}, release ${version.release}${ruleSets}`;
      clearError();
      await group('assessments');
    } catch (error) {
      setState($('result'), 'error');
      failed(error, 'start', start);
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    $('token-form').addEventListener('submit', useToken);
    $('items-form').addEventListener('input', () => regroupSoon('assessments'));
    $('items-form').addEventListener('submit', (event) => {
      event.preventDefault();
      group('assessments');
    });
    $('record').addEventListener('input', () => regroupSoon('records'));
    $('xml').addEventListener('input', () => regroupSoon('xml'));
    $('group-record').addEventListener('click', () => group('records'));
    $('group-xml').addEventListener('click', () => group('xml'));
    $('batch-file').addEventListener('change', groupTable);
    start();
  });
})();
