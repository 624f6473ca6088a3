// The document assistant's endpoints: questions about a stored PDF, filling its blanks into a new
// revision, and restoring an earlier revision. Versions are the document's revisions: every fill or
// restore stores the next revision, and a request made on a revision that is no longer current is a 409.
// The answers come from the deterministic engine (assistantEngine.ts), a development stand-in for a model.
import { PDFDocument } from 'pdf-lib'
import { authenticate, type AuthOptions } from './auth.ts'
import { appliedText, answer as engineAnswer, hasText, languageOf, MODEL_NAME, type Profile } from './assistantEngine.ts'
import type { Db } from './db.ts'
import { documentRecord, ensureDocumentTables } from './documents.ts'
import type { Request, Router } from './http.ts'
import { HttpError } from './messages.ts'
import { extractPdfText, TextUnavailableError, type PdfText } from './pdfText.ts'
import { displayedSize, textWriter, writeInBox, type TextInBox } from './pdfWrite.ts'

/** Failures that can be made to happen on demand, and the requests they hit. */
export const FAILURES = {
  ai_unavailable: { status: 503, on: ['ask'] },
  ai_budget: { status: 402, on: ['ask'] },
  no_text: { status: 422, on: ['ask'] },
  text_unavailable: { status: 503, on: ['ask'] },
  ai_failed: { status: 502, on: ['ask'] },
  locked: { status: 409, on: ['fill', 'restore'] },
  document_changed: { status: 409, on: ['fill', 'restore'] },
  no_permission: { status: 403, on: ['fill', 'restore'] },
} as const satisfies Record<string, { status: number; on: readonly string[] }>

export type FailureCode = keyof typeof FAILURES
export const isFailureCode = (code: unknown): code is FailureCode => typeof code === 'string' && Object.hasOwn(FAILURES, code)

/** The switch: the next `times` requests that a failure applies to fail with it (null: every one). */
export type FailureSwitch = { code: FailureCode | null; times: number | null }

export type AssistantOptions = {
  now: () => Date
  /** The zone "today" is taken in; the process's own when absent. */
  timeZone?: string
  failure: FailureSwitch
  /** Serve the automation endpoint that sets the failure switch (demo and test runs only). */
  testHooks: boolean
  /** Reading a document's text that takes longer than this fails as `ai_failed`. */
  textTimeoutMs: number
  /** Reads a PDF's text (PDF.js); replaceable so that tests can make it slow. */
  readText: (bytes: Uint8Array) => Promise<PdfText>
}

export const defaultAssistantOptions = (): AssistantOptions => ({
  now: () => new Date(),
  failure: { code: null, times: null },
  testHooks: false,
  textTimeoutMs: 60_000,
  readText: (bytes) => extractPdfText(bytes),
})

export const LIMITS = {
  question: 10_000,
  fills: 200,
  text: 1_000,
  label: 500,
  body: 512 * 1024,
}

/** Statuses in which a document may still change; any other status locks it for filling. */
export const EDITABLE_STATUSES = new Set(['draft', 'pending_approval', 'ready', 'approved'])

const SCHEMA = `
  CREATE TABLE IF NOT EXISTS tenant_profiles (
    tenant_id TEXT PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
    profile TEXT NOT NULL DEFAULT '{}',
    ai_enabled INTEGER NOT NULL DEFAULT 1,
    ai_monthly_questions INTEGER
  );
  CREATE TABLE IF NOT EXISTS assistant_usage (
    tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    month TEXT NOT NULL,
    questions INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (tenant_id, month)
  );`

export function ensureAssistantTables(db: Db): void {
  ensureDocumentTables(db)
  db.exec(SCHEMA)
}

export type TenantSettings = { profile: Profile; aiEnabled?: boolean; monthlyQuestions?: number | null }

/** Sets what the assistant knows about an organisation and whether it may use the assistant. */
export function setTenantProfile(db: Db, tenantId: string, settings: TenantSettings): void {
  ensureAssistantTables(db)
  db.prepare(
    `INSERT INTO tenant_profiles (tenant_id, profile, ai_enabled, ai_monthly_questions) VALUES (?, ?, ?, ?)
     ON CONFLICT(tenant_id) DO UPDATE SET profile = excluded.profile, ai_enabled = excluded.ai_enabled, ai_monthly_questions = excluded.ai_monthly_questions`,
  ).run(tenantId, JSON.stringify(settings.profile), settings.aiEnabled === false ? 0 : 1, settings.monthlyQuestions ?? null)
}

