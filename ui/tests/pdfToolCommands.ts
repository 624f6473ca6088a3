// Node-side helpers for browser tests of signed copies: qpdf to make encrypted and restructured
// fixtures, poppler to read the result back as any other PDF reader would.
import { execFile } from 'node:child_process'
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import type { BrowserCommand } from 'vitest/node'

const run = promisify(execFile)

async function inTemporaryFolder<T>(work: (folder: string) => Promise<T>): Promise<T> {
  const folder = await mkdtemp(join(tmpdir(), 'nibora-pdf-'))
  try {
    return await work(folder)
  } finally {
    await rm(folder, { recursive: true, force: true })
  }
}

/** qpdf [options] in.pdf out.pdf; exit status 3 (warnings only) counts as success. */
const qpdf: BrowserCommand<[base64: string, options: string[]]> = (_context, base64, options) =>
  inTemporaryFolder(async (folder) => {
    const input = join(folder, 'in.pdf')
    const output = join(folder, 'out.pdf')
    await writeFile(input, Buffer.from(base64, 'base64'))
    try {
      await run('qpdf', [...options, input, output])
    } catch (error) {
      if ((error as { code?: number }).code !== 3) throw error
    }
    return (await readFile(output)).toString('base64')
  })

/** One page as readers show it (its crop box), rendered by poppler's pdftoppm as a PNG (Base64), without any password. */
const renderPdfPage: BrowserCommand<[base64: string, page: number, dpi: number]> = (_context, base64, page, dpi) =>
  inTemporaryFolder(async (folder) => {
    const input = join(folder, 'in.pdf')
    await writeFile(input, Buffer.from(base64, 'base64'))
    await run('pdftoppm', ['-png', '-cropbox', '-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile', input, join(folder, 'page')])
    return (await readFile(join(folder, 'page.png'))).toString('base64')
  })

/** poppler's pdfinfo with raw dates, as key → value, without any password. */
const pdfInfo: BrowserCommand<[base64: string]> = (_context, base64) =>
  inTemporaryFolder(async (folder) => {
    const input = join(folder, 'in.pdf')
    await writeFile(input, Buffer.from(base64, 'base64'))
    const { stdout } = await run('pdfinfo', ['-rawdates', input])
    const info: Record<string, string> = {}
    for (const line of stdout.split('\n')) {
      const match = /^([^:]+):\s*(.*)$/.exec(line)
      if (match) info[match[1]] = match[2]
    }
    return info
  })

/** qpdf --check: its exit status (0 clean, 2 errors, 3 warnings) and what it printed. */
const qpdfCheck: BrowserCommand<[base64: string]> = (_context, base64) =>
  inTemporaryFolder(async (folder) => {
    const input = join(folder, 'in.pdf')
    await writeFile(input, Buffer.from(base64, 'base64'))
    try {
      const { stdout, stderr } = await run('qpdf', ['--check', input])
      return { status: 0, output: stdout + stderr }
    } catch (error) {
      const failed = error as { code?: number; stdout?: string; stderr?: string }
      return { status: failed.code ?? -1, output: `${failed.stdout ?? ''}${failed.stderr ?? ''}` }
    }
  })

/** The pages of a binary PPM series as written by pdftoppm: width, height and RGB bytes. */
async function ppmPages(folder: string, input: string, dpi: number): Promise<{ width: number; height: number; data: Buffer }[]> {
  await run('pdftoppm', ['-cropbox', '-r', String(dpi), input, join(folder, 'p')])
  const names = (await readdir(folder)).filter((name) => /^p-\d+\.ppm$/.test(name)).sort((a, b) => Number(/\d+/.exec(a)![0]) - Number(/\d+/.exec(b)![0]))
  const pages = []
  for (const name of names) {
    const file = await readFile(join(folder, name))
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(file.subarray(0, 40).toString('latin1'))!
    pages.push({ width: Number(header[1]), height: Number(header[2]), data: file.subarray(header[0].length) })
  }
  return pages
}

/**
 * How two PDFs differ as poppler shows them: for each page, the pixels whose colour differs by
 * more than a shade (-1 when the page sizes differ); one entry per page of the longer document.
 */
const renderingDifference: BrowserCommand<[a: string, b: string, dpi: number]> = (_context, a, b, dpi) =>
  inTemporaryFolder(async (folder) => {
    const rendered = []
    for (const [name, base64] of [['a', a], ['b', b]]) {
      const sub = join(folder, name)
      await mkdir(sub)
      await writeFile(join(sub, 'in.pdf'), Buffer.from(base64, 'base64'))
      rendered.push(await ppmPages(sub, join(sub, 'in.pdf'), dpi))
    }
    const [x, y] = rendered
    return Array.from({ length: Math.max(x.length, y.length) }, (_, page) => {
      const [p, q] = [x[page], y[page]]
      if (!p || !q || p.width !== q.width || p.height !== q.height) return -1
      let differing = 0
      for (let i = 0; i < p.data.length; i += 3) {
        if (Math.abs(p.data[i] - q.data[i]) > 8 || Math.abs(p.data[i + 1] - q.data[i + 1]) > 8 || Math.abs(p.data[i + 2] - q.data[i + 2]) > 8) differing++
      }
      return differing
    })
  })

export const pdfToolCommands = { qpdf, qpdfCheck, renderPdfPage, renderingDifference, pdfInfo }

declare module 'vitest/browser' {
  interface BrowserCommands {
    qpdf: (base64: string, options: string[]) => Promise<string>
    renderPdfPage: (base64: string, page: number, dpi: number) => Promise<string>
    pdfInfo: (base64: string) => Promise<Record<string, string>>
    qpdfCheck: (base64: string) => Promise<{ status: number; output: string }>
    renderingDifference: (a: string, b: string, dpi: number) => Promise<number[]>
  }
}
