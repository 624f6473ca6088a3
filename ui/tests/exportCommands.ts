// Node-side helpers for the export's browser tests: a real PDF printed by Chromium, and ZIP
// archives read back by an independent reader (Python's zipfile).
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { BrowserCommand } from 'vitest/node'
import { chromium } from 'playwright'
import { chromiumLaunchOptions } from './chromium'

/** Prints an HTML page to PDF with Chromium's own PDF writer, whatever engine runs the test; returns the file as Base64. */
const printHtmlToPdf: BrowserCommand<[html: string]> = async (_context, html) => {
  const browser = await chromium.launch({ ...chromiumLaunchOptions, headless: true })
  try {
    const page = await browser.newPage()
    await page.setContent(html, { waitUntil: 'load' })
    const pdf = await page.pdf({ format: 'A4', printBackground: true })
    return pdf.toString('base64')
  } finally {
    await browser.close()
  }
}

const zipReader = `
import base64, json, sys, zipfile, io
data = base64.b64decode(sys.stdin.read())
with zipfile.ZipFile(io.BytesIO(data)) as z:
    bad = z.testzip()
    entries = [{'name': i.filename, 'method': i.compress_type, 'utf8Flag': bool(i.flag_bits & 0x800),
                'size': i.file_size, 'stored': i.compress_size, 'time': list(i.date_time),
                'extra': len(i.extra), 'comment': len(i.comment),
                'head': base64.b64encode(z.read(i)[:8]).decode()} for i in z.infolist()]
    print(json.dumps({'badCrc': bad, 'comment': len(z.comment), 'entries': entries}))
`

export type ZipEntryInfo = {
  name: string
  method: number
  utf8Flag: boolean
  size: number
  stored: number
  time: number[]
  extra: number
  comment: number
  head: string
}
export type ZipInfo = { badCrc: string | null; comment: number; entries: ZipEntryInfo[] }

/** Reads a ZIP archive (Base64) with Python's zipfile, checking every CRC. */
const readZip: BrowserCommand<[base64: string]> = (_context, base64) => {
  const out = execFileSync('python3', ['-c', zipReader], { input: base64, encoding: 'utf8', maxBuffer: 64 << 20 })
  return JSON.parse(out) as ZipInfo
}

/** Encrypts a PDF (Base64) with a user password, using qpdf. */
const encryptPdf: BrowserCommand<[base64: string, password: string]> = (_context, base64, password) => {
  const dir = mkdtempSync(join(tmpdir(), 'nibora-export-'))
  try {
    writeFileSync(join(dir, 'in.pdf'), Buffer.from(base64, 'base64'))
    execFileSync('qpdf', ['--encrypt', password, `${password}-owner`, '256', '--', join(dir, 'in.pdf'), join(dir, 'out.pdf')])
    return readFileSync(join(dir, 'out.pdf')).toString('base64')
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

export const exportCommands = { printHtmlToPdf, readZip, encryptPdf }

declare module 'vitest/browser' {
  interface BrowserCommands {
    printHtmlToPdf: (html: string) => Promise<string>
    readZip: (base64: string) => Promise<ZipInfo>
    encryptPdf: (base64: string, password: string) => Promise<string>
  }
}
