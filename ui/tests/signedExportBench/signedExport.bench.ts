// Signed copy with 20 stamps on 10 pages of a 2000-page document and of a 97 MB picture document,
// in WebKitGTK: the page builds the update and the digest of the original, the host writes the
// original followed by the update. Beside it, in the same interleaved runs, `qpdf in out` (the
// reference) and today's whole-file build.
import { expect, it } from 'vitest'
import { commands } from 'vitest/browser'
import { GlobalWorkerOptions, getDocument } from 'pdfjs-dist'
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url'
import { sha256Hex } from '../../core/platform/desktop'
import { buildSigned } from '../../signing/signedExport'
import type { Stamp } from '../../signing/stamp'

GlobalWorkerOptions.workerSrc = workerUrl

declare module 'vitest/browser' {
  interface BrowserCommands {
    makeBenchPdf: (kind: 'text' | 'images') => Promise<{ path: string; size: number; pages: number }>
    timeQpdf: (path: string) => Promise<number>
    hostWrite: (original: string, size: number, sha256: string, update: string, check: boolean) => Promise<{ ms: number; checked: string }>
    loadAverage: () => Promise<string>
  }
}

const RUNS = Number(import.meta.env.VITE_BENCH_RUNS ?? 3)
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const s = (ms: number) => `${(ms / 1000).toFixed(2)} s`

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

function toBase64(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

it.each(['text', 'images'] as const)('signed copy of the %s document', async (kind) => {
  const file = await commands.makeBenchPdf(kind)
  const bytes = new Uint8Array(await (await fetch(`/@fs${file.path}`)).arrayBuffer())
  expect(bytes.length).toBe(file.size)
  const task = getDocument({ data: bytes.slice() })
  const pdf = await task.promise

  // 20 stamps on 10 pages spread over the document: the same signature on each (embedded once) and a text box.
  const signature = picture(680, 240, '#1f3fd1')
  const stamps: Stamp[] = []
  for (let i = 0; i < 10; i++) {
    const page = 1 + Math.floor((i * file.pages) / 10)
    stamps.push({ id: `stm_s${i}`, page, kind: 'signature', image: signature, ratio: 680 / 240, x: 380, y: 680, width: 170, height: 60 })
    stamps.push({ id: `stm_t${i}`, page, kind: 'textbox', image: '', ratio: 0, x: 60, y: 690, width: 200, height: 22.2, text: `Signed on page ${page}`, fontSize: 12, dir: 'ltr', autoDir: true, color: '#181c27' })
  }

  const { PDFDocument, ParseSpeeds } = await import('@cantoo/pdf-lib')
  const runs: { qpdf: number; build: number; digest: number; host: number; whole: number; parse: number }[] = []
  let update = 0
  let wholeSize = 0
  for (let run = 0; run < RUNS; run++) {
    const qpdf = await commands.timeQpdf(file.path)
    const t0 = performance.now()
    const signed = await buildSigned({ bytes, pdf, stamps })
    const t1 = performance.now()
    if (signed.kind !== 'update') throw new Error(`the copy was not an update but ${signed.kind}`)
    const digest = await sha256Hex(signed.source)
    const t2 = performance.now()
    expect(signed.source.length).toBe(bytes.length)
    update = signed.update.length
    const written = await commands.hostWrite(file.path, signed.source.length, digest, toBase64(signed.update), run === 0)
    if (run === 0) expect(written.checked).toMatch(/No syntax or stream encoding errors found/)
    const t3 = performance.now()
    const whole = await buildSigned({ bytes, pdf, stamps, whole: true })
    const t4 = performance.now()
    if (whole.kind !== 'whole') throw new Error(`the copy was not written whole but ${whole.kind}`)
    wholeSize = whole.bytes.length
    // The writing library's parse of the whole file, which the whole-file build starts with (the update reads only what it draws on).
    await PDFDocument.load(bytes, { updateMetadata: false, parseSpeed: ParseSpeeds.Fast })
    const t5 = performance.now()
    runs.push({ qpdf, build: t1 - t0, digest: t2 - t1, host: written.ms, whole: t4 - t3, parse: t5 - t4 })
  }
  await task.destroy()

  const pick = (key: keyof (typeof runs)[number]) => median(runs.map((r) => r[key]))
  const totals = runs.map((r) => r.build + r.digest + r.host)
  const ratios = runs.map((r, i) => totals[i] / r.qpdf)
  const load = await commands.loadAverage()
  console.log(
    `signed-export: ${kind} document, ${file.pages} pages, ${(bytes.length / 1e6).toFixed(1)} MB, 20 stamps on 10 pages; ` +
      `update ${(update / 1e3).toFixed(0)} kB (whole file ${(wholeSize / 1e6).toFixed(1)} MB); load average ${load}`,
  )
  console.log(
    `signed-export: ${kind}: signed copy ${s(median(totals))} median of ${RUNS} (build ${s(pick('build'))}, digest ${s(pick('digest'))}, host write ${s(pick('host'))}); ` +
      `qpdf in out ${s(pick('qpdf'))}; ratio ${median(ratios).toFixed(2)}× (runs: ${ratios.map((r) => r.toFixed(2)).join(', ')}); ` +
      `whole-file build as before ${s(pick('whole'))} (${(pick('whole') / pick('qpdf')).toFixed(2)}× qpdf, before its transfer and write); ` +
      `of which the writing library's parse of the file ${s(pick('parse'))}`,
  )
})
