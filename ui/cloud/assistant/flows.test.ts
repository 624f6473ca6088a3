// The assistant's flows over the real request layer with a scripted server: asking, the conversation
// rules, filling, undoing and their failures.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useBusy } from '../../core/busy'
import type { CloudOrigin } from '../../core/documentStore'
import { useToasts } from '../../core/toasts'
import { createApiClient } from '../api'
import type { CloudDocument } from '../documents'
import { hang, json, scriptedFetch, type Recorded } from '../testing'
import { createAssistantFlows } from './flows'
import { assistantRequests } from './requests'
import { assistantGates, previewedProposals, type DoneEntry, type FillProposal } from './rules'
import { createAssistantStore } from './store'
import { askFailureTexts, notFilledTexts } from './texts'

const SERVER = 'http://127.0.0.1:9'
const record = (fields: Partial<CloudDocument> = {}): CloudDocument => ({
  id: 'd1', title: 'Lease', status: 'draft', revision: 'r5', updated_at: '2026-12-01T10:00:00Z', content: { kind: 'pdf', file: true }, ...fields,
})
const proposal = (fields: Partial<FillProposal> = {}): FillProposal => ({ page: 1, x: 72, y: 100, width: 150, height: 14, text: 'Dana Levi', label: 'Name: [___]', slot: 's1', ...fields })

type Answer = (request: Recorded, signal: AbortSignal | undefined) => Response | Promise<Response>
let answers: Record<string, Answer>
let requests: Recorded[]
let origin: CloudOrigin | null
let organisation: boolean
let reload: ReturnType<typeof vi.fn>

function setup() {
  const fake = scriptedFetch((request, signal) => {
    const path = request.url.slice(SERVER.length + '/api/v1'.length)
    const answer = answers[path]
    if (!answer) return json(404, { code: 'not_found', message: 'No such thing' })
    return answer(request, signal)
  })
  requests = fake.requests
  const api = createApiClient({ fetch: fake.fetch, server: () => SERVER, lang: () => 'en' })
  const store = createAssistantStore()
  const flows = createAssistantFlows({
    store,
    requests: assistantRequests(api),
    reload: reload as unknown as (record: CloudDocument) => Promise<void>,
    context: { document: () => ({ origin, ready: origin !== null }), gates: () => assistantGates(origin, organisation) },
  })
  return { store, flows }
}

const toasts = () => useToasts.getState().items.map((t) => ({ tone: t.tone, title: t.title.en, body: t.body?.en ?? null }))
const entries = (store: ReturnType<typeof createAssistantStore>) => store.getState().entries
const onlyDone = (store: ReturnType<typeof createAssistantStore>) => entries(store).filter((e): e is DoneEntry => e.state === 'done')
const asked = () => requests.filter((r) => r.url.endsWith('/pdf/ask')).map((r) => (r.body as { question: string }).question)

