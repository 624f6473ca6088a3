// Page view benchmark: the production build of the page-view harness in Chromium (Playwright), on a
// generated 2000-page document. Prints a table; every figure is measured, nothing is estimated.
import { spawnSync } from 'node:child_process'
import { createServer } from 'node:http'
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve } from 'node:path'
import { makeTextPdf } from './files.mjs'

const ui = resolve(import.meta.dirname, '../../ui')
const require = createRequire(join(ui, 'package.json'))
const { chromium } = require('playwright')

const PAGES = Number(process.env.BENCH_PAGES || 2000)
const RUNS = Number(process.env.BENCH_RUNS || 3)
const VIEW = { width: 1280, height: 860 }

const work = mkdtempSync(join(tmpdir(), 'nibora-pageview-bench-'))
let server
let browser
const cleanup = () => {
  server?.close()
  rmSync(work, { recursive: true, force: true })
}

try {
  // 1. The harness, built like the app.
  const dist = join(work, 'dist')
  const build = spawnSync('npx', ['vite', 'build', '--config', 'tests/harness/vite.config.ts', '--outDir', dist, '--logLevel', 'error'], {
    cwd: ui, stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' },
  })
  if (build.status !== 0) throw new Error('harness build failed')

  // 2. A 2000-page text document (the same as the WebKit page-view benchmark's).
  const started = Date.now()
  const bytes = await makeTextPdf(PAGES)
  writeFileSync(join(dist, 'bench.pdf'), bytes)
  const generated = Date.now() - started

  // 3. A static server for the build on 127.0.0.1.
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.pdf': 'application/pdf',
    '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.wasm': 'application/wasm', '.bcmap': 'application/octet-stream' }
  server = createServer((req, res) => {
    const path = normalize(join(dist, decodeURIComponent(new URL(req.url, 'http://x').pathname)))
    if (!path.startsWith(dist) || !existsSync(path) || !statSync(path).isFile()) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' })
    createReadStream(path).pipe(res)
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  const base = `http://127.0.0.1:${server.address().port}`

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--enable-precise-memory-info', '--js-flags=--expose-gc'],
  })
  const context = await browser.newContext({ viewport: VIEW, deviceScaleFactor: 1, locale: 'en-US' })

  async function freshPage() {
    const page = await context.newPage()
    page.on('pageerror', (error) => console.error('page error:', error.message))
    await page.goto(`${base}/tests/harness/pageview.html`)
    await page.waitForFunction(() => !!window.harness)
    return page
  }

  // In the page: helpers that wait for frames and for conditions.
  const helpers = `
    window.frames2 = (n = 2) => new Promise((r) => { const s = (k) => k ? requestAnimationFrame(() => s(k - 1)) : r(); s(n) });
    window.until = async (check, timeout = 60000) => { const t = performance.now();
      while (!check()) { if (performance.now() - t > timeout) throw new Error('timeout'); await new Promise((r) => setTimeout(r, 5)) } };
    window.nearRendered = () => { const v = document.querySelector('.page-viewport').getBoundingClientRect();
      return [...document.querySelectorAll('.page')].filter((p) => { const r = p.getBoundingClientRect();
        return r.bottom > v.top && r.top < v.bottom }).every((p) => p.querySelector('canvas')) };`

  // A. Bytes to `ready` and to the first page painted, on a fresh page each run.
  const load = []
  for (let run = 0; run < RUNS; run++) {
    const page = await freshPage()
    await page.evaluate(helpers)
    load.push(await page.evaluate(async () => {
      const bytes = new Uint8Array(await (await fetch('/bench.pdf')).arrayBuffer())
      let painted = 0
      const t0 = performance.now()
      const watch = new MutationObserver(() => {
        if (!painted && document.querySelector('.page[data-page="1"] canvas')) {
          painted = -1
          // The frame after the raster is in the document is the one that shows it.
          requestAnimationFrame(() => { painted = performance.now() - t0 })
        }
      })
      watch.observe(document.body, { subtree: true, childList: true })
      await window.harness.openBytes(bytes, 'bench.pdf')
      const ready = performance.now() - t0
      await window.until(() => painted > 0)
      watch.disconnect()
      return { ready, painted, status: window.harness.document.getState().status, pages: window.harness.document.getState().sizes.length }
    }))
    if (load.at(-1).status !== 'ready' || load.at(-1).pages !== PAGES) throw new Error(`load failed: ${JSON.stringify(load.at(-1))}`)
    await page.close()
  }

  // B. Memory after scrolling from the first page to the last and back: like dragging the scroll bar,
  // 250 even steps each way, two display frames apart, then the view is left to settle at each end.
  const page = await freshPage()
  await page.evaluate(helpers)
  const cdp = await context.newCDPSession(page)
  await cdp.send('Performance.enable')
  const measure = async () => {
    await page.evaluate(async () => { window.gc(); await window.frames2(2); window.gc() })
    const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
    const dom = await page.evaluate(() => {
      const rasters = [...document.querySelectorAll('.page canvas')]
      return {
        canvases: document.querySelectorAll('canvas').length,
        pageRasters: rasters.length,
        rasterPixels: rasters.reduce((sum, c) => sum + c.width * c.height, 0),
        thumbnails: document.querySelectorAll('.thumb img').length,
        nodes: document.getElementsByTagName('*').length,
      }
    })
    return { heap: metrics.JSHeapUsedSize, ...dom }
  }
  await page.evaluate(async () => {
    const bytes = new Uint8Array(await (await fetch('/bench.pdf')).arrayBuffer())
    await window.harness.openBytes(bytes, 'bench.pdf')
    await window.until(() => document.querySelector('.page-viewport') && window.nearRendered())
  })
  const before = await measure()
  const scroll = await page.evaluate(async () => {
    const el = document.querySelector('.page-viewport')
    const t0 = performance.now()
    let steps = 0
    const travel = async (down) => {
      const end = el.scrollHeight - el.clientHeight
      for (let i = 1; i <= 250; i++) {
        el.scrollTop = down ? (end * i) / 250 : end - (end * i) / 250
        steps++
        await window.frames2(2)
      }
    }
    await travel(true)
    const lastPage = window.harness.view.getState().page
    await window.until(() => window.nearRendered())
    await travel(false)
    await window.until(() => window.nearRendered())
    return { ms: performance.now() - t0, steps, lastPage }
  })
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)))
  const after = await measure()

  // C. Re-render of the current page after a zoom to 200 % (the 160 ms pause is part of the wait by design).
  const zoom = []
  for (let run = 0; run < RUNS; run++) {
    zoom.push(await page.evaluate(async (target) => {
      const { view } = window.harness
      view.getState().setMode('fit-width')
      view.getState().go(target)
      await window.frames2(3)
      await window.until(() => window.nearRendered())
      await new Promise((r) => setTimeout(r, 300))
      const n = view.getState().page
      const host = document.querySelector(`.page[data-page="${n}"] .page-raster-host`)
      const old = host.querySelector('canvas')
      const t0 = performance.now()
      view.getState().setZoom(2)
      const size = window.harness.document.getState().sizes[n - 1]
      const width = Math.floor(size.width * 2 * (window.devicePixelRatio || 1))
      await window.until(() => { const c = host.querySelector('canvas'); return c && c !== old && c.width === width })
      await window.frames2(1)
      const total = performance.now() - t0
      return { total, from: old.width, to: width, page: n }
    }, 300 + run * 450))
  }

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
  const ms = (v) => `${v.toFixed(0)} ms`
  const range = (values) => `${ms(median(values))} (${ms(Math.min(...values))}–${ms(Math.max(...values))})`
  const mb = (v) => `${(v / 1048576).toFixed(1)} MB`
  const version = browser.version()
  const rows = [
    ['Document', `${PAGES} pages, ${(bytes.length / 1048576).toFixed(1)} MB, generated in ${ms(generated)}`],
    ['Browser', `Chromium ${version}, ${VIEW.width}×${VIEW.height}, device-pixel ratio 1, thumbnails shown`],
    [`Bytes → ready (median of ${RUNS}, min–max)`, range(load.map((r) => r.ready))],
    [`Bytes → first page painted (median of ${RUNS})`, range(load.map((r) => r.painted))],
    ['Scroll first→last→first', `${scroll.steps} even steps (scroll-bar drag), 2 frames apart, ${ms(scroll.ms)} in all, reached page ${scroll.lastPage}`],
    ['JS heap (main thread, after GC): before / after scrolling', `${mb(before.heap)} / ${mb(after.heap)}`],
    ['Live page rasters: before / after', `${before.pageRasters} / ${after.pageRasters} (${(after.rasterPixels / 1e6).toFixed(1)} Mpx)`],
    ['All canvases in the document: before / after', `${before.canvases} / ${after.canvases}`],
    ['Thumbnail pictures held: before / after', `${before.thumbnails} / ${after.thumbnails}`],
    ['DOM elements: before / after', `${before.nodes} / ${after.nodes}`],
    [`Zoom to 200 % → page re-rendered (median of ${RUNS}, incl. 160 ms pause)`, range(zoom.map((r) => r.total))],
    ['  the same less the 160 ms pause (median)', ms(median(zoom.map((r) => r.total)) - 160)],
  ]
  const width = Math.max(...rows.map(([k]) => k.length))
  console.log('\nPage view benchmark')
  console.log('-'.repeat(width + 50))
  for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`)
  console.log('-'.repeat(width + 50))
  await browser.close()
  browser = null
} catch (error) {
  console.error(error)
  process.exitCode = 1
} finally {
  await browser?.close()
  cleanup()
}
