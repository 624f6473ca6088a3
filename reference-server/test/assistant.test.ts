// The document assistant against the real server: questions quoted with their pages, fills drawn into
// a new version where the proposals put them, restore to the exact bytes, the 409s and the 403, every
// failure code through the switch, and the limits on what a client may send.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import { after, before, describe, test } from 'node:test'
import { PDFDocument, StandardFonts } from 'pdf-lib'
import { createAccount, createTenant } from '../src/accounts.ts'
import { FAILURES, setTenantProfile, type FailureCode, type FailureSwitch } from '../src/assistant.ts'
import { DEMO_PROFILES, englishForm, hebrewForm, scannedPdf } from '../src/assistantDemo.ts'
import { MODEL_NAME } from '../src/assistantEngine.ts'
import { createDocument } from '../src/documents.ts'
import { messageOf } from '../src/messages.ts'
import { extractPdfText } from '../src/pdfText.ts'
import { call, startServer, tempFolder, type Reply, type Running } from './helpers.ts'
import { glyphSet, pdfWords, wordsInside } from './pdfWords.ts'

const PASSWORD = 'assistant-password'
const TODAY = new Date('2026-12-15T09:30:00Z')

/** The PDF encrypted with a password by qpdf. */
function encrypted(bytes: Uint8Array, folder: string): Uint8Array {
  writeFileSync(folder + '/plain.pdf', bytes)
  execFileSync('qpdf', ['--encrypt', 'secret', 'secret-owner', '256', '--', folder + '/plain.pdf', folder + '/locked.pdf'])
  return new Uint8Array(readFileSync(folder + '/locked.pdf'))
}

/** Two pages of plain sentences, so that quotes carry their page numbers. */
async function twoPagePdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create()
  const font = await pdf.embedFont(StandardFonts.Helvetica)
  const pages = [
    ['The supplier delivers the goods within 14 days of the order.', 'Goods are delivered to the buyer\'s warehouse in Haifa.'],
    ['Payment is due within 30 days of each invoice.', 'Late payments carry interest of 2% per month.', 'Either party may end this agreement with 60 days notice.'],
  ]
  for (const lines of pages) {
    const page = pdf.addPage([595, 842])
    lines.forEach((line, index) => page.drawText(line, { x: 56, y: 780 - index * 40, size: 11, font }))
  }
  return pdf.save()
}

