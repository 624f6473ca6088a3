// Documents against the real server: tenants kept apart, search, revisions and the 409, signing draws
// the picture, upload rules, the rendering of a web document, the assets and the web page.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { PDFDocument } from 'pdf-lib'
import { createAccount, createTenant } from '../src/accounts.ts'
import { createAsset, createDocument, textPdf } from '../src/documents.ts'
import { signaturePng } from '../src/documentsDemo.ts'
import { createCloudServer } from '../src/server.ts'
import { openDatabase } from '../src/db.ts'
import { call, tempFolder, type Running } from './helpers.ts'
import type { AddressInfo } from 'node:net'
import { join } from 'node:path'

const folder = tempFolder()
let server: Running
let token = ''
let tenant = ''
let other = ''
const UPLOAD_LIMIT = 256 * 1024

before(async () => {
  const dbPath = join(folder.path, 'cloud.sqlite')
  const db = openDatabase(dbPath)
  const http = createCloudServer({ db, documents: { uploadLimit: UPLOAD_LIMIT }, log: () => {} })
  await new Promise<void>((resolve) => http.listen(0, '127.0.0.1', resolve))
  const url = `http://127.0.0.1:${(http.address() as AddressInfo).port}`
  server = { url, db, dbPath, lines: [], clock: { now: Date.now() }, stop: () => new Promise((r) => { http.closeAllConnections(); http.close(() => { db.close(); r() }) }) }
  tenant = createTenant(db, 'Mine')
  other = createTenant(db, 'Theirs')
  await createAccount(db, { email: 'u@test', name: 'U', password: 'pw-long-enough', tenants: [tenant, other] })
  token = (await call(url, 'POST', '/auth/login', { body: { email: 'u@test', password: 'pw-long-enough' } })).body.session_token
  await call(url, 'POST', '/auth/tenant', { token, body: { tenant_id: tenant } })
})
after(async () => {
  await server.stop()
  folder.remove()
})

test('the list is the session organisation only, and the search matches Hebrew titles', async () => {
  createDocument(server.db, { tenantId: tenant, title: 'הסכם שכירות', pdf: await textPdf('Lease', ['x']) })
  createDocument(server.db, { tenantId: tenant, title: 'Quote', body: 'Twelve licences' })
  createDocument(server.db, { tenantId: other, title: 'הסכם אחר', pdf: await textPdf('Other', ['x']) })
  const all = await call(server.url, 'GET', '/documents', { token })
  assert.deepEqual(all.body.map((d: { title: string }) => d.title).sort(), ['Quote', 'הסכם שכירות'])
  const found = await call(server.url, 'GET', '/documents?q=' + encodeURIComponent(' הסכם '), { token })
  assert.deepEqual(found.body.map((d: { title: string }) => d.title), ['הסכם שכירות'])
  const theirs = (await call(server.url, 'GET', '/documents', { token: await switchedToken(other) })).body
  assert.equal((await call(server.url, 'GET', '/documents/' + theirs[0].id, { token })).status, 404)
})

async function switchedToken(tenantId: string) {
  const fresh = (await call(server.url, 'POST', '/auth/login', { body: { email: 'u@test', password: 'pw-long-enough' } })).body.session_token
  await call(server.url, 'POST', '/auth/tenant', { token: fresh, body: { tenant_id: tenantId } })
  await call(server.url, 'POST', '/auth/tenant', { token, body: { tenant_id: tenant } })
  return fresh
}

