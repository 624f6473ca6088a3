// Signed-copy benchmark in WebKitGTK, the desktop app's engine:
// `npx vitest run --config tests/signedExportBench/vitest.config.ts`.
import { execFile } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { promisify } from 'node:util'
import { PDFDocument, StandardFonts, concatTransformationMatrix, drawObject, popGraphicsState, pushGraphicsState, rgb } from '@cantoo/pdf-lib'
import { defineConfig, mergeConfig } from 'vitest/config'
import type { BrowserCommand } from 'vitest/node'
import viteConfig from '../../vite.config'
import { webkitgtk } from '../webkit/provider'

const run = promisify(execFile)

// One fixed folder: the config is evaluated more than once, and the browser may only fetch from allowed folders.
const work = join(tmpdir(), `nibora-signed-export-bench-${process.getuid?.() ?? 0}`)
mkdirSync(work, { recursive: true, mode: 0o700 })
process.on('exit', () => rmSync(work, { recursive: true, force: true }))

const writeUpdate = resolve(__dirname, '../../../build/tests/nibora_write_update')

/**
 * The two documents of the benchmark, written to temporary files that the browser fetches, so the
 * bytes never pass through the test channel:
 * `text`: 2000 pages of text, with object streams and a cross-reference stream;
 * `images`: about 97 MB, 200 pages each with its own 480 KB picture of noise (which does not
 * compress), the way scanned pages make real files large, with a classic cross-reference table.
 */
const makeBenchPdf: BrowserCommand<[kind: 'text' | 'images']> = async (_context, kind) => {
  const file = join(work, `${kind}.pdf`)
  const pages = kind === 'text' ? 2000 : 200
  try {
    return { path: file, size: statSync(file).size, pages }
  } catch {
    // not made yet
  }
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([612, 792])
    if (kind === 'images') {
      const noise = doc.context.stream(randomBytes(400 * 400 * 3), {
        Type: 'XObject', Subtype: 'Image', Width: 400, Height: 400, ColorSpace: 'DeviceRGB', BitsPerComponent: 8,
      })
      const name = page.node.newXObject('Scan', doc.context.register(noise))
      page.pushOperators(pushGraphicsState(), concatTransformationMatrix(500, 0, 0, 500, 56, 200), drawObject(name), popGraphicsState())
    }
    page.drawText(`Agreement, page ${n} of ${pages}`, { x: 60, y: 740, size: 16, font, color: rgb(0.1, 0.1, 0.15) })
    const lines = kind === 'text' ? 40 : 8
    for (let i = 0; i < lines; i++) page.drawText(`${i + 1}. The parties agree to the terms below, clause by clause, page ${n}.`, { x: 60, y: 710 - i * 16, size: 10, font })
  }
  writeFileSync(file, await doc.save({ useObjectStreams: kind === 'text' }))
  return { path: file, size: statSync(file).size, pages }
}

/** `qpdf in out`, the reference: milliseconds. */
const timeQpdf: BrowserCommand<[path: string]> = async (_context, path) => {
  const started = performance.now()
  await run('qpdf', [path, join(work, 'qpdf-out.pdf')])
  const took = performance.now() - started
  rmSync(join(work, 'qpdf-out.pdf'), { force: true })
  return took
}

/**
 * The host's part of saving the signed copy: write_file_update with the update the page built
 * (milliseconds, as the host command took them). With `check`, the written copy must be the
 * original followed by the update, and qpdf --check must find it clean.
 */
const hostWrite: BrowserCommand<[original: string, size: number, sha256: string, update: string, check: boolean]> = async (
  _context, original, size, sha256, update, check,
) => {
  const updateFile = join(work, 'update.bin')
  const target = join(work, 'signed.pdf')
  const bytes = Buffer.from(update, 'base64')
  writeFileSync(updateFile, bytes)
  const { stdout } = await run(writeUpdate, [target, original, String(size), sha256, updateFile])
  let checked = ''
  if (check) {
    if (!readFileSync(target).equals(Buffer.concat([readFileSync(original), bytes]))) throw new Error('the written copy is not the original followed by the update')
    checked = (await run('qpdf', ['--check', target])).stdout
  }
  rmSync(target, { force: true })
  return { ms: Number(stdout), checked }
}

const loadAverage: BrowserCommand<[]> = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')

export default mergeConfig(viteConfig, defineConfig({
  server: { fs: { allow: [resolve(__dirname, '../..'), work] } },
  test: {
    root: resolve(__dirname, '../..'),
    include: ['tests/signedExportBench/*.bench.ts'],
    testTimeout: 1_800_000,
    browser: {
      enabled: true,
      headless: false,
      ui: false,
      api: { strictPort: false },
      commands: { makeBenchPdf, timeQpdf, hostWrite, loadAverage },
      provider: webkitgtk(),
      instances: [{ browser: 'MiniBrowser' as 'safari' }],
    },
  },
}))
