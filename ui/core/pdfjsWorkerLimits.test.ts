import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { describe, expect, it } from 'vitest'
import { limitWorkerSource, workerSourceChanges } from './pdfjsWorkerLimits'

const workerFile = createRequire(import.meta.url).resolve('pdfjs-dist/build/pdf.worker.mjs')
const installed = readFileSync(workerFile, 'utf8')

describe('the image limits added to the PDF.js worker', () => {
  // What the changed worker does is tested in the desktop app (host/tests/e2e/safety.test.mjs).
  it('finds every place once in the installed PDF.js', () => {
    const limited = limitWorkerSource(installed, 1234)
    for (const change of workerSourceChanges) expect(limited.split(change.replace).length - 1, change.what).toBe(1)
    expect(limited).toContain('const NIBORA_MAX_IMAGE_PIXELS = 1234;')
  })

  it.each([
    ['missing', (find: string) => installed.replace(find, '')],
    ['found twice', (find: string) => installed.replace(find, find + find)],
  ])('fails the build when a place is %s', (_, alter) => {
    for (const change of workerSourceChanges) {
      expect(() => limitWorkerSource(alter(change.find), 1)).toThrow(change.what)
    }
  })
})
