// Documents of an organisation: the list and search, the stored PDF of each revision, signing with an
// organisation signature (a new revision drawn with pdf-lib), upload, the PDF rendering of documents
// made in the web application, the organisation's signature assets, and the web application's page.
import { degrees, PDFDocument, StandardFonts, rgb } from 'pdf-lib'
import { authenticate, type AuthOptions } from './auth.ts'
import { newId, type Db } from './db.ts'
import { readBody, type Request, type Router } from './http.ts'
import { HttpError } from './messages.ts'

export type DocumentOptions = {
  /** The largest upload accepted, in bytes. */
  uploadLimit: number
}

export const defaultDocumentOptions: DocumentOptions = { uploadLimit: 200 * 1024 * 1024 }

const SCHEMA = `
  CREATE TABLE IF NOT EXISTS documents (
    id TEXT PRIMARY KEY,
    tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    status TEXT NOT NULL,
    kind TEXT NOT NULL,
    revision INTEGER NOT NULL,
    file_name TEXT,
    body TEXT,
    updated_at TEXT NOT NULL
  );
  CREATE INDEX IF NOT EXISTS documents_by_tenant ON documents(tenant_id);
  CREATE TABLE IF NOT EXISTS document_revisions (
    document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    revision INTEGER NOT NULL,
    pdf BLOB NOT NULL,
    PRIMARY KEY (document_id, revision)
  );
  CREATE TABLE IF NOT EXISTS signature_assets (
    id TEXT PRIMARY KEY,
    tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    image TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    needs_rendition INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0
  );`

/** The documents' tables live beside the accounts' and are made when missing. */
export function ensureDocumentTables(db: Db): void {
  db.exec(SCHEMA)
}

type DocumentRow = {
  id: string
  tenant_id: string
  title: string
  status: string
  kind: string
  revision: number
  file_name: string | null
  body: string | null
  updated_at: string
}

export function documentRecord(row: DocumentRow) {
  return {
    id: row.id,
    title: row.title,
    status: row.status,
    revision: row.revision,
    updated_at: row.updated_at,
    content: { kind: row.kind, file: row.kind === 'pdf' && row.file_name ? { name: row.file_name } : null },
  }
}

export type NewDocument = {
  tenantId: string
  title: string
  status?: string
  /** A stored PDF; without it the document is one made in the web application, with `body` as its text. */
  pdf?: Uint8Array
  fileName?: string
  body?: string
  updatedAt?: string
}

export function createDocument(db: Db, doc: NewDocument): string {
  ensureDocumentTables(db)
  const id = newId('doc_')
  const kind = doc.pdf ? 'pdf' : 'form'
  db.transaction(() => {
    db.prepare(
      `INSERT INTO documents (id, tenant_id, title, status, kind, revision, file_name, body, updated_at)
       VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)`,
    ).run(id, doc.tenantId, doc.title, doc.status ?? 'draft', kind, doc.pdf ? (doc.fileName ?? 'document.pdf') : null, doc.body ?? null, doc.updatedAt ?? new Date().toISOString())
    if (doc.pdf) db.prepare('INSERT INTO document_revisions (document_id, revision, pdf) VALUES (?, 1, ?)').run(id, Buffer.from(doc.pdf))
  })()
  return id
}

export type NewAsset = { tenantId: string; name: string; type: string; image: string; enabled?: boolean; needsRendition?: boolean }

export function createAsset(db: Db, asset: NewAsset): string {
  ensureDocumentTables(db)
  const id = newId('as_')
  const position = (db.prepare('SELECT COUNT(*) AS n FROM signature_assets WHERE tenant_id = ?').get(asset.tenantId) as { n: number }).n
  db.prepare(
    'INSERT INTO signature_assets (id, tenant_id, name, type, image, enabled, needs_rendition, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
  ).run(id, asset.tenantId, asset.name, asset.type, asset.image, asset.enabled === false ? 0 : 1, asset.needsRendition ? 1 : 0, position)
  return id
}