beforeEach(() => {
  origin = { kind: 'cloud', documentId: 'd1', revision: 'r5', signable: true, tenantId: 't1', status: 'draft' }
  organisation = true
  reload = vi.fn(async () => {})
  answers = {}
  useToasts.setState({ items: [] })
  useBusy.setState({ busy: null })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('asking', () => {
  it('a blank question sends nothing and adds no entry; a question is sent trimmed', async () => {
    const { store, flows } = setup()
    answers['/documents/d1/pdf/ask'] = () => json(200, { answer: 'Yes.', model: 'stand-in' })
    const accepted = vi.fn()
    await flows.ask(' \n\t ', accepted)
    expect(requests).toEqual([])
    expect(entries(store)).toEqual([])
    expect(accepted).not.toHaveBeenCalled()

    await flows.ask('  Who signs?\n', accepted)
    expect(accepted).toHaveBeenCalledTimes(1)
    expect(requests).toHaveLength(1)
    expect(requests[0]).toMatchObject({ method: 'POST', url: SERVER + '/api/v1/documents/d1/pdf/ask', body: { question: 'Who signs?' } })
    expect(entries(store)).toEqual([expect.objectContaining({ state: 'done', question: 'Who signs?', fills: [], applied: null })])
    expect(entries(store)[0].id).toMatch(/^ai_[0-9a-f]{12}$/)
  })

  it('nothing is asked when the assistant is not available, or while busy', async () => {
    const { store, flows } = setup()
    answers['/documents/d1/pdf/ask'] = (_, signal) => hang(signal)
    organisation = false
    await flows.ask('Q')
    organisation = true
    origin = { ...origin!, signable: false }
    await flows.ask('Q')
    origin = { ...origin, signable: true }
    useBusy.setState({ busy: { en: 'Saving…', he: 'שומר…' } })
    await flows.ask('Q')
    useBusy.setState({ busy: null })
    expect(requests).toHaveLength(0)

    void flows.ask('first')
    await vi.waitFor(() => expect(requests).toHaveLength(1))
    expect(flows.busy()).toBe(true)
    await flows.ask('second while the first is read')
    expect(asked()).toEqual(['first'])
    expect(entries(store).map((e) => e.state)).toEqual(['pending'])
  })

  it('a second question drops the proposals (and previews) of the first; the answer is written into its own entry', async () => {
    const { store, flows } = setup()
    let n = 0
    answers['/documents/d1/pdf/ask'] = () => json(200, { fills: [proposal({ text: `value ${++n}` })], missing: ['Tax number', 'IBAN'], model: 'stand-in' })
    await flows.ask('Fill in the blanks')
    const previews = () => previewedProposals(entries(store), store.getState().documentId, origin, assistantGates(origin, organisation).fillAllowed)
    expect(previews().map((p) => p.text)).toEqual(['value 1'])

    await flows.ask('Fill in the blanks again')
    const [first, second] = onlyDone(store)
    expect(first.fills).toEqual([])
    expect(second.fills.map((p) => p.text)).toEqual(['value 2'])
    expect(second.res.missing).toEqual(['Tax number', 'IBAN'])
    expect(previews().map((p) => p.text)).toEqual(['value 2'])
  })

  it('an answer the server already applied loads the new version and says so', async () => {
    const { store, flows } = setup()
    const newVersion = record({ revision: 'r6' })
    answers['/documents/d1/pdf/ask'] = () => json(200, { fills: [proposal()], applied: true, version: 6, document: newVersion, model: 'stand-in' })
    await flows.ask("Fill in today's date")
    expect(onlyDone(store)[0]).toMatchObject({ fills: [], applied: { version: 6, fills: [proposal()] } })
    expect(reload).toHaveBeenCalledWith(newVersion)
    expect(toasts()).toEqual([{ tone: 'success', title: 'Filled in — version 6 created', body: 'The original file is kept unchanged in Nibora.' }])
  })

  it.each(Object.keys(askFailureTexts))('a question answered %s stays as an error entry with its text', async (code) => {
    const { store, flows } = setup()
    answers['/documents/d1/pdf/ask'] = () => json(code === 'no_text' ? 422 : 503, { code, message: 'server words' })
    await flows.ask('Summarize the document')
    expect(entries(store)).toEqual([expect.objectContaining({ state: 'error', question: 'Summarize the document', code, message: askFailureTexts[code] })])
    expect(console.warn).toHaveBeenCalledWith('cloud assistant:', 'the question failed:', expect.stringContaining(code))
  })

  it('Retry asks the failed question again as a new entry', async () => {
    const { store, flows } = setup()
    let calls = 0
    answers['/documents/d1/pdf/ask'] = () => (++calls === 1 ? json(502, { code: 'ai_failed', message: 'model down' }) : json(200, { answer: 'Two parties.' }))
    await flows.ask('Who are the parties?')
    const failed = entries(store)[0]
    await flows.retry(failed.id)
    expect(asked()).toEqual(['Who are the parties?', 'Who are the parties?'])
    expect(entries(store).map((e) => e.state)).toEqual(['error', 'done'])
    expect(entries(store)[1].id).not.toBe(failed.id)
  })

  it('a question the server never answers ends at its time-out, as an error entry', async () => {
    vi.useFakeTimers()
    const { store, flows } = setup()
    answers['/documents/d1/pdf/ask'] = (_, signal) => hang(signal)
    const asking = flows.ask('x'.repeat(10_000))
    await vi.advanceTimersByTimeAsync(180_000)
    await asking
    expect(entries(store)).toEqual([expect.objectContaining({ state: 'error', code: 'timeout', message: expect.objectContaining({ en: "The server didn't answer in time" }) })])
    expect(flows.busy()).toBe(false)
  })
})

describe('the conversation', () => {
  it('belongs to one document: the same document keeps it, another starts afresh and drops late answers', async () => {
    const { store, flows } = setup()
    let release: (response: Response) => void = () => {}
    answers['/documents/d1/pdf/ask'] = () => json(200, { answer: 'One.' })
    store.getState().start('d1')
    await flows.ask('First question')
    store.getState().start('d1')
    expect(entries(store)).toHaveLength(1)

    answers['/documents/d1/pdf/ask'] = () => new Promise<Response>((resolve) => (release = resolve))
    const late = flows.ask('Second question')
    await vi.waitFor(() => expect(requests).toHaveLength(2))
    store.getState().start('d2')
    expect(store.getState()).toMatchObject({ documentId: 'd2', entries: [], pending: [] })
    release(json(200, { answer: 'Two.' }))
    await late
    expect(entries(store)).toEqual([])
  })

  it('the store merges changes only into answered entries', () => {
    const store = createAssistantStore()
    store.getState().add({ state: 'pending', id: 'ai_1', question: 'q' })
    store.getState().update('ai_1', { applying: true })
    expect(entries(store)[0]).toEqual({ state: 'pending', id: 'ai_1', question: 'q' })
  })
})

describe('filling', () => {
  async function answered(fills: FillProposal[]) {
    const { store, flows } = setup()
    answers['/documents/d1/pdf/ask'] = () => json(200, { fills, model: 'stand-in' })
    await flows.ask('Fill in the blanks')
    return { store, flows, id: entries(store)[0].id }
  }

  it('sends the revision and the proposals with a text, as received and as typed; the new version is shown', async () => {
    const fills = [proposal({ slot: 'a', extra: { kept: true } }), proposal({ slot: 'b', text: 'x' }), proposal({ slot: 'c', text: 'Haifa' })]
    const { store, flows, id } = await answered(fills)
    flows.editProposal(id, 0, '  Dana Levi ')
    flows.editProposal(id, 1, '   ')
    const newVersion = record({ revision: 'r6' })
    answers['/documents/d1/pdf/fill'] = () => json(200, { document: newVersion, version: 6 })
    await flows.fill(id)

    const sent = [proposal({ slot: 'a', extra: { kept: true }, text: '  Dana Levi ' }), proposal({ slot: 'c', text: 'Haifa' })]
    expect(requests.at(-1)).toMatchObject({ url: SERVER + '/api/v1/documents/d1/pdf/fill', body: { revision: 'r5', fills: sent } })
    expect(onlyDone(store)[0]).toMatchObject({ fills: [], applying: false, applied: { version: 6, fills: sent } })
    expect(reload).toHaveBeenCalledWith(newVersion)
    expect(toasts()).toEqual([{ tone: 'success', title: 'Filled in — version 6 created', body: 'The original file is kept unchanged in Nibora.' }])
  })

  it('with every text blank, or on a locked document, nothing is sent', async () => {
    const { flows, id } = await answered([proposal({ text: ' ' })])
    answers['/documents/d1/pdf/fill'] = () => json(200, { document: record(), version: 6 })
    await flows.fill(id)
    flows.editProposal(id, 0, 'Dana')
    origin = { ...origin!, status: 'sent' }
    await flows.fill(id)
    expect(requests.filter((r) => r.url.endsWith('/pdf/fill'))).toEqual([])
  })

  it.each([
    ['409 locked', json(409, { code: 'locked', message: 'Locked' }), notFilledTexts.locked.en],
    ['409 for another reason', json(409, { code: 'revision_conflict', message: 'Stale' }), notFilledTexts.conflict.en],
    ['403', json(403, { code: 'forbidden', message: 'You may not edit this document' }), 'You may not edit this document'],
  ])('a refused fill (%s) keeps the version and the proposals, editable', async (_, response, body) => {
    const { store, flows, id } = await answered([proposal()])
    answers['/documents/d1/pdf/fill'] = () => response
    await flows.fill(id)
    expect(onlyDone(store)[0]).toMatchObject({ fills: [proposal()], applying: false, applied: null })
    expect(reload).not.toHaveBeenCalled()
    expect(toasts()).toEqual([{ tone: 'error', title: "Couldn't apply the fills", body }])
    expect(console.warn).toHaveBeenCalledWith('cloud assistant:', 'the fill was refused:', expect.any(String))
    flows.editProposal(id, 0, 'Noa')
    expect(onlyDone(store)[0].fills[0].text).toBe('Noa')
  })

  it('remove and Cancel drop proposals; nothing changes while a fill runs', async () => {
    const { store, flows, id } = await answered([proposal({ slot: 'a' }), proposal({ slot: 'b' })])
    flows.removeProposal(id, 0)
    expect(onlyDone(store)[0].fills.map((p) => p.slot)).toEqual(['b'])
    let release: (response: Response) => void = () => {}
    answers['/documents/d1/pdf/fill'] = () => new Promise<Response>((resolve) => (release = resolve))
    const filling = flows.fill(id)
    await vi.waitFor(() => expect(onlyDone(store)[0].applying).toBe(true))
    flows.cancelProposals(id)
    flows.editProposal(id, 0, 'changed')
    await flows.fill(id)
    expect(onlyDone(store)[0].fills.map((p) => p.text)).toEqual(['Dana Levi'])
    release(json(409, { code: 'locked' }))
    await filling
    flows.cancelProposals(id)
    expect(onlyDone(store)[0].fills).toEqual([])
    expect(requests.filter((r) => r.url.endsWith('/pdf/fill'))).toHaveLength(1)
  })
})

describe('undoing', () => {
  async function filled() {
    const { store, flows } = setup()
    answers['/documents/d1/pdf/ask'] = () => json(200, { fills: [proposal()] })
    answers['/documents/d1/pdf/fill'] = () => json(200, { document: record({ revision: 'r8' }), version: 8 })
    await flows.ask('Fill in the blanks')
    const id = entries(store)[0].id
    await flows.fill(id)
    useToasts.setState({ items: [] })
    reload.mockClear()
    return { store, flows, id }
  }

  it('restores the version before the fill and shows it', async () => {
    const { store, flows, id } = await filled()
    const restored = record({ revision: 'r9' })
    answers['/documents/d1/pdf/restore'] = () => json(200, restored)
    await flows.undo(id)
    expect(requests.at(-1)).toMatchObject({ url: SERVER + '/api/v1/documents/d1/pdf/restore', body: { version: 7 } })
    expect(onlyDone(store)[0]).toMatchObject({ undone: true, applying: false })
    expect(reload).toHaveBeenCalledWith(restored)
    expect(toasts()).toEqual([{ tone: 'success', title: 'The fills were undone — the previous version was restored', body: null }])
    await flows.undo(id)
    expect(requests.filter((r) => r.url.endsWith('/pdf/restore'))).toHaveLength(1)
  })

  it('a failed undo leaves the entry as it was and says why', async () => {
    const { store, flows, id } = await filled()
    answers['/documents/d1/pdf/restore'] = () => json(409, { code: 'conflict', message: 'The document changed after this fill' })
    await flows.undo(id)
    expect(onlyDone(store)[0]).toMatchObject({ undone: false, applying: false, applied: { version: 8 } })
    expect(reload).not.toHaveBeenCalled()
    expect(toasts()).toEqual([{ tone: 'error', title: "Couldn't undo", body: 'The document changed after this fill' }])
  })

  it('a new version that cannot be downloaded is reported, not hidden', async () => {
    const { flows, id } = await filled()
    answers['/documents/d1/pdf/restore'] = () => json(200, record({ revision: 'r9' }))
    reload.mockRejectedValueOnce(new Error('download failed'))
    await flows.undo(id)
    expect(toasts()).toEqual([{ tone: 'error', title: "The new version couldn't be shown", body: 'Something went wrong — try again' }])
    expect(console.warn).toHaveBeenCalledWith('cloud assistant:', 'the new version could not be shown:', 'download failed')
  })
})