type DocumentRow = Parameters<typeof documentRecord>[0] & { tenant_id: string }

// Reading a PDF's text is the slow part; a few recent revisions are kept read.
const TEXT_CACHE_SIZE = 16

export function registerAssistant(router: Router, db: Db, auth: AuthOptions, options: AssistantOptions): void {
  ensureAssistantTables(db)
  const texts = new Map<string, Promise<PdfText>>()

  function caller(request: Request) {
    const { user, tenantId } = authenticate(db, auth, request)
    if (!tenantId) throw new HttpError(403, 'no_tenant')
    const membership = db.prepare('SELECT role FROM memberships WHERE user_id = ? AND tenant_id = ?').get(user.id, tenantId) as { role: string } | undefined
    return { user, tenantId, canEdit: !!membership && membership.role !== 'viewer' }
  }

  function findDocument(tenantId: string, id: string): DocumentRow {
    const row = db.prepare('SELECT * FROM documents WHERE id = ? AND tenant_id = ?').get(id, tenantId) as DocumentRow | undefined
    if (!row) throw new HttpError(404, 'not_found')
    if (row.kind !== 'pdf') throw new HttpError(409, 'not_signable')
    return row
  }

  function revisionPdf(id: string, revision: number): Buffer | undefined {
    const found = db.prepare('SELECT pdf FROM document_revisions WHERE document_id = ? AND revision = ?').get(id, revision) as { pdf: Buffer } | undefined
    return found?.pdf
  }

  function currentPdf(row: DocumentRow): Buffer {
    const pdf = revisionPdf(row.id, row.revision)
    if (!pdf) throw new HttpError(404, 'not_found')
    return pdf
  }

  /** Stores `pdf` as the revision after `row.revision`; false when another change got there first. */
  function commitRevision(row: DocumentRow, pdf: Uint8Array): boolean {
    const next = row.revision + 1
    return db.transaction(() => {
      const changed = db.prepare('UPDATE documents SET revision = ?, updated_at = ? WHERE id = ? AND revision = ?').run(next, options.now().toISOString(), row.id, row.revision)
      if (changed.changes !== 1) return false
      db.prepare('INSERT INTO document_revisions (document_id, revision, pdf) VALUES (?, ?, ?)').run(row.id, next, Buffer.from(pdf))
      return true
    })()
  }

  const record = (tenantId: string, id: string) => documentRecord(findDocument(tenantId, id))

  /** Throws the switched-on failure when it applies to this request. */
  function injected(on: 'ask' | 'fill' | 'restore'): void {
    const { code, times } = options.failure
    if (!code || !(FAILURES[code].on as readonly string[]).includes(on)) return
    if (times !== null) {
      if (times <= 0) return
      options.failure.times = times - 1
      if (options.failure.times === 0) options.failure.code = null
    }
    throw new HttpError(FAILURES[code].status, code)
  }

  function textOf(row: DocumentRow): Promise<PdfText> {
    const key = `${row.id}:${row.revision}`
    let found = texts.get(key)
    if (found) {
      texts.delete(key)
      texts.set(key, found)
      return found
    }
    found = options.readText(currentPdf(row))
    found.catch(() => texts.delete(key))
    texts.set(key, found)
    while (texts.size > TEXT_CACHE_SIZE) texts.delete(texts.keys().next().value as string)
    return found
  }

  async function readText(row: DocumentRow): Promise<PdfText> {
    let timer: NodeJS.Timeout | undefined
    const late = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new HttpError(502, 'ai_failed')), options.textTimeoutMs)
    })
    try {
      return await Promise.race([textOf(row), late])
    } catch (error) {
      if (error instanceof TextUnavailableError) throw new HttpError(503, 'text_unavailable')
      if (error instanceof HttpError) throw error
      console.error('assistant: reading the text failed:', error)
      throw new HttpError(502, 'ai_failed')
    } finally {
      clearTimeout(timer)
    }
  }

  function settingsOf(tenantId: string): { profile: Profile; aiEnabled: boolean; monthly: number | null } {
    const row = db.prepare('SELECT profile, ai_enabled, ai_monthly_questions FROM tenant_profiles WHERE tenant_id = ?').get(tenantId) as
      | { profile: string; ai_enabled: number; ai_monthly_questions: number | null }
      | undefined
    if (!row) return { profile: {}, aiEnabled: true, monthly: null }
    let profile: Profile = {}
    try {
      profile = JSON.parse(row.profile) as Profile
    } catch {
      profile = {}
    }
    return { profile, aiEnabled: row.ai_enabled === 1, monthly: row.ai_monthly_questions }
  }

  const monthOf = () => options.now().toISOString().slice(0, 7)

  function questionsUsed(tenantId: string): number {
    const row = db.prepare('SELECT questions FROM assistant_usage WHERE tenant_id = ? AND month = ?').get(tenantId, monthOf()) as { questions: number } | undefined
    return row?.questions ?? 0
  }

  function countQuestion(tenantId: string): void {
    db.prepare(
      `INSERT INTO assistant_usage (tenant_id, month, questions) VALUES (?, ?, 1)
       ON CONFLICT(tenant_id, month) DO UPDATE SET questions = questions + 1`,
    ).run(tenantId, monthOf())
  }

  /** The proposals as drawn: each checked against the document's pages; blank texts are left out. */
  function checkedFills(value: unknown, pageCount: number): TextInBox[] {
    if (!Array.isArray(value) || value.length === 0 || value.length > LIMITS.fills) throw new HttpError(400, 'invalid_fills')
    const fills: TextInBox[] = []
    for (const item of value) {
      if (typeof item !== 'object' || item === null || Array.isArray(item)) throw new HttpError(400, 'invalid_fills')
      const p = item as Record<string, unknown>
      const numbers = [p.x, p.y, p.width, p.height]
      if (!Number.isInteger(p.page) || (p.page as number) < 1 || (p.page as number) > pageCount) throw new HttpError(400, 'invalid_fills')
      if (!numbers.every((n) => typeof n === 'number' && Number.isFinite(n) && Math.abs(n) < 100_000)) throw new HttpError(400, 'invalid_fills')
      const [x, y, width, height] = numbers as number[]
      if (width <= 0 || height <= 0) throw new HttpError(400, 'invalid_fills')
      if (typeof p.text !== 'string' || p.text.length > LIMITS.text) throw new HttpError(400, 'invalid_fills')
      if (p.label !== undefined && (typeof p.label !== 'string' || p.label.length > LIMITS.label)) throw new HttpError(400, 'invalid_fills')
      if (p.size !== undefined && (typeof p.size !== 'number' || !(p.size > 0) || p.size > 200)) throw new HttpError(400, 'invalid_fills')
      if (p.align !== undefined && typeof p.align !== 'string') throw new HttpError(400, 'invalid_fills')
      if (!p.text.trim()) continue
      fills.push({
        page: p.page as number,
        x,
        y,
        width,
        height,
        text: p.text,
        size: p.size as number | undefined,
        align: p.align as string | undefined,
      })
    }
    if (fills.length === 0) throw new HttpError(400, 'invalid_fills')
    return fills
  }

  /** The stored PDF with the proposals written into their boxes. */
  async function drawFills(bytes: Uint8Array, fills: TextInBox[]): Promise<Uint8Array> {
    const pdf = await loadForWriting(bytes)
    const writer = await textWriter(pdf)
    for (const fill of fills) {
      const page = pdf.getPage(fill.page - 1)
      const shown = displayedSize(page)
      // A box wholly off its page is refused rather than drawn where nobody sees it.
      if (fill.x >= shown.width || fill.y >= shown.height || fill.x + fill.width <= 0 || fill.y + fill.height <= 0) throw new HttpError(400, 'invalid_fills')
      writeInBox(page, writer, fill)
    }
    return pdf.save()
  }

  async function loadForWriting(bytes: Uint8Array): Promise<PDFDocument> {
    try {
      return await PDFDocument.load(bytes, { updateMetadata: false })
    } catch {
      throw new HttpError(422, 'pdf_unreadable')
    }
  }

  router.add('POST', '/api/v1/documents/:id/pdf/ask', async (request, params) => {
    const { tenantId, canEdit } = caller(request)
    const body = await request.json()
    if (typeof body.question !== 'string' || !body.question.trim()) throw new HttpError(400, 'missing_field', { field: 'question' })
    const question = body.question.trim()
    if (question.length > LIMITS.question) throw new HttpError(400, 'field_too_long', { field: 'question', max: LIMITS.question })
    const row = findDocument(tenantId, params.id)
    injected('ask')
    const settings = settingsOf(tenantId)
    if (!settings.aiEnabled) throw new HttpError(503, 'ai_unavailable')
    if (settings.monthly !== null && questionsUsed(tenantId) >= settings.monthly) throw new HttpError(402, 'ai_budget')
    const text = await readText(row)
    if (!hasText(text)) throw new HttpError(422, 'no_text')
    const reply = engineAnswer(question, text, settings.profile, options.now(), options.timeZone, request.lang)
    countQuestion(tenantId)
    const result: Record<string, unknown> = { answer: reply.answer, model: MODEL_NAME }
    if (reply.fills) result.fills = reply.fills
    if (reply.missing) result.missing = reply.missing
    if (reply.intent.kind !== 'fill' || !reply.fills?.length) return { status: 200, body: result }
    const reason = !EDITABLE_STATUSES.has(row.status) ? 'locked' : !canEdit ? 'permission' : null
    if (reason) return { status: 200, body: { ...result, fill_unavailable: reason } }
    const known = reply.fills.filter((fill) => fill.text.trim())
    if (!reply.intent.apply || known.length === 0) return { status: 200, body: { ...result, applied: false } }
    const drawn = await drawFills(currentPdf(row), known)
    if (!commitRevision(row, drawn)) return { status: 200, body: { ...result, applied: false, fill_unavailable: 'conflict' } }
    const lang = languageOf(question, request.lang)
    return {
      status: 200,
      body: { ...result, answer: reply.answer + '\n' + appliedText(known.length, lang), fills: known, applied: true, version: row.revision + 1, document: record(tenantId, row.id) },
    }
  })

  router.add('POST', '/api/v1/documents/:id/pdf/fill', async (request, params) => {
    const { tenantId, canEdit } = caller(request)
    const body = await request.json(LIMITS.body)
    const row = findDocument(tenantId, params.id)
    if (!canEdit) throw new HttpError(403, 'no_permission')
    if (!EDITABLE_STATUSES.has(row.status)) throw new HttpError(409, 'locked')
    injected('fill')
    if (body.revision === undefined || body.revision === null) throw new HttpError(400, 'missing_field', { field: 'revision' })
    if (body.revision !== row.revision) throw new HttpError(409, 'document_changed')
    const current = currentPdf(row)
    const fills = checkedFills(body.fills, (await loadForWriting(current)).getPageCount())
    const drawn = await drawFills(current, fills)
    if (!commitRevision(row, drawn)) throw new HttpError(409, 'document_changed')
    return { status: 200, body: { document: record(tenantId, row.id), version: row.revision + 1 } }
  })

  router.add('POST', '/api/v1/documents/:id/pdf/restore', async (request, params) => {
    const { tenantId, canEdit } = caller(request)
    const body = await request.json()
    const row = findDocument(tenantId, params.id)
    if (!canEdit) throw new HttpError(403, 'no_permission')
    if (!EDITABLE_STATUSES.has(row.status)) throw new HttpError(409, 'locked')
    injected('restore')
    const version = body.version
    if (!Number.isInteger(version) || (version as number) < 1) throw new HttpError(400, 'invalid_version')
    const wanted = revisionPdf(row.id, version as number)
    if (!wanted) throw new HttpError(404, 'version_not_found')
    // With the client's revision, any earlier version may come back. Without it the restore undoes the
    // newest version only: a document that moved on since then is refused rather than rolled back past
    // changes its caller never saw.
    if (body.revision !== undefined) {
      if (body.revision !== row.revision) throw new HttpError(409, 'document_changed')
    } else if (row.revision !== (version as number) + 1) {
      throw new HttpError(409, 'document_changed')
    }
    if ((version as number) >= row.revision) throw new HttpError(409, 'document_changed')
    if (!commitRevision(row, wanted)) throw new HttpError(409, 'document_changed')
    return { status: 200, body: record(tenantId, row.id) }
  })

  if (options.testHooks) {
    // Automation only (demo and test runs): make the assistant's failures happen on demand.
    router.add('POST', '/api/v1/test/assistant', async (request) => {
      const body = await request.json()
      const code = body.fail ?? null
      if (code !== null && !isFailureCode(code)) throw new HttpError(400, 'invalid_failure')
      const times = body.times ?? null
      if (times !== null && (!Number.isInteger(times) || (times as number) < 1)) throw new HttpError(400, 'invalid_failure')
      options.failure.code = code as FailureCode | null
      options.failure.times = code === null ? null : (times as number | null)
      return { status: 200, body: { fail: options.failure.code, times: options.failure.times } }
    })
  }
}