/** A one-page PDF with a title and lines of text (Latin characters; others are shown as "?"). */
export async function textPdf(title: string, lines: string[]): Promise<Uint8Array> {
  const pdf = await PDFDocument.create()
  const font = await pdf.embedFont(StandardFonts.Helvetica)
  const bold = await pdf.embedFont(StandardFonts.HelveticaBold)
  const encodable = (text: string) => Array.from(text, (c) => (/^[\x20-\x7e]$/.test(c) ? c : '?')).join('')
  let page = pdf.addPage([595.28, 841.89])
  page.drawText(encodable(title), { x: 56, y: 780, size: 20, font: bold, color: rgb(0.1, 0.12, 0.2) })
  let y = 740
  for (const line of lines) {
    for (const part of wrap(encodable(line), 88)) {
      if (y < 60) {
        page = pdf.addPage([595.28, 841.89])
        y = 780
      }
      page.drawText(part, { x: 56, y, size: 11, font, color: rgb(0.1, 0.12, 0.2) })
      y -= 16
    }
  }
  pdf.setTitle(encodable(title))
  return pdf.save()
}

function wrap(line: string, width: number): string[] {
  if (line.length <= width) return [line]
  const out: string[] = []
  let current = ''
  for (const word of line.split(' ')) {
    if (current && (current + ' ' + word).length > width) {
      out.push(current)
      current = word
    } else current = current ? current + ' ' + word : word
  }
  if (current) out.push(current)
  return out
}

type Placement = { page: number; x: number; y: number; width: number; height: number }

const MAX_PLACEMENTS = 500

function placementsOf(value: unknown, pageCount: number): Placement[] {
  if (!Array.isArray(value) || value.length === 0 || value.length > MAX_PLACEMENTS) throw new HttpError(400, 'invalid_placements')
  return value.map((item) => {
    const p = item as Record<string, unknown>
    const numbers = ['x', 'y', 'width', 'height'].map((name) => p?.[name])
    if (!Number.isInteger(p?.page) || (p.page as number) < 1 || (p.page as number) > pageCount) throw new HttpError(400, 'invalid_placements')
    if (!numbers.every((n) => typeof n === 'number' && Number.isFinite(n) && Math.abs(n) < 100_000)) throw new HttpError(400, 'invalid_placements')
    const [x, y, width, height] = numbers as number[]
    if (width <= 0 || height <= 0) throw new HttpError(400, 'invalid_placements')
    return { page: p.page as number, x, y, width, height }
  })
}

/**
 * Draws the picture at each placement. Placements are boxes of the page as displayed (rotation applied,
 * origin top-left, y down, 1/72 inch); the box's displayed bottom-left corner is mapped into PDF space
 * and the picture turned with the page's rotation so that it stands upright on screen.
 */
export async function drawPlacements(bytes: Uint8Array, png: Uint8Array, placements: Placement[]): Promise<Uint8Array> {
  const pdf = await PDFDocument.load(bytes, { updateMetadata: false })
  const image = await pdf.embedPng(png)
  for (const placement of placements) {
    const page = pdf.getPage(placement.page - 1)
    const box = page.getCropBox()
    const rotation = ((page.getRotation().angle % 360) + 360) % 360
    const u = placement.x
    const v = placement.y + placement.height
    const { x0, y0, w, h } = { x0: box.x, y0: box.y, w: box.width, h: box.height }
    const anchor =
      rotation === 90 ? { x: x0 + v, y: y0 + u }
      : rotation === 180 ? { x: x0 + w - u, y: y0 + v }
      : rotation === 270 ? { x: x0 + w - v, y: y0 + h - u }
      : { x: x0 + u, y: y0 + h - v }
    page.drawImage(image, { ...anchor, width: placement.width, height: placement.height, rotate: degrees(rotation) })
  }
  return pdf.save()
}

