// The words of a PDF page with their boxes, read by poppler's pdftotext (a reader independent of the
// server's own PDF.js), in page units: top-left origin, y down, points.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

export type Word = { text: string; x0: number; y0: number; x1: number; y1: number; page: number }

const unescape = (text: string) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&')

export function pdfWords(bytes: Uint8Array): Word[] {
  const folder = mkdtempSync(join(tmpdir(), 'nibora-words-'))
  try {
    writeFileSync(join(folder, 'in.pdf'), bytes)
    const html = execFileSync('pdftotext', ['-bbox', join(folder, 'in.pdf'), '-'], { encoding: 'utf8' })
    const words: Word[] = []
    let page = 0
    for (const line of html.split('\n')) {
      if (line.includes('<page ')) page++
      const found = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)<\/word>/.exec(line)
      if (found) words.push({ x0: +found[1], y0: +found[2], x1: +found[3], y1: +found[4], text: unescape(found[5]), page })
    }
    return words
  } finally {
    rmSync(folder, { recursive: true, force: true })
  }
}

/** Words whose box lies inside the given box (with `slack` points to spare on each side). */
export function wordsInside(words: Word[], box: { page: number; x: number; y: number; width: number; height: number }, slack = 1.5): Word[] {
  return words.filter(
    (w) => w.page === box.page && w.x0 >= box.x - slack && w.x1 <= box.x + box.width + slack && w.y0 >= box.y - slack && w.y1 <= box.y + box.height + slack,
  )
}

/** The letters and digits of a text, sorted: compares texts whatever order a reader puts their glyphs in. */
export const glyphSet = (text: string) => Array.from(text.replace(/[^\p{L}\p{N}]/gu, '')).sort().join('')
