// A stand-in platform adapter for browser tests of the flows, with the real stores, PDF.js and PDF
// writer behind it. A test file replaces the adapter module with it before anything imports that:
//   vi.mock('<core>/platform', () => import('<core>/testing/standInPlatform').then((m) => m.platformModule))
// and takes its helpers from ./flows. This module imports nothing of the interface, or the
// replacement would wait on itself.
import { vi } from 'vitest'
import { PDFDocument } from '@cantoo/pdf-lib'

/** The adapter the flows see; its members are spies the tests answer and read. */
export const adapter = {
  kind: 'desktop' as const,
  log: vi.fn(),
  pickPdf: vi.fn(),
  readPath: vi.fn(),
  bookmark: vi.fn(async () => null),
  saveFile: vi.fn(),
  reveal: vi.fn(async () => {}),
  onOpenFiles: () => () => {},
  openUrl: vi.fn(),
  setTitle: vi.fn(),
}

/** What the adapter module exports, with the stand-in as its adapter. */
export const platformModule = {
  platform: adapter,
  pdfFileType: { description: 'PDF', extensions: ['pdf'], mime: 'application/pdf' },
}

/** A PDF of `pages` blank pages. */
export async function makePdf(pages = 1): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  for (let i = 0; i < pages; i++) doc.addPage([300, 400])
  return doc.save()
}