function pngOfDataUrl(image: string): Uint8Array {
  const found = /^data:image\/png;base64,([A-Za-z0-9+/=]+)$/.exec(image)
  if (!found) throw new HttpError(400, 'asset_not_found')
  return Buffer.from(found[1], 'base64')
}

const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)

export function registerDocuments(router: Router, db: Db, auth: AuthOptions, options: DocumentOptions = defaultDocumentOptions): void {
  ensureDocumentTables(db)

  /** The session's organisation; a session without one may not see documents. */
  function tenantOf(request: Request): string {
    const { tenantId } = authenticate(db, auth, request)
    if (!tenantId) throw new HttpError(403, 'no_tenant')
    return tenantId
  }

  function findDocument(tenantId: string, id: string): DocumentRow {
    const row = db.prepare('SELECT * FROM documents WHERE id = ? AND tenant_id = ?').get(id, tenantId) as DocumentRow | undefined
    if (!row) throw new HttpError(404, 'not_found')
    return row
  }

  function storedPdf(row: DocumentRow): Buffer {
    const found = db.prepare('SELECT pdf FROM document_revisions WHERE document_id = ? AND revision = ?').get(row.id, row.revision) as
      | { pdf: Buffer }
      | undefined
    if (!found) throw new HttpError(404, 'not_found')
    return found.pdf
  }

  const pdfAnswer = (bytes: Uint8Array) => ({ status: 200, raw: { type: 'application/pdf', bytes: Buffer.from(bytes) } })

  router.add('GET', '/api/v1/documents', (request) => {
    const tenantId = tenantOf(request)
    const q = (request.query.get('q') ?? '').trim().toLocaleLowerCase()
    const rows = db.prepare('SELECT * FROM documents WHERE tenant_id = ? ORDER BY rowid').all(tenantId) as DocumentRow[]
    // Matched here rather than with LIKE so that Hebrew and other scripts compare without SQLite's ASCII-only case rules.
    const found = q ? rows.filter((row) => row.title.toLocaleLowerCase().includes(q)) : rows
    return { status: 200, body: found.map(documentRecord) }
  })

  router.add('POST', '/api/v1/documents/upload', async (request) => {
    const tenantId = tenantOf(request)
    const type = String(request.headers['content-type'] ?? '')
    if (!/^multipart\/form-data\b/i.test(type)) throw new HttpError(415, 'not_multipart')
    let body: Buffer
    try {
      body = await readBody(request.raw, options.uploadLimit)
    } catch (error) {
      if (error instanceof HttpError && error.status === 413) {
        throw new HttpError(413, 'file_too_large', { max: Math.floor(options.uploadLimit / (1024 * 1024)) })
      }
      throw error
    }
    let form: FormData
    try {
      form = await new Response(new Uint8Array(body), { headers: { 'Content-Type': type } }).formData()
    } catch {
      throw new HttpError(400, 'not_multipart')
    }
    const file = form.get('file')
    if (!file || typeof file === 'string') throw new HttpError(400, 'missing_file')
    const bytes = new Uint8Array(await file.arrayBuffer())
    if (!isPdf(bytes)) throw new HttpError(415, 'not_pdf')
    try {
      await PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false })
    } catch {
      throw new HttpError(415, 'not_pdf')
    }
    const fileName = (file.name || 'document.pdf').slice(0, 255)
    const given = form.get('title')
    const title = (typeof given === 'string' && given.trim() ? given.trim() : fileName.replace(/\.pdf$/i, '')).slice(0, 300)
    const id = createDocument(db, { tenantId, title, pdf: bytes, fileName })
    return { status: 201, body: documentRecord(findDocument(tenantId, id)) }
  })

  router.add('GET', '/api/v1/documents/:id', (request, params) => {
    return { status: 200, body: documentRecord(findDocument(tenantOf(request), params.id)) }
  })

  router.add('GET', '/api/v1/documents/:id/file', (request, params) => {
    const row = findDocument(tenantOf(request), params.id)
    if (row.kind !== 'pdf') throw new HttpError(404, 'not_found')
    return pdfAnswer(storedPdf(row))
  })

  router.add('GET', '/api/v1/documents/:id/export.pdf', async (request, params) => {
    const row = findDocument(tenantOf(request), params.id)
    if (row.kind === 'pdf') return pdfAnswer(storedPdf(row))
    return pdfAnswer(await textPdf(row.title, (row.body ?? '').split('\n')))
  })

  router.add('POST', '/api/v1/documents/:id/pdf/sign', async (request, params) => {
    const tenantId = tenantOf(request)
    const body = await request.json()
    const row = findDocument(tenantId, params.id)
    if (row.kind !== 'pdf') throw new HttpError(409, 'not_signable')
    if (body.revision !== row.revision) throw new HttpError(409, 'revision_conflict')
    const assetId = typeof body.asset_id === 'string' ? body.asset_id : ''
    const asset = db
      .prepare('SELECT image FROM signature_assets WHERE id = ? AND tenant_id = ? AND enabled = 1 AND needs_rendition = 0')
      .get(assetId, tenantId) as { image: string } | undefined
    if (!asset) throw new HttpError(404, 'asset_not_found')
    const current = storedPdf(row)
    const pageCount = (await PDFDocument.load(current, { updateMetadata: false })).getPageCount()
    const signed = await drawPlacements(current, pngOfDataUrl(asset.image), placementsOf(body.placements, pageCount))
    const next = row.revision + 1
    const updated = db.transaction(() => {
      // Another signing may have won while this one drew: the revision is checked again under the write.
      const changed = db
        .prepare("UPDATE documents SET revision = ?, status = CASE WHEN status IN ('sent', 'viewed') THEN 'partially_signed' ELSE status END, updated_at = ? WHERE id = ? AND revision = ?")
        .run(next, new Date().toISOString(), row.id, row.revision)
      if (changed.changes !== 1) return false
      db.prepare('INSERT INTO document_revisions (document_id, revision, pdf) VALUES (?, ?, ?)').run(row.id, next, Buffer.from(signed))
      return true
    })()
    if (!updated) throw new HttpError(409, 'revision_conflict')
    return { status: 200, body: documentRecord(findDocument(tenantId, row.id)) }
  })

  router.add('GET', '/api/v1/signature-assets', (request) => {
    const tenantId = tenantOf(request)
    const rows = db
      .prepare('SELECT id, name, type, image, enabled, needs_rendition FROM signature_assets WHERE tenant_id = ? ORDER BY position')
      .all(tenantId) as { id: string; name: string; type: string; image: string; enabled: number; needs_rendition: number }[]
    return { status: 200, body: rows.map((row) => ({ ...row, enabled: row.enabled === 1, needs_rendition: row.needs_rendition === 1 })) }
  })

  // The web application's document page, where "send" continues; here a plain page that names the document.
  router.add('GET', '/documents/:id', (request, params) => {
    const row = db.prepare('SELECT title FROM documents WHERE id = ?').get(params.id) as { title: string } | undefined
    const sending = request.query.get('send') === '1'
    const title = row ? escapeHtml(row.title) : 'Document not found'
    const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title} · Nibora</title></head>
<body style="font-family: sans-serif; margin: 3rem"><h1 dir="auto">${title}</h1>
<p>${sending ? 'Choose the signers and send.' : 'The Nibora web application shows this document here.'}</p>
<p style="color: #667">Reference server: the web application itself is not part of it.</p></body></html>`
    return { status: row ? 200 : 404, raw: { type: 'text/html; charset=utf-8', bytes: html } }
  })
}

const isPdf = (bytes: Uint8Array) => Buffer.from(bytes.subarray(0, 1024)).includes('%PDF-')
