// Page view in WebKitGTK, the desktop app's engine: the real app (under WebDriver) against PDF.js's own
// PDFViewer in a bare page of the same engine (MiniBrowser under WebDriver), same files, same window
// size, the reference's page area sized to the app's, runs interleaved. Prints each figure and the
// ratio app / reference, with the machine's load average.
import { createServer } from 'node:http'
import { createReadStream, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve } from 'node:path'

import { App } from '../../host/tests/e2e/driver.mjs'
import { makeImagePdf, makeTextPdf } from '../pageview/files.mjs'

const ui = resolve(import.meta.dirname, '../../ui')

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser'
const PAGES = Number(process.env.BENCH_PAGES || 2000)
const RUNS = Number(process.env.BENCH_RUNS || 3)
const WINDOW = { width: 1280, height: 860 }
// Where the scroll stops, as fractions of the scroll range: the same pages in both views.
const STOPS = [0.07, 0.31, 0.55, 0.83, 0.995, 0.42, 0.17]
// BENCH_TRACE=1: what each side does per scroll stop (canvases and their pixels, requests to the PDF.js
// worker by kind and page, DOM mutation records, main-thread frames over 50 ms), printed per stop.
const TRACE = process.env.BENCH_TRACE === '1'
const MB = 1024 * 1024
const DETAIL = !!process.env.BENCH_DETAIL
// BENCH_DETAIL=libraries: each shared library apart.
const LIBS = process.env.BENCH_DETAIL === 'libraries'
// BENCH_PART=memory: the text PDF only (open, scroll stops, memory), not the picture PDF.
const MEMORY_ONLY = process.env.BENCH_PART === 'memory'
// BENCH_REFERENCE_DRAWING=software: the reference also draws without GL, as the app does on a machine
// without a GPU (GTK's cairo renderer, WebKit without its GL renderer), to compare like with like.
const REFERENCE_SOFTWARE = process.env.BENCH_REFERENCE_DRAWING === 'software'

const work = mkdtempSync(join(tmpdir(), 'nibora-pageview-webkit-'))

// The processes of a tree: each one's name, PSS and own (private) pages, from /proc.
function tree(root) {
  const parents = new Map()
  const names = new Map()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8')
      parents.set(Number(entry), Number(/^PPid:\s+(\d+)/m.exec(status)?.[1] ?? 0))
      names.set(Number(entry), /^Name:\s+(.*)$/m.exec(status)?.[1] ?? '')
    } catch {
      // ended meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p; p = parents.get(p)) if (p === root) return true
    return false
  }
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0) * 1024
  const found = []
  for (const pid of parents.keys()) {
    if (!inTree(pid)) continue
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      found.push({ pid, name: names.get(pid), pss: field(rollup, 'Pss'), own: field(rollup, 'Private_Clean') + field(rollup, 'Private_Dirty') })
    } catch {
      // ended meanwhile
    }
  }
  return found
}

// Proportional memory of a process and everything below it.
const treePss = (root) => tree(root).reduce((sum, p) => sum + p.pss, 0)

