// Node-side helpers for browser tests of signed copies: qpdf to make encrypted and restructured
// fixtures, poppler to read the result back as any other PDF reader would.
import { execFile } from 'node:child_process'
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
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

export const pdfToolCommands = { qpdf, renderPdfPage, pdfInfo }

declare module 'vitest/browser' {
  interface BrowserCommands {
    qpdf: (base64: string, options: string[]) => Promise<string>
    renderPdfPage: (base64: string, page: number, dpi: number) => Promise<string>
    pdfInfo: (base64: string) => Promise<Record<string, string>>
  }
}