describe('document assistant', () => {
  const folder = tempFolder()
  let server: Running
  const failure: FailureSwitch = { code: null, times: null }
  let token = ''
  let viewerToken = ''
  const tenants = { mine: '', off: '', budget: '', other: '' }
  let form: Uint8Array = new Uint8Array()
  const docs = { english: '', hebrew: '', sent: '', scanned: '', twoPages: '', broken: '', web: '', others: '' }

  const ask = (id: string, question: unknown, options: { token?: string; lang?: string } = {}) =>
    call(server.url, 'POST', `/documents/${id}/pdf/ask`, { token: options.token ?? token, lang: options.lang, body: { question } })
  const fill = (id: string, body: unknown, as = token) => call(server.url, 'POST', `/documents/${id}/pdf/fill`, { token: as, body })
  const restore = (id: string, body: unknown, as = token) => call(server.url, 'POST', `/documents/${id}/pdf/restore`, { token: as, body })
  const revisionOf = async (id: string) => (await call(server.url, 'GET', `/documents/${id}`, { token })).body.revision as number

  async function download(id: string): Promise<Uint8Array> {
    const response = await fetch(`${server.url}/api/v1/documents/${id}/file`, { headers: { Authorization: 'Bearer ' + token } })
    assert.equal(response.status, 200)
    return new Uint8Array(await response.arrayBuffer())
  }

  async function signIn(email: string, tenantId: string): Promise<string> {
    const fresh = (await call(server.url, 'POST', '/auth/login', { body: { email, password: PASSWORD } })).body.session_token
    assert.equal((await call(server.url, 'POST', '/auth/tenant', { token: fresh, body: { tenant_id: tenantId } })).status, 200)
    return fresh
  }

  before(async () => {
    server = await startServer(folder.path + '/cloud.sqlite', {}, { assistant: { now: () => TODAY, timeZone: 'Asia/Jerusalem', failure, testHooks: true } })
    const db = server.db
    tenants.mine = createTenant(db, 'Mine')
    tenants.off = createTenant(db, 'No AI')
    tenants.budget = createTenant(db, 'Small budget')
    tenants.other = createTenant(db, 'Theirs')
    setTenantProfile(db, tenants.mine, { profile: DEMO_PROFILES[0] })
    setTenantProfile(db, tenants.off, { profile: DEMO_PROFILES[0], aiEnabled: false })
    setTenantProfile(db, tenants.budget, { profile: DEMO_PROFILES[0], monthlyQuestions: 1 })
    await createAccount(db, { email: 'u@test', name: 'U', password: PASSWORD, tenants: [tenants.mine, tenants.off, tenants.budget] })
    const viewer = await createAccount(db, { email: 'viewer@test', name: 'V', password: PASSWORD, tenants: [tenants.mine] })
    db.prepare("UPDATE memberships SET role = 'viewer' WHERE user_id = ?").run(viewer.id)
    token = await signIn('u@test', tenants.mine)
    viewerToken = await signIn('viewer@test', tenants.mine)
    const add = (title: string, pdf: Uint8Array, status = 'draft', tenantId = tenants.mine) => createDocument(db, { tenantId, title, status, pdf })
    form = await englishForm()
    docs.english = add('Supplier form', form)
    docs.hebrew = add('טופס ספק', await hebrewForm())
    docs.sent = add('Sent form', form, 'sent')
    docs.scanned = add('Scan', await scannedPdf())
    docs.twoPages = add('Agreement', await twoPagePdf())
    docs.broken = add('Broken', new TextEncoder().encode('%PDF-1.7\nnot really a PDF'))
    docs.web = createDocument(db, { tenantId: tenants.mine, title: 'Web form', body: 'Made in the web application' })
    docs.others = add('Their form', form, 'draft', tenants.other)
  })
  after(async () => {
    await server.stop()
    folder.remove()
  })

  test('a question is answered by quoting the best-matching sentences with their pages, in the language asked', async () => {
    const english = await ask(docs.twoPages, 'When is the payment due?')
    assert.equal(english.status, 200)
    assert.equal(english.body.model, MODEL_NAME)
    const first = english.body.answer.split('\n')[1]
    assert.equal(first, '“Payment is due within 30 days of each invoice.” (p. 2)')
    assert.equal(english.body.fills, undefined, 'a question proposes nothing')
    const hebrew = await ask(docs.hebrew, 'מתי מתבצע התשלום?', { lang: 'he' })
    assert.match(hebrew.body.answer, /^מתוך המסמך:\n“התשלום יבוצע בתוך 30 ימים ממועד כל חשבונית\.” \(עמ' 1\)/)
    const nothing = await ask(docs.twoPages, 'Is there a penalty for the giraffe?')
    assert.equal(nothing.body.answer, "I didn't find this in the document's text.")
  })

  // The same round on a left-to-right and a right-to-left form: proposals, fill, text in the boxes, undo.
  for (const [name, question, expected] of [
    ['english', 'Fill in the blanks', { 'Company name': 'Nibora Demo Ltd.', Date: '15 December 2026', Customer: '' }],
    ['hebrew', 'מלאו את הפרטים החסרים', { 'שם החברה': 'ניבורה דמו בע״מ', תאריך: '15.12.2026', 'כתובת': 'רחוב הרצל 12, תל אביב' }],
  ] as const) {
    test(`${name} form: the proposals are drawn inside their boxes in a new version, and restore brings back the exact bytes`, async () => {
      const id = docs[name]
      const original = await download(id)
      const revision = await revisionOf(id)
      const asked = await ask(id, question)
      assert.equal(asked.status, 200)
      assert.equal(asked.body.applied, false)
      const byLabel = new Map<string, { text: string }>(asked.body.fills.map((f: { label: string; text: string }) => [f.label, f]))
      for (const [label, text] of Object.entries(expected)) assert.equal(byLabel.get(label)?.text, text, label)
      const chosen = asked.body.fills.filter((f: { text: string }) => f.text)
      assert.ok(chosen.length >= 5)

      const filled = await fill(id, { revision, fills: asked.body.fills })
      assert.equal(filled.status, 200, JSON.stringify(filled.body))
      assert.equal(filled.body.version, revision + 1)
      assert.equal(filled.body.document.revision, revision + 1)
      const version = await download(id)
      const words = pdfWords(version)
      // Read back in reading order too (PDF.js, as the server reads): right-to-left values are not reversed.
      const lines = (await extractPdfText(version)).pages[0].lines.map((line) => line.text)
      for (const proposal of chosen) assert.ok(lines.some((line) => line.includes(proposal.text)), `${proposal.text} in ${JSON.stringify(lines)}`)
      for (const proposal of chosen) {
        const inside = wordsInside(words, proposal).filter((w) => !/^[_[\]]+,?$/.test(w.text))
        assert.equal(glyphSet(inside.map((w) => w.text).join('')), glyphSet(proposal.text), `${proposal.label}: ${JSON.stringify(inside)}`)
      }
      // Asked again, the filled blanks are no longer proposed.
      const again = await ask(id, question)
      assert.deepEqual(again.body.fills.map((f: { text: string }) => f.text).filter(Boolean), [])

      const restored = await restore(id, { version: revision })
      assert.equal(restored.status, 200, JSON.stringify(restored.body))
      assert.equal(restored.body.revision, revision + 2)
      assert.deepEqual(await download(id), original)
    })
  }

  test('asked to apply, the assistant writes the values it knows into a new version at once', async () => {
    const revision = await revisionOf(docs.english)
    const applied = await ask(docs.english, 'Fill in the blanks and apply them')
    assert.equal(applied.status, 200)
    assert.deepEqual([applied.body.applied, applied.body.version, applied.body.document.revision], [true, revision + 1, revision + 1])
    assert.ok(applied.body.fills.every((f: { text: string }) => f.text), 'only the values written are listed')
    assert.deepEqual(applied.body.missing, ['Customer'])
    assert.equal((await restore(docs.english, { version: revision })).status, 200)
    const dateOnly = await ask(docs.english, "Fill in today's date")
    assert.deepEqual(dateOnly.body.fills.map((f: { label: string; text: string }) => [f.label, f.text]), [['Date', '15 December 2026']])
  })

  test('a locked document is only asked about: 409 locked for fill and restore, a stale revision is a different 409', async () => {
    const proposed = await ask(docs.sent, 'Fill in the blanks')
    assert.deepEqual([proposed.status, proposed.body.fill_unavailable], [200, 'locked'])
    assert.equal(proposed.body.applied, undefined)
    const fills = proposed.body.fills.filter((f: { text: string }) => f.text)
    for (const reply of [await fill(docs.sent, { revision: 1, fills }), await fill(docs.sent, { revision: 0, fills }), await restore(docs.sent, { version: 1 })]) {
      assert.deepEqual([reply.status, reply.body.code], [409, 'locked'])
    }
    const revision = await revisionOf(docs.twoPages)
    const box = { page: 1, x: 300, y: 100, width: 200, height: 16, text: 'x' }
    assert.equal((await fill(docs.twoPages, { revision, fills: [box] })).status, 200)
    const stale = await fill(docs.twoPages, { revision, fills: [box] })
    assert.deepEqual([stale.status, stale.body.code, stale.body.message], [409, 'document_changed', 'The document changed meanwhile — open it again and try again.'])
    // Two versions on, undoing the first fill would silently drop the second: refused unless the caller names the revision it has.
    assert.equal((await fill(docs.twoPages, { revision: revision + 1, fills: [box] })).status, 200)
    assert.deepEqual([(await restore(docs.twoPages, { version: revision })).status], [409])
    assert.equal((await restore(docs.twoPages, { version: revision, revision: revision + 1 })).status, 409)
    const named = await restore(docs.twoPages, { version: revision, revision: revision + 2 })
    assert.deepEqual([named.status, named.body.revision], [200, revision + 3])
  })

  test('without permission to edit, fill and restore are 403 and a fill question says why nothing was filled', async () => {
    const asked = await ask(docs.english, 'Fill in the blanks and apply them', { token: viewerToken })
    assert.deepEqual([asked.body.fill_unavailable, asked.body.applied], ['permission', undefined])
    const revision = await revisionOf(docs.english)
    const fills = [{ page: 1, x: 300, y: 100, width: 200, height: 16, text: 'x' }]
    for (const reply of [await fill(docs.english, { revision, fills }, viewerToken), await restore(docs.english, { version: 1 }, viewerToken)]) {
      assert.deepEqual([reply.status, reply.body.code], [403, 'no_permission'])
    }
    assert.equal(await revisionOf(docs.english), revision)
  })

  test('the switch makes each failure code happen on its requests, with the message in the language asked', async () => {
    const revision = await revisionOf(docs.twoPages)
    const requests: Record<string, () => Promise<Reply>> = {
      ask: () => ask(docs.twoPages, 'When is payment due?', { lang: 'he' }),
      fill: () => call(server.url, 'POST', `/documents/${docs.twoPages}/pdf/fill`, { token, lang: 'he', body: { revision, fills: [{ page: 1, x: 300, y: 200, width: 100, height: 14, text: 'x' }] } }),
      restore: () => call(server.url, 'POST', `/documents/${docs.twoPages}/pdf/restore`, { token, lang: 'he', body: { version: revision - 1 } }),
    }
    for (const [code, { status, on }] of Object.entries(FAILURES) as [FailureCode, (typeof FAILURES)[FailureCode]][]) {
      for (const request of on) {
        const set = await call(server.url, 'POST', '/test/assistant', { body: { fail: code, times: 1 } })
        assert.deepEqual(set.body, { fail: code, times: 1 })
        const reply = await requests[request]()
        assert.deepEqual([reply.status, reply.body.code, reply.body.message], [status, code, messageOf(code, 'he')], `${code} on ${request}`)
      }
    }
    assert.equal(failure.code, null, 'each switch was used up by its one request')
    assert.equal((await requests.ask()).status, 200)
    // Switched on without a count, it holds until switched off.
    await call(server.url, 'POST', '/test/assistant', { body: { fail: 'ai_budget' } })
    assert.equal((await requests.ask()).status, 402)
    assert.equal((await requests.ask()).status, 402)
    await call(server.url, 'POST', '/test/assistant', { body: { fail: null } })
    assert.equal((await requests.ask()).status, 200)
    assert.equal((await call(server.url, 'POST', '/test/assistant', { body: { fail: 'nope' } })).status, 400)
  })

  test('the failures also happen for real: scanned, unreadable and encrypted PDFs, no model, budget used up', async () => {
    const noAi = await signIn('u@test', tenants.off)
    const small = await signIn('u@test', tenants.budget)
    const smallDoc = createDocument(server.db, { tenantId: tenants.budget, title: 'Budget form', pdf: form })
    assert.equal((await ask(smallDoc, 'Fill in the blanks', { token: small })).status, 200)
    const offDoc = createDocument(server.db, { tenantId: tenants.off, title: 'Off form', pdf: form })
    const secret = createDocument(server.db, { tenantId: tenants.mine, title: 'Password', pdf: encrypted(form, folder.path) })
    for (const [reply, status, code] of [
      [await ask(docs.scanned, 'What does it say?'), 422, 'no_text'],
      [await ask(docs.broken, 'What does it say?'), 503, 'text_unavailable'],
      [await ask(secret, 'What does it say?'), 503, 'text_unavailable'],
      [await fill(secret, { revision: 1, fills: [{ page: 1, x: 300, y: 100, width: 200, height: 16, text: 'x' }] }), 422, 'pdf_unreadable'],
      [await ask(offDoc, 'What does it say?', { token: noAi }), 503, 'ai_unavailable'],
      [await ask(smallDoc, 'Fill in the blanks', { token: small }), 402, 'ai_budget'],
      [await ask(docs.web, 'What does it say?'), 409, 'not_signable'],
      [await ask(docs.others, 'What does it say?'), 404, 'not_found'],
    ] as const) {
      assert.deepEqual([reply.status, reply.body.code], [status, code])
    }
  })

  test('what a client sends is checked: questions, proposals, versions and sizes', async () => {
    const long = 'payment '.repeat(1250)
    assert.equal(long.length, 10_000)
    const answered = await ask(docs.twoPages, long)
    assert.equal(answered.status, 200)
    assert.match(answered.body.answer, /Payment is due within 30 days/)
    const revision = await revisionOf(docs.twoPages)
    const box = { page: 1, x: 300, y: 100, width: 200, height: 16, text: 'x' }
    const cases: [string, () => Promise<Reply>, number, string][] = [
      ['blank question', () => ask(docs.twoPages, ' \n\t '), 400, 'missing_field'],
      ['no question', () => call(server.url, 'POST', `/documents/${docs.twoPages}/pdf/ask`, { token, body: {} }), 400, 'missing_field'],
      ['question not text', () => ask(docs.twoPages, 42), 400, 'missing_field'],
      ['question too long', () => ask(docs.twoPages, long + 'x'), 400, 'field_too_long'],
      ['no fills', () => fill(docs.twoPages, { revision, fills: [] }), 400, 'invalid_fills'],
      ['fills not a list', () => fill(docs.twoPages, { revision, fills: 'x' }), 400, 'invalid_fills'],
      ['page 0', () => fill(docs.twoPages, { revision, fills: [{ ...box, page: 0 }] }), 400, 'invalid_fills'],
      ['page past the end', () => fill(docs.twoPages, { revision, fills: [{ ...box, page: 3 }] }), 400, 'invalid_fills'],
      ['negative width', () => fill(docs.twoPages, { revision, fills: [{ ...box, width: -5 }] }), 400, 'invalid_fills'],
      ['box off the page', () => fill(docs.twoPages, { revision, fills: [{ ...box, x: 5000 }] }), 400, 'invalid_fills'],
      ['coordinate not a number', () => fill(docs.twoPages, { revision, fills: [{ ...box, y: '10' }] }), 400, 'invalid_fills'],
      ['text too long', () => fill(docs.twoPages, { revision, fills: [{ ...box, text: 'x'.repeat(1001) }] }), 400, 'invalid_fills'],
      ['only blank texts', () => fill(docs.twoPages, { revision, fills: [{ ...box, text: '  ' }] }), 400, 'invalid_fills'],
      ['too many fills', () => fill(docs.twoPages, { revision, fills: Array(201).fill(box) }), 400, 'invalid_fills'],
      ['silly font size', () => fill(docs.twoPages, { revision, fills: [{ ...box, size: 1e9 }] }), 400, 'invalid_fills'],
      ['no revision', () => fill(docs.twoPages, { fills: [box] }), 400, 'missing_field'],
      ['body too large', () => fill(docs.twoPages, { revision, fills: [{ ...box, label: 'x'.repeat(600_000) }] }), 413, 'body_too_large'],
      ['version not a number', () => restore(docs.twoPages, { version: '1' }), 400, 'invalid_version'],
      ['version 0', () => restore(docs.twoPages, { version: 0 }), 400, 'invalid_version'],
      ['version never made', () => restore(docs.twoPages, { version: 99 }), 404, 'version_not_found'],
      ['signed out', () => ask(docs.twoPages, 'x', { token: 'nope' }), 401, 'unauthorized'],
    ]
    for (const [name, request, status, code] of cases) {
      const reply = await request()
      assert.deepEqual([reply.status, reply.body?.code], [status, code], name)
    }
    assert.equal(await revisionOf(docs.twoPages), revision, 'nothing refused changed the document')
  })

  test('outside demo and test runs the switch is not served; reading that takes too long fails as ai_failed, never a hang', async () => {
    const plain = await startServer(folder.path + '/plain.sqlite', {}, { assistant: { textTimeoutMs: 200, readText: () => new Promise(() => {}) } })
    try {
      assert.equal((await call(plain.url, 'POST', '/test/assistant', { body: { fail: 'ai_failed' } })).status, 404)
      const tenantId = createTenant(plain.db, 'Slow')
      await createAccount(plain.db, { email: 'slow@test', name: 'S', password: PASSWORD, tenants: [tenantId] })
      const slow = (await call(plain.url, 'POST', '/auth/login', { body: { email: 'slow@test', password: PASSWORD } })).body.session_token
      await call(plain.url, 'POST', '/auth/tenant', { token: slow, body: { tenant_id: tenantId } })
      const id = createDocument(plain.db, { tenantId, title: 'Long read', pdf: await twoPagePdf() })
      const reply = await call(plain.url, 'POST', `/documents/${id}/pdf/ask`, { token: slow, body: { question: 'When is payment due?' } })
      assert.deepEqual([reply.status, reply.body.code], [502, 'ai_failed'])
    } finally {
      await plain.stop()
    }
  })
})

test('the demo organisations come with material for the assistant', async () => {
  const folder = tempFolder()
  const server = await startServer(folder.path + '/demo.sqlite')
  try {
    const { DEMO, seedDemo } = await import('../src/demo.ts')
    await seedDemo(server.db)
    const token = (await call(server.url, 'POST', '/auth/login', { body: { email: DEMO.plain.email, password: DEMO.password } })).body.session_token
    const [first, second] = (await call(server.url, 'GET', '/auth/me', { token })).body.tenants
    const listOf = async (tenantId: string) => {
      await call(server.url, 'POST', '/auth/tenant', { token, body: { tenant_id: tenantId } })
      return new Map<string, string>((await call(server.url, 'GET', '/documents', { token })).body.map((d: { title: string; id: string }) => [d.title, d.id]))
    }
    const demo = await listOf(first.id)
    const dated = await call(server.url, 'POST', `/documents/${demo.get('Service agreement')}/pdf/ask`, { token, body: { question: "Fill in today's date" } })
    assert.deepEqual(dated.body.fills.map((f: { label: string }) => f.label), ['Date'])
    const locked = await call(server.url, 'POST', `/documents/${demo.get('הסכם שכירות')}/pdf/ask`, { token, body: { question: 'Fill in the blanks' } })
    assert.equal(locked.body.fill_unavailable, 'locked')
    const forms = await listOf(second.id)
    const hebrew = await call(server.url, 'POST', `/documents/${forms.get('טופס פרטי ספק')}/pdf/ask`, { token, body: { question: 'מלאו את הפרטים החסרים' } })
    assert.equal(hebrew.body.fills[0].text, 'אדר הנדסה בע״מ')
    const scanned = await call(server.url, 'POST', `/documents/${forms.get('Scanned contract')}/pdf/ask`, { token, body: { question: 'What is this?' } })
    assert.equal(scanned.body.code, 'no_text')
    assert.ok(forms.has('Supplier registration form'))
  } finally {
    await server.stop()
    folder.remove()
  }
})