// BENCH_DETAIL=1: where each side's memory lies, per process, and in the web process by kind of mapping.
function detail(root) {
  const rows = []
  for (const proc of tree(root).sort((a, b) => b.pss - a.pss)) {
    let line = `    ${proc.name.padEnd(16)} PSS ${(proc.pss / MB).toFixed(0).padStart(4)} MB, own ${(proc.own / MB).toFixed(0).padStart(4)} MB`
    if (proc.pss >= 20 * MB) {
      const kinds = new Map()
      let kind = ''
      try {
        for (const text of readFileSync(`/proc/${proc.pid}/smaps`, 'utf8').split('\n')) {
          const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(text)
          if (head) {
            const name = head[1]
            kind = name === '' ? 'anonymous' : name.startsWith('/') ? (/\.so/.test(name) ? (LIBS ? name.replace(/.*\//, '') : 'libraries') : name.startsWith('/memfd:') ? name : 'files') : name
            continue
          }
          const pss = /^Pss:\s+(\d+)/.exec(text)
          if (pss) kinds.set(kind, (kinds.get(kind) ?? 0) + Number(pss[1]) * 1024)
        }
      } catch {
        // ended meanwhile
      }
      line += ': ' + [...kinds].filter(([, v]) => v >= MB).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${(v / MB).toFixed(0)}`).join(', ')
    }
    rows.push(line)
  }
  return rows.join('\n')
}

// Memory once it stops moving: two readings a second apart within 1 %, or after 20 s.
async function settledPss(root) {
  let last = treePss(root)
  for (let i = 0; i < 20; i++) {
    await new Promise((r) => setTimeout(r, 1000))
    const now = treePss(root)
    if (Math.abs(now - last) < last * 0.01) return now
    last = now
  }
  return last
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')

// In both pages: waits, and whether the pages in view are drawn.
const helpers = `
  window.__frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  window.__until = async (check, timeout = 240000) => { const t = performance.now();
    while (!check()) { if (performance.now() - t > timeout) throw new Error('timeout'); await new Promise((r) => setTimeout(r, 4)) } };`

// The app: the pages meeting the viewport cover it, and each shows its raster (put in only once drawn).
const appDrawn = `() => {
  const view = document.querySelector('.page-viewport'); if (!view) return false;
  const v = view.getBoundingClientRect();
  const pages = [...document.querySelectorAll('.page')].map((p) => [p, p.getBoundingClientRect()])
    .filter(([, r]) => r.bottom > v.top && r.top < v.bottom).sort((a, b) => a[1].top - b[1].top);
  if (!pages.length || pages[0][1].top > v.top + 30 || pages.at(-1)[1].bottom < v.bottom - 30) return false;
  for (let i = 1; i < pages.length; i++) if (pages[i][1].top - pages[i - 1][1].bottom > 20) return false;
  return pages.every(([p]) => p.querySelector('.page-raster-host canvas'));
}`

const sides = {
  async app(app, path) {
    // The bytes are read into the page first and copied into a buffer of the page's own, as the
    // reference's are (neither the file channel nor its buffers are what is measured here). Then the
    // app's own open flow takes them: "Open" with the dialog answering these bytes. A file dropped on
    // the window is no such path: the desktop host takes drops itself, and a File made in the page
    // keeps its bytes in the network process, so reading it back costs a copy the reference never makes.
    // The document before is closed first, as the reference releases its document (and worker) first.
    await app.executeAsync(`${helpers}
      if (!document.querySelector('.home-dropzone')) {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', code: 'KeyW', ctrlKey: true, bubbles: true }));
        await window.__until(() => !!document.querySelector('.home-dropzone'));
      }
      return true`)
    await app.executeAsync(`window.__bytes = (await window.__NIBORA_PLATFORM__.readPath(${JSON.stringify(path)})).bytes.slice(); return true`)
    const result = await app.executeAsync(`${helpers}
      const bytes = window.__bytes;
      window.__bytes = null;
      const platform = window.__NIBORA_PLATFORM__;
      const pick = platform.pickPdf;
      platform.pickPdf = async () => {
        platform.pickPdf = pick;
        return { name: 'bench.pdf', bytes };
      };
      const t0 = performance.now();
      document.querySelector('.home-dropzone').click();
      await window.__until(() => { const c = document.querySelector('.page[data-page="1"] .page-raster-host canvas'); return c });
      await window.__frame();
      return { painted: performance.now() - t0 };`)
    return result
  },
  async reference(ref, url) {
    await ref.executeAsync(`window.__bytes = new Uint8Array(await (await fetch(${JSON.stringify(url)})).arrayBuffer()); return true`)
    return ref.executeAsync(`${helpers}
      const bytes = window.__bytes; window.__bytes = null;
      const t0 = performance.now();
      const rendered = new Promise((r) => window.reference.onPageRendered(1, r));
      await window.reference.open(bytes);
      await rendered;
      await window.__frame();
      return { painted: performance.now() - t0 };`)
  },
}

// Seen from the engine, so the same in both pages: canvases get their context, the worker gets requests,
// the document is mutated, frames are late. Events are times in ms from the stop's start.
const probe = `
  if (!window.__probe) {
    const P = (window.__probe = { events: [], t0: 0, on: false });
    const rec = (kind, detail) => { if (P.on) P.events.push([Math.round(performance.now() - P.t0), kind, detail]) };
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...args) { rec('canvas', this.width * this.height); return getContext.apply(this, args) };
    P.ops = {};
    for (const name of ['fillText', 'strokeText', 'fill', 'stroke', 'drawImage', 'putImageData', 'getImageData', 'save', 'restore', 'transform', 'setTransform', 'beginPath', 'clip', 'fillRect', 'measureText']) {
      const method = CanvasRenderingContext2D.prototype[name];
      CanvasRenderingContext2D.prototype[name] = function (...args) { if (P.on) P.ops[name] = (P.ops[name] || 0) + 1; return method.apply(this, args) };
    }
    const font = Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'font');
    Object.defineProperty(CanvasRenderingContext2D.prototype, 'font', { ...font, set(v) { if (P.on) P.ops['font='] = (P.ops['font='] || 0) + 1; font.set.call(this, v) } });
    if (document.fonts) { const add = document.fonts.add.bind(document.fonts); document.fonts.add = (f) => { rec('fontface', f.family); return add(f) } }
    const seen = new WeakSet();
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (!seen.has(this)) {
        seen.add(this);
        this.addEventListener('message', (e) => { const d = e.data; if (d && d.stream === 5) rec('closed', d.streamId) });
      }
      if (message && message.action) rec('request', message.action + (message.data && message.data.pageIndex !== undefined ? ' ' + (message.data.pageIndex + 1) : '') + (message.streamId !== undefined ? ' #' + message.streamId : ''));
      return post.call(this, message, ...rest);
    };
    new MutationObserver((list) => rec('dom', list.length)).observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
    let last = performance.now();
    const tick = (now) => { if (P.on && now - last > 50) rec('longframe', Math.round(now - last)); last = now; requestAnimationFrame(tick) };
    requestAnimationFrame(tick);
  }`

function summarise(side, index, drawnAt, events, ops) {
  const before = events.filter(([t]) => t <= drawnAt)
  const after = events.filter(([t]) => t > drawnAt)
  const part = (list) => {
    const canvases = list.filter(([, k]) => k === 'canvas')
    const pages = list.filter(([, k, d]) => k === 'request' && d.startsWith('GetPage ')).length
    const requests = list.filter(([, k, d]) => k === 'request' && !d.startsWith('GetPage ')).map(([t, , d]) => `${d}@${t}`)
    const fonts = list.filter(([, k]) => k === 'fontface').length
    const dom = list.filter(([, k]) => k === 'dom').reduce((n, [, , d]) => n + d, 0)
    const late = list.filter(([, k]) => k === 'longframe').map(([, , d]) => d)
    return `${canvases.length} canvases ${(canvases.reduce((n, [, , d]) => n + d, 0) / 1e6).toFixed(1)} Mpx [${canvases.map(([t, , d]) => `${(d / 1e6).toFixed(2)}@${t}`).join(' ')}]; GetPage ×${pages}; fonts added ${fonts}; requests ${requests.join(' ')}; dom records ${dom}; frames >50 ms ${late.length} (${late.reduce((a, b) => a + b, 0)} ms)`
  }
  console.error(`  ${side} stop ${index + 1}: drawn at ${drawnAt.toFixed(0)} ms; canvas calls ${JSON.stringify(ops)}\n    until drawn: ${part(before)}\n    after:       ${part(after)}`)
}

// CPU time (ms) the web processes below a session's driver spent so far, by thread name: the main thread
// ("WebKitWebProces") apart from the PDF.js worker and the engine's own threads. Unlike wall time it
// does not grow with the machine's load.
function webCpu(root) {
  const out = {}
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      if (!readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitWebProces')) continue
      let p = Number(entry)
      while (p && p !== root) p = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/status`, 'utf8'))?.[1] ?? 0)
      if (p !== root) continue
      for (const tid of readdirSync(`/proc/${entry}/task`)) {
        const stat = readFileSync(`/proc/${entry}/task/${tid}/stat`, 'utf8')
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
        const name = tid === entry ? 'main' : stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[0-9]+$/, '')
        out[name] = (out[name] ?? 0) + ((Number(fields[11]) + Number(fields[12])) * 1000) / 100
      }
    } catch {
      // ended meanwhile
    }
  }
  return out
}

