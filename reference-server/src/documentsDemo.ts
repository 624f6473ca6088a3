// The demo organisations' documents and signature assets.
import type { Db } from './db.ts'
import { createAsset, createDocument, textPdf } from './documents.ts'
import { dot, encodePng, newCanvas } from './png.ts'

type Colour = [number, number, number]

/** A handwriting-like stroke: a wave across the picture. */
export function signaturePng(colour: Colour, width = 300, height = 100): string {
  const canvas = newCanvas(width, height)
  for (let x = 12; x < width - 12; x += 0.5) {
    const y = height / 2 + Math.sin(x / 14) * (height / 3.2) * Math.sin((x / width) * Math.PI)
    dot(canvas, x, y, 3.2, colour)
  }
  return 'data:image/png;base64,' + encodePng(canvas).toString('base64')
}

/** A round stamp: two rings and a bar. */
export function stampPng(colour: Colour, size = 200): string {
  const canvas = newCanvas(size, size)
  const c = size / 2
  for (let a = 0; a < Math.PI * 2; a += 0.01) {
    dot(canvas, c + Math.cos(a) * (c - 8), c + Math.sin(a) * (c - 8), 4, colour)
    dot(canvas, c + Math.cos(a) * (c - 30), c + Math.sin(a) * (c - 30), 2.5, colour)
  }
  for (let x = 45; x < size - 45; x++) dot(canvas, x, c, 5, colour)
  return 'data:image/png;base64,' + encodePng(canvas).toString('base64')
}

const agreement = [
  'This agreement is made between the parties named below.',
  '1. The supplier provides the services described in the attached schedule.',
  '2. Payment is due within thirty days of each invoice.',
  '',
  'Signature: ______________________      Date: ______________',
]

export async function seedDemoDocuments(db: Db, tenants: string[]): Promise<void> {
  const [demo, second] = tenants
  const day = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString()
  const pdf = (title: string) => textPdf(title, agreement)
  createDocument(db, { tenantId: demo, title: 'Service agreement', status: 'draft', pdf: await pdf('Service agreement'), fileName: 'Service agreement.pdf', updatedAt: day(0.1) })
  createDocument(db, { tenantId: demo, title: 'הסכם שכירות', status: 'sent', pdf: await pdf('Lease agreement'), fileName: 'lease.pdf', updatedAt: day(1) })
  createDocument(db, { tenantId: demo, title: 'NDA — Acme', status: 'completed', pdf: await pdf('Non-disclosure agreement'), fileName: 'nda.pdf', updatedAt: day(9) })
  createDocument(db, { tenantId: demo, title: 'Price quote', status: 'expired', body: 'Quote for 12 licences.\nValid for thirty days.', updatedAt: day(40) })
  createDocument(db, { tenantId: second, title: 'טופס הצטרפות', status: 'ready', pdf: await pdf('Joining form'), fileName: 'join.pdf', updatedAt: day(2) })
  for (const tenantId of tenants) {
    createAsset(db, { tenantId, name: 'Dana Levi', type: 'personal_signature', image: signaturePng([27, 43, 107]) })
    createAsset(db, { tenantId, name: 'Company stamp', type: 'company_stamp', image: stampPng([200, 30, 40]) })
    createAsset(db, { tenantId, name: 'Short', type: 'short_signature', image: signaturePng([15, 110, 80], 160, 80) })
    // Not offered: switched off, waiting for a rendition, not a PNG.
    createAsset(db, { tenantId, name: 'Old signature', type: 'personal_signature', image: signaturePng([0, 0, 0]), enabled: false })
    createAsset(db, { tenantId, name: 'Pending', type: 'seal', image: stampPng([0, 0, 0]), needsRendition: true })
    createAsset(db, { tenantId, name: 'Scanned', type: 'seal', image: 'data:image/jpeg;base64,/9j/4AAQ' })
  }
}
