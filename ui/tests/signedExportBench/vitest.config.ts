// Signed-copy benchmark in real Chromium: `npx vitest run --config tests/signedExportBench/vitest.config.ts`.
import { randomBytes } from 'node:crypto'
import { mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { PDFDocument, StandardFonts, concatTransformationMatrix, drawObject, popGraphicsState, pushGraphicsState, rgb } from '@cantoo/pdf-lib'
import { defineConfig, mergeConfig } from 'vitest/config'
import type { BrowserCommand } from 'vitest/node'
import { playwright } from '@vitest/browser-playwright'
import viteConfig from '../../vite.config'
import { chromiumLaunchOptions } from '../../vitest.config'
import { descendantsRss } from '../bench/processMemory'

// One fixed folder: the config is evaluated more than once, and the browser may only fetch from allowed folders.
const work = join(tmpdir(), `nibora-signed-export-bench-${process.getuid?.() ?? 0}`)
mkdirSync(work, { recursive: true, mode: 0o700 })
process.on('exit', () => rmSync(work, { recursive: true, force: true }))

/**
 * A 1000-page document of about 50 MB: every page has text and its own 48 KB picture of noise
 * (which does not compress), the way scanned pages make real files large. Written to a temporary
 * file that the browser fetches, so the bytes never pass through the test channel.
 */
const makeBenchPdf: BrowserCommand<[pages: number]> = async (_context, pages) => {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([612, 792])
    const noise = doc.context.stream(randomBytes(128 * 128 * 3), {
      Type: 'XObject', Subtype: 'Image', Width: 128, Height: 128, ColorSpace: 'DeviceRGB', BitsPerComponent: 8,
    })
    const name = page.node.newXObject('Scan', doc.context.register(noise))
    page.pushOperators(pushGraphicsState(), concatTransformationMatrix(300, 0, 0, 300, 156, 300), drawObject(name), popGraphicsState())
    page.drawText(`Agreement, page ${n} of ${pages}`, { x: 60, y: 740, size: 16, font, color: rgb(0.1, 0.1, 0.15) })
    for (let i = 0; i < 12; i++) page.drawText(`${i + 1}. The parties agree to the terms below, clause by clause.`, { x: 60, y: 270 - i * 18, size: 10, font })
  }
  const file = join(work, 'bench.pdf')
  writeFileSync(file, await doc.save())
  return { path: file, size: statSync(file).size }
}

let sampler: NodeJS.Timeout | undefined
let baseline = 0
let peak = 0

const watchMemory: BrowserCommand<[]> = () => {
  baseline = descendantsRss().total
  peak = baseline
  sampler = setInterval(() => {
    peak = Math.max(peak, descendantsRss().total)
  }, 25)
}

const memoryPeak: BrowserCommand<[]> = () => {
  clearInterval(sampler)
  peak = Math.max(peak, descendantsRss().total)
  return { baseline, peak }
}

export default mergeConfig(viteConfig, defineConfig({
  server: { fs: { allow: [resolve(__dirname, '../..'), work] } },
  test: {
    root: resolve(__dirname, '../..'),
    include: ['tests/signedExportBench/*.bench.ts'],
    testTimeout: 900_000,
    browser: {
      enabled: true,
      headless: true,
      api: { strictPort: false },
      commands: { makeBenchPdf, watchMemory, memoryPeak },
      // gc() between runs, so that one run's garbage does not count against the next.
      provider: playwright({ launchOptions: { ...chromiumLaunchOptions, args: [...chromiumLaunchOptions.args, '--js-flags=--expose-gc'] } }),
      instances: [{ browser: 'chromium' }],
    },
  },
}))