const cpuTotal = (a, b) => Object.entries(b).reduce((sum, [k, v]) => sum + Math.max(0, v - (a[k] ?? 0)), 0)
// Per side, the web process's CPU time per stop (all threads) until the pages in view are drawn, and in the pause after.
const cpuPerStop = { app: { drawn: [], after: [] }, reference: { drawn: [], after: [] } }

const cpuDiff = (a, b) => {
  const d = Object.entries(b).map(([k, v]) => [k, v - (a[k] ?? 0)]).filter(([, v]) => v > 0).sort((x, y) => y[1] - x[1])
  return d.map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')
}

async function scrollStops(session, drawn, side) {
  if (TRACE) {
    await session.execute(`${probe}; return true`)
    const root = session.driver.pid
    const times = []
    for (const [i, stop] of STOPS.entries()) {
      const c0 = webCpu(root)
      const at = await session.executeAsync(`${helpers}
        const drawn = ${drawn};
        const view = ${drawn === appDrawn ? `document.querySelector('.page-viewport')` : `window.reference.container`};
        const P = window.__probe;
        P.events = []; P.ops = {}; P.t0 = performance.now(); P.on = true;
        view.scrollTop = Math.round((view.scrollHeight - view.clientHeight) * ${stop});
        await window.__frame();
        await window.__until(drawn);
        await window.__frame();
        return performance.now() - P.t0;`)
      if (at.thrown) return at
      const c1 = webCpu(root)
      const { events, ops } = await session.executeAsync(`
        await new Promise((r) => setTimeout(r, 700));
        const P = window.__probe; P.on = false;
        return { events: P.events, ops: P.ops };`)
      const c2 = webCpu(root)
      summarise(side, i, at, events, ops)
      console.error(`    CPU ms until drawn: ${cpuDiff(c0, c1)}; after: ${cpuDiff(c1, c2)}`)
      cpuPerStop[side].drawn.push(cpuTotal(c0, c1))
      cpuPerStop[side].after.push(cpuTotal(c1, c2))
      times.push(at)
    }
    return times
  }
  return session.executeAsync(`${helpers}
    const drawn = ${drawn};
    const view = ${drawn === appDrawn ? `document.querySelector('.page-viewport')` : `window.reference.container`};
    const times = [];
    for (const stop of ${JSON.stringify(STOPS)}) {
      const t0 = performance.now();
      view.scrollTop = Math.round((view.scrollHeight - view.clientHeight) * stop);
      await window.__frame();
      await window.__until(drawn);
      await window.__frame();
      times.push(performance.now() - t0);
      // Whatever the view does next around this stop (neighbours, thumbnails) is let finish.
      await new Promise((r) => setTimeout(r, 700));
    }
    return times;`)
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.pdf': 'application/pdf',
  '.svg': 'image/svg+xml', '.wasm': 'application/wasm', '.bcmap': 'application/octet-stream', '.pfb': 'application/octet-stream', '.ttf': 'font/ttf', '.icc': 'application/octet-stream' }
