// Find benchmark: the production build of the page-view harness in Chromium (Playwright), on a
// generated 2000-page document whose only match is on its last page. Measures the first search
// (texts read from the document), a second one (texts kept), and the interface's responsiveness
// while searching: the longest gap between timer ticks asked for every 10 ms, and long tasks.
import { spawnSync } from 'node:child_process'
import { createServer } from 'node:http'
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve } from 'node:path'
import { makeTextPdf } from '../pageview/files.mjs'

const ui = resolve(import.meta.dirname, '../../ui')
const require = createRequire(join(ui, 'package.json'))
const { chromium } = require('playwright')

const PAGES = Number(process.env.BENCH_PAGES || 2000)
const RUNS = Number(process.env.BENCH_RUNS || 3)
const WORD = 'Zanzibar'

const work = mkdtempSync(join(tmpdir(), 'nibora-find-bench-'))
let server
let browser
try {
  const dist = join(work, 'dist')
  const build = spawnSync('npx', ['vite', 'build', '--config', 'tests/harness/vite.config.ts', '--outDir', dist, '--logLevel', 'error'], {
    cwd: ui, stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' },
  })
  if (build.status !== 0) throw new Error('harness build failed')

  const bytes = await makeTextPdf(PAGES, { lastLine: `Shipped to ${WORD} on the last day.` })
  writeFileSync(join(dist, 'bench.pdf'), bytes)

  const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.pdf': 'application/pdf',
    '.woff2': 'font/woff2', '.wasm': 'application/wasm', '.bcmap': 'application/octet-stream' }
  server = createServer((req, res) => {
    const path = normalize(join(dist, decodeURIComponent(new URL(req.url, 'http://x').pathname)))
    if (!path.startsWith(dist) || !existsSync(path) || !statSync(path).isFile()) return void res.writeHead(404).end()
    res.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' })
    createReadStream(path).pipe(res)
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  const base = `http://127.0.0.1:${server.address().port}`

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  })
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, deviceScaleFactor: 1 })

  const results = []
  for (let run = 0; run < RUNS; run++) {
    const page = await context.newPage()
    page.on('pageerror', (error) => console.error('page error:', error.message))
    await page.goto(`${base}/tests/harness/pageview.html`)
    await page.waitForFunction(() => !!window.harness)
    results.push(await page.evaluate(async (word) => {
      const bytes = new Uint8Array(await (await fetch('/bench.pdf')).arrayBuffer())
      await window.harness.openBytes(bytes, 'bench.pdf')
      await new Promise((r) => setTimeout(r, 500))
      const measure = async () => {
        const longTasks = []
        const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration)))
        try { observer.observe({ type: 'longtask' }) } catch { /* not offered */ }
        let last = performance.now()
        let worst = 0
        const probe = setInterval(() => {
          const now = performance.now()
          worst = Math.max(worst, now - last)
          last = now
        }, 10)
        const t0 = performance.now()
        let firstMatch = 0
        const unsubscribe = window.harness.find.subscribe((s) => { if (!firstMatch && s.current) firstMatch = performance.now() - t0 })
        await window.harness.search(word)
        const total = performance.now() - t0
        clearInterval(probe)
        unsubscribe()
        observer.disconnect()
        const state = window.harness.find.getState()
        return { total, firstMatch, worstGap: worst, longTasks: longTasks.length, longest: Math.max(0, ...longTasks), found: state.total, page: state.current?.page }
      }
      const first = await measure()
      const again = await measure()
      return { first, again }
    }, WORD))
    await page.close()
  }

  for (const r of results) if (r.first.found !== 1 || r.first.page !== PAGES) throw new Error(`wrong result: ${JSON.stringify(r.first)}`)
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
  const ms = (v) => `${v.toFixed(0)} ms`
  const rows = [
    ['Document', `${PAGES} pages, ${(bytes.length / 1048576).toFixed(1)} MB, one match on page ${PAGES}`],
    ['Browser', `Chromium ${browser.version()}`],
    [`First search to the match (median of ${RUNS})`, ms(median(results.map((r) => r.first.firstMatch)))],
    ['First search, whole document', ms(median(results.map((r) => r.first.total)))],
    ['Longest wait of a 10 ms timer while searching', ms(median(results.map((r) => r.first.worstGap)))],
    ['Long tasks (> 50 ms) while searching, longest', `${median(results.map((r) => r.first.longTasks))}, ${ms(median(results.map((r) => r.first.longest)))}`],
    ['Second search (texts kept)', ms(median(results.map((r) => r.again.total)))],
    ['Longest timer wait, second search', ms(median(results.map((r) => r.again.worstGap)))],
  ]
  const width = Math.max(...rows.map(([k]) => k.length))
  for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`)
} finally {
  await browser?.close()
  server?.close()
  rmSync(work, { recursive: true, force: true })
}