test('signing makes a new revision with the picture drawn; the old revision answers 409; bad placements are refused', async () => {
  const id = createDocument(server.db, { tenantId: tenant, title: 'Sign me', pdf: await textPdf('Sign me', ['x']) })
  const asset = createAsset(server.db, { tenantId: tenant, name: 'A', type: 'personal_signature', image: signaturePng([0, 0, 200]) })
  const off = createAsset(server.db, { tenantId: tenant, name: 'Off', type: 'seal', image: signaturePng([0, 0, 0]), enabled: false })
  const placements = [{ page: 1, x: 100, y: 100, width: 150, height: 50 }]
  const signed = await call(server.url, 'POST', `/documents/${id}/pdf/sign`, { token, body: { revision: 1, asset_id: asset, placements } })
  assert.equal(signed.status, 200)
  assert.equal(signed.body.revision, 2)
  const stale = await call(server.url, 'POST', `/documents/${id}/pdf/sign`, { token, body: { revision: 1, asset_id: asset, placements } })
  assert.deepEqual([stale.status, stale.body.code], [409, 'revision_conflict'])
  for (const [body, status] of [
    [{ revision: 2, asset_id: off, placements }, 404],
    [{ revision: 2, asset_id: asset, placements: [] }, 400],
    [{ revision: 2, asset_id: asset, placements: [{ ...placements[0], page: 2 }] }, 400],
    [{ revision: 2, asset_id: asset, placements: [{ ...placements[0], width: -1 }] }, 400],
    [{ revision: 2, asset_id: asset, placements: [{ ...placements[0], x: 'a' }] }, 400],
  ] as const) {
    assert.equal((await call(server.url, 'POST', `/documents/${id}/pdf/sign`, { token, body })).status, status, JSON.stringify(body))
  }
  const file = await fetch(`${server.url}/api/v1/documents/${id}/file`, { headers: { Authorization: 'Bearer ' + token } })
  assert.equal(file.headers.get('content-type'), 'application/pdf')
  const pdf = await PDFDocument.load(new Uint8Array(await file.arrayBuffer()))
  assert.equal(pdf.getPageCount(), 1)
  const revisions = server.db.prepare('SELECT COUNT(*) AS n FROM document_revisions WHERE document_id = ?').get(id) as { n: number }
  assert.equal(revisions.n, 2)
})

async function upload(parts: { bytes: Uint8Array; name: string; type: string }, title?: string) {
  const form = new FormData()
  form.append('file', new File([parts.bytes as Uint8Array<ArrayBuffer>], parts.name, { type: parts.type }))
  if (title !== undefined) form.append('title', title)
  const response = await fetch(`${server.url}/api/v1/documents/upload`, { method: 'POST', headers: { Authorization: 'Bearer ' + token, 'Accept-Language': 'en' }, body: form })
  return { status: response.status, body: await response.json() }
}

test('upload: a PDF becomes a draft; non-PDF and too large are refused with a JSON error', async () => {
  const pdf = await textPdf('Contract', ['x'])
  const ok = await upload({ bytes: pdf, name: 'Contract.PDF', type: 'application/pdf' }, 'Contract')
  assert.equal(ok.status, 201)
  assert.deepEqual([ok.body.title, ok.body.status, ok.body.content], ['Contract', 'draft', { kind: 'pdf', file: { name: 'Contract.PDF' } }])
  const untitled = await upload({ bytes: pdf, name: 'Plan.pdf', type: 'application/pdf' })
  assert.equal(untitled.body.title, 'Plan')
  const text = await upload({ bytes: new TextEncoder().encode('hello'), name: 'notes.pdf', type: 'application/pdf' })
  assert.deepEqual([text.status, text.body.code, text.body.message], [415, 'not_pdf', 'Only PDF files can be uploaded.'])
  const big = await upload({ bytes: new Uint8Array(UPLOAD_LIMIT + 1), name: 'big.pdf', type: 'application/pdf' })
  assert.deepEqual([big.status, big.body.code], [413, 'file_too_large'])
})

test('a web document downloads as a rendered PDF; assets are listed in order; the web page names the document', async () => {
  const id = createDocument(server.db, { tenantId: tenant, title: 'Price quote', body: 'Quote for 12 licences.' })
  const exported = await fetch(`${server.url}/api/v1/documents/${id}/export.pdf`, { headers: { Authorization: 'Bearer ' + token } })
  assert.equal(exported.headers.get('content-type'), 'application/pdf')
  assert.equal((await PDFDocument.load(new Uint8Array(await exported.arrayBuffer()))).getTitle(), 'Price quote')
  assert.equal((await call(server.url, 'GET', `/documents/${id}/file`, { token })).status, 404)
  const assets = (await call(server.url, 'GET', '/signature-assets', { token })).body
  assert.deepEqual(assets.map((a: { name: string; enabled: boolean }) => [a.name, a.enabled]), [['A', true], ['Off', false]])
  const page = await fetch(`${server.url}/documents/${id}?send=1`)
  assert.equal(page.status, 200)
  assert.match(await page.text(), /<h1 dir="auto">Price quote<\/h1>/)
  assert.equal((await call(server.url, 'GET', '/documents', {})).status, 401)
})