const roots = { '/pdfjs/': join(ui, 'node_modules/pdfjs-dist'), '/files/': work, '/': import.meta.dirname }
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
  const [prefix, base] = Object.entries(roots).find(([p]) => path.startsWith(p))
  const file = normalize(join(base, path.slice(prefix.length)))
  if (!file.startsWith(base) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end()
    return
  }
  res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' })
  createReadStream(file).pipe(res)
})

let app
let ref
try {
  const textPath = join(work, 'text.pdf')
  const imagePath = join(work, 'image.pdf')
  writeFileSync(textPath, await makeTextPdf(PAGES))
  if (!MEMORY_ONLY) writeFileSync(imagePath, await makeImagePdf())
  const textSize = statSync(textPath).size
  const imageSize = MEMORY_ONLY ? 0 : statSync(imagePath).size
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  const base = `http://127.0.0.1:${server.address().port}`
  const loadBefore = load()

  app = await App.start()
  ref = await App.start({
    program: MINIBROWSER,
    env: REFERENCE_SOFTWARE ? { GSK_RENDERER: 'cairo', WEBKIT_DISABLE_DMABUF_RENDERER: '1' } : {},
  })
  for (const s of [app, ref]) {
    await s.call('POST', s.s('/timeouts'), { script: 600000 })
    await s.call('POST', s.s('/window/rect'), WINDOW)
  }
  await ref.call('POST', ref.s('/url'), { url: `${base}/reference.html` })
  for (let i = 0; i < 600 && !(await ref.execute('return !!window.reference')); i++) await new Promise((r) => setTimeout(r, 100))
  for (let i = 0; i < 600 && !(await app.execute(`return !!document.querySelector('.home-dropzone')`)); i++) await new Promise((r) => setTimeout(r, 100))

  const results = { app: { text: [], image: [], stops: [], memory: null }, reference: { text: [], image: [], stops: [], memory: null } }
  let area = null
  for (let run = 0; run < RUNS; run++) {
    const order = run % 2 ? ['reference', 'app'] : ['app', 'reference']
    for (const side of order) {
      const session = side === 'app' ? app : ref
      const root = session.driver.pid
      const last = run === RUNS - 1
      if (side === 'reference' && !area) throw new Error('the app must run first')
      if (side === 'reference') await ref.execute(`window.reference.size(${area.width}, ${area.height}); return true`)
      const text = side === 'app' ? await sides.app(app, textPath) : await sides.reference(ref, `/files/text.pdf`)
      if (text.thrown) throw new Error(`${side}: ${text.thrown}`)
      results[side].text.push(text.painted)
      if (side === 'app' && !area) area = await app.execute(`const v = document.querySelector('.page-viewport'); return { width: v.offsetWidth, height: v.offsetHeight }`)
      const open = last && !TRACE ? await settledPss(root) : 0
      if (last && DETAIL && !TRACE) console.error(`${side}, text PDF open:\n${detail(root)}`)
      const stops = await scrollStops(session, side === 'app' ? appDrawn : `() => window.reference.visibleDrawn()`, side)
      if (stops.thrown) throw new Error(`${side}: ${stops.thrown}`)
      results[side].stops.push(...stops)
      if (last) results[side].memory = { open, scrolled: TRACE ? 0 : await settledPss(root) }
      if (last && DETAIL && !TRACE) console.error(`${side}, after the scroll stops:\n${detail(root)}`)
      // A trace is about the scroll stops alone, a memory run about the text PDF alone.
      const image = TRACE || MEMORY_ONLY ? { painted: NaN } : side === 'app' ? await sides.app(app, imagePath) : await sides.reference(ref, `/files/image.pdf`)
      if (image.thrown) throw new Error(`${side}: ${image.thrown}`)
      results[side].image.push(image.painted)
      console.error(`run ${run + 1}/${RUNS} ${side}: text ${text.painted.toFixed(0)} ms, stops ${stops.map((t) => t.toFixed(0)).join(' ')} ms, picture ${image.painted.toFixed(0)} ms`)
    }
  }
  const loadAfter = load()

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length
  const ms = (v) => `${v.toFixed(0)} ms`
  const rows = []
  const row = (name, a, r, fmt, goal) => rows.push([name, fmt(a), fmt(r), `${(a / r).toFixed(2)}×`, goal])
  row(`${PAGES}-page text PDF (${(textSize / MB).toFixed(1)} MB): bytes → page 1 painted (median of ${RUNS})`, median(results.app.text), median(results.reference.text), ms, '≤ 0.65×')
  row(`  same file: per scroll stop until the pages in view are drawn (mean of ${results.app.stops.length})`, mean(results.app.stops), mean(results.reference.stops), ms, '≤ 1×')
  row(`  the same, median`, median(results.app.stops), median(results.reference.stops), ms, '')
  if (TRACE) {
    row('  web process CPU per stop until drawn (mean, all threads)', mean(cpuPerStop.app.drawn), mean(cpuPerStop.reference.drawn), ms, '')
    row('  web process CPU per stop in the 700 ms after (mean)', mean(cpuPerStop.app.after), mean(cpuPerStop.reference.after), ms, '')
  }
  if (!MEMORY_ONLY) row(`${(imageSize / MB).toFixed(0)} MB picture PDF: bytes → page 1 painted (median of ${RUNS})`, median(results.app.image), median(results.reference.image), ms, '≤ 0.65×')
  row('Memory (PSS, all processes): text PDF open', results.app.memory.open, results.reference.memory.open, (v) => `${(v / MB).toFixed(0)} MB`, '≤ 0.8×')
  row('Memory (PSS, all processes): after the scroll stops', results.app.memory.scrolled, results.reference.memory.scrolled, (v) => `${(v / MB).toFixed(0)} MB`, '≤ 0.8×')
  const width = Math.max(...rows.map(([k]) => k.length))
  console.log(`\nPage view in WebKitGTK: the app against PDF.js's PDFViewer (window ${WINDOW.width}×${WINDOW.height}, page area ${area.width}×${area.height} in both${REFERENCE_SOFTWARE ? ', the reference drawing without GL too' : ''})`)
  console.log(`${'measure'.padEnd(width)}  ${'app'.padStart(9)}  ${'reference'.padStart(9)}  ratio   goal`)
  for (const [k, a, r, ratio, goal] of rows) console.log(`${k.padEnd(width)}  ${a.padStart(9)}  ${r.padStart(9)}  ${ratio.padStart(6)}  ${goal}`)
  console.log(`every run: app ${results.app.text.map(ms).join(', ')} / reference ${results.reference.text.map(ms).join(', ')} (text); app ${results.app.image.map(ms).join(', ')} / reference ${results.reference.image.map(ms).join(', ')} (picture)`)
  console.log(`scroll stops: app ${results.app.stops.map(ms).join(', ')}; reference ${results.reference.stops.map(ms).join(', ')}`)
  console.log(`load average (1, 5, 15 min): ${loadBefore} before, ${loadAfter} after`)
} catch (error) {
  console.error(error)
  process.exitCode = 1
} finally {
  await app?.stop().catch(() => {})
  await ref?.stop().catch(() => {})
  server.close()
  rmSync(work, { recursive: true, force: true })
}
