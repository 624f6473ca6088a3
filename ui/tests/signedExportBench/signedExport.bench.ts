// Build signed document on a 1000-page, ~50 MB file with 20 stamps on 10 pages, beside the floor:
// the same library loading and saving that file unchanged.
import { expect, it } from 'vitest'
import { commands } from 'vitest/browser'
import { GlobalWorkerOptions, getDocument } from 'pdfjs-dist'
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url'
import { buildSignedDocument } from '../../signing/signedExport'
import type { Stamp } from '../../signing/stamp'

GlobalWorkerOptions.workerSrc = workerUrl

declare module 'vitest/browser' {
  interface BrowserCommands {
    makeBenchPdf: (pages: number) => Promise<{ path: string; size: number }>
    watchMemory: () => Promise<void>
    memoryPeak: () => Promise<{ baseline: number; peak: number }>
  }
}

const PAGES = 1000
const RUNS = Number(import.meta.env.VITE_BENCH_RUNS ?? 3)
const mb = (bytes: number) => (bytes / 1048576).toFixed(0)
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

function picture(width: number, height: number, colour: string): string {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const context = canvas.getContext('2d')!
  context.strokeStyle = colour
  context.lineWidth = 8
  context.beginPath()
  for (let x = 0; x <= width; x += 20) context.lineTo(x, height / 2 + Math.sin(x / 30) * (height / 3))
  context.stroke()
  return canvas.toDataURL('image/png')
}

async function measure(work: () => Promise<unknown>): Promise<{ seconds: number; peak: number; over: number }> {
  ;(globalThis as { gc?: () => void }).gc?.()
  await new Promise((resolve) => setTimeout(resolve, 200))
  await commands.watchMemory()
  const started = performance.now()
  await work()
  const seconds = (performance.now() - started) / 1000
  const { baseline, peak } = await commands.memoryPeak()
  return { seconds, peak, over: peak - baseline }
}

it('builds a signed copy of a 1000-page file', async () => {
  const file = await commands.makeBenchPdf(PAGES)
  const bytes = new Uint8Array(await (await fetch(`/@fs${file.path}`)).arrayBuffer())
  expect(bytes.length).toBe(file.size)
  const task = getDocument({ data: bytes.slice() })
  const pdf = await task.promise

  // 20 stamps on pages 1, 101, ..., 901: the same signature on each (embedded once) and a text box.
  const signature = picture(680, 240, '#1f3fd1')
  const stamps: Stamp[] = []
  for (let i = 0; i < 10; i++) {
    const page = 1 + i * 100
    stamps.push({ id: `stm_s${i}`, page, kind: 'signature', image: signature, ratio: 680 / 240, x: 380, y: 680, width: 170, height: 60 })
    stamps.push({ id: `stm_t${i}`, page, kind: 'textbox', image: '', ratio: 0, x: 60, y: 690, width: 200, height: 22.2, text: `Signed on page ${page}`, fontSize: 12, dir: 'ltr', autoDir: true, color: '#181c27' })
  }

  const floor: Awaited<ReturnType<typeof measure>>[] = []
  const build: Awaited<ReturnType<typeof measure>>[] = []
  let output = 0
  for (let run = 0; run < RUNS; run++) {
    floor.push(await measure(async () => {
      const { PDFDocument } = await import('@cantoo/pdf-lib')
      const doc = await PDFDocument.load(bytes, { updateMetadata: false })
      await doc.save()
    }))
    build.push(await measure(async () => {
      output = (await buildSignedDocument({ bytes, pdf, stamps })).length
    }))
  }
  await task.destroy()
  expect(output).toBeGreaterThan(bytes.length / 2)

  const line = (name: string, runs: typeof build) =>
    `signed-export: ${name}: wall ${median(runs.map((r) => r.seconds)).toFixed(2)} s median of ${runs.length} ` +
    `(${runs.map((r) => r.seconds.toFixed(2)).join(', ')}); browser memory peak ${mb(Math.max(...runs.map((r) => r.peak)))} MB, ` +
    `+${mb(Math.max(...runs.map((r) => r.over)))} MB over the open document`
  console.log(`signed-export: ${PAGES} pages, ${(bytes.length / 1e6).toFixed(1)} MB, 20 stamps on 10 pages (10 of one signature, 10 text boxes); signed copy ${(output / 1e6).toFixed(1)} MB`)
  console.log(line('build signed document', build))
  console.log(line('floor (pdf-lib load + save unchanged)', floor))
})
