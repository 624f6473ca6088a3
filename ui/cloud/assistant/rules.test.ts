// The assistant's rules: answers as read, gates, previews, sizes, labels and failure texts.
import { describe, expect, it } from 'vitest'
import type { CloudOrigin, DocumentOrigin } from '../../core/documentStore'
import { ApiError } from '../api'
import { cloudErrorTexts } from '../cloudError'
import {
  asAnswer,
  askFailure,
  assistantBusy,
  assistantGates,
  doneEntry,
  fillable,
  fillFailureText,
  notFilledText,
  placeholder,
  previewAlign,
  previewedProposals,
  previewFontSize,
  quickPrompts,
  shownLabel,
  undoFailureText,
  type Entry,
  type FillProposal,
} from './rules'
import { askFailureTexts, assistantTexts, notFilledTexts } from './texts'

const origin = (fields: Partial<CloudOrigin> = {}): CloudOrigin => ({
  kind: 'cloud', documentId: 'd1', revision: 3, signable: true, tenantId: 't1', status: 'draft', ...fields,
})
const proposal = (fields: Partial<FillProposal> = {}): FillProposal => ({ page: 1, x: 10, y: 20, width: 100, height: 10, text: 'Dana', ...fields })
const done = (id: string, fills: FillProposal[]): Entry => ({ ...doneEntry(id, 'q', asAnswer({ fills })), fills })

describe('gates', () => {
  it.each<[string, DocumentOrigin | null, boolean, { available: boolean; fillAllowed: boolean; notice: string | null }]>([
    ['no document', null, true, { available: false, fillAllowed: false, notice: 'notCloud' }],
    ['a local document', { kind: 'local', path: '/a.pdf' }, true, { available: false, fillAllowed: false, notice: 'notCloud' }],
    ['a cloud document, no organisation', origin(), false, { available: false, fillAllowed: false, notice: 'signIn' }],
    ['a cloud document made in the web application', origin({ signable: false }), true, { available: false, fillAllowed: false, notice: 'notSignable' }],
    ['a draft', origin({ status: 'draft' }), true, { available: true, fillAllowed: true, notice: null }],
    ['pending approval', origin({ status: 'pending_approval' }), true, { available: true, fillAllowed: true, notice: null }],
    ['ready', origin({ status: 'ready' }), true, { available: true, fillAllowed: true, notice: null }],
    ['approved', origin({ status: 'approved' }), true, { available: true, fillAllowed: true, notice: null }],
    ['sent (locked)', origin({ status: 'sent' }), true, { available: true, fillAllowed: false, notice: null }],
    ['signed (locked)', origin({ status: 'signed' }), true, { available: true, fillAllowed: false, notice: null }],
  ])('%s', (_, documentOrigin, organisation, gates) => {
    expect(assistantGates(documentOrigin, organisation)).toEqual(gates)
  })

  it('the placeholder and the quick prompts follow the gates', () => {
    expect(placeholder(assistantGates(origin(), true))).toBe(assistantTexts.placeholderFill)
    expect(placeholder(assistantGates(origin({ status: 'sent' }), true))).toBe(assistantTexts.placeholderAsk)
    expect(placeholder(assistantGates(null, true))).toBe(assistantTexts.placeholderNone)
    expect(quickPrompts(true).map((p) => p.en)).toEqual([
      'Fill in the blanks', "Fill in today's date", 'Summarize the document',
      'Who are the parties and what are their obligations?', 'Which dates and amounts appear?',
    ])
    expect(quickPrompts(false).map((p) => p.en)).toEqual(['Summarize the document', 'Who are the parties and what are their obligations?', 'Which dates and amounts appear?'])
  })

  it('busy: the busy indicator, a question under way, or a fill or undo under way', () => {
    const idle = done('a', [proposal()])
    expect(assistantBusy(false, [idle])).toBe(false)
    expect(assistantBusy(true, [idle])).toBe(true)
    expect(assistantBusy(false, [idle, { state: 'pending', id: 'b', question: 'q' }])).toBe(true)
    expect(assistantBusy(false, [{ ...(idle as Extract<Entry, { state: 'done' }>), applying: true }])).toBe(true)
    expect(assistantBusy(false, [{ state: 'error', id: 'c', question: 'q', code: '', message: cloudErrorTexts.generic }])).toBe(false)
  })
})

describe('answers', () => {
  it('absent lists are empty; malformed proposals are dropped; a kept proposal carries every field back', () => {
    const res = asAnswer({
      answer: 'Two blanks',
      fills: [
        proposal({ slot: { n: 1 }, extra: 'kept', size: 9, align: 'right' }),
        { page: 0, x: 1, y: 1, width: 1, height: 1, text: 'a' },
        { page: 1, x: 1, y: 1, width: -1, height: 1, text: 'a' },
        { page: 1, x: 'a', y: 1, width: 1, height: 1, text: 'a' },
        { page: 1.5, x: 1, y: 1, width: 1, height: 1, text: 'a' },
        { page: 1, x: 1, y: 1, width: 1, height: 1 },
        null,
      ],
      model: 'stand-in',
    })
    expect(res.fills).toEqual([proposal({ slot: { n: 1 }, extra: 'kept', size: 9, align: 'right' })])
    expect(asAnswer({})).toMatchObject({ answer: '', fills: [], missing: [], applied: false, version: null, document: null, fill_unavailable: null, model: '' })
    expect(() => asAnswer('text')).toThrow()
  })

  it('applied with a version: the applied box holds the fills, nothing is left to propose', () => {
    const applied = doneEntry('a', 'q', asAnswer({ fills: [proposal()], applied: true, version: 4 }))
    expect(applied).toMatchObject({ fills: [], applied: { version: 4, fills: [proposal()] } })
    const proposed = doneEntry('b', 'q', asAnswer({ fills: [proposal()], applied: false, version: 4 }))
    expect(proposed).toMatchObject({ fills: [proposal()], applied: null })
    // "applied" without a version cannot be undone: the fills stay proposals.
    expect(doneEntry('c', 'q', asAnswer({ fills: [proposal()], applied: true }))).toMatchObject({ fills: [proposal()], applied: null })
  })

  it.each([
    ['locked with proposals', { fill_unavailable: 'locked', fills: [proposal()], answer: 'x' }, notFilledTexts.locked],
    ['permission without an answer text', { fill_unavailable: 'permission' }, notFilledTexts.permission],
    ['an unknown reason reads as a conflict', { fill_unavailable: 'elsewhere' }, notFilledTexts.conflict],
    ['an answer text and no proposals: no warning', { fill_unavailable: 'locked', answer: 'The date is …' }, null],
    ['no reason', { fills: [proposal()] }, null],
  ])('why nothing was filled: %s', (_, answer, text) => {
    expect(notFilledText(asAnswer(answer))).toEqual(text)
  })
})

describe('proposals and previews', () => {
  it('blank texts are not filled; texts go as typed', () => {
    const fills = [proposal({ text: ' Dana ' }), proposal({ text: '   ' }), proposal({ text: '' }), proposal({ text: '\n' })]
    expect(fillable(fills)).toEqual([proposal({ text: ' Dana ' })])
  })

  it.each([
    [{ height: 10 }, 8],
    [{ height: 30 }, 14],
    [{ height: 17.5 }, 14],
    [{ height: 5 }, 4],
    [{ height: 30, size: 9 }, 9],
    [{ height: 10, size: 0 }, 8],
    [{ height: 10, size: '12' }, 8],
  ])('a preview of %j is drawn at %s points', (fields, size) => {
    expect(previewFontSize(fields)).toBeCloseTo(size, 10)
  })

  it.each([['left', 'left'], ['right', 'right'], ['center', 'center'], ['start', 'center'], [undefined, 'center']])('align %s → %s', (align, shown) => {
    expect(previewAlign(align)).toBe(shown)
  })

  it.each([
    ['Date: [___]', 'Date: ___'],
    ['[___] and [___]', '___ and [___]'],
    ['Name', 'Name'],
    [undefined, ''],
    [42, ''],
  ])('the label %j shows as %j', (label, shown) => {
    expect(shownLabel(label)).toBe(shown)
  })

  const a = [proposal({ text: 'first' })]
  const b = [proposal({ text: 'second' })]
  it.each<[string, Entry[], string | null, CloudOrigin | null, boolean, FillProposal[]]>([
    ['the newest answer that holds proposals', [done('1', a), done('2', b)], 'd1', origin(), true, b],
    ['an older one when the newest holds none', [done('1', a), done('2', [])], 'd1', origin(), true, a],
    ['none after an error', [{ state: 'error', id: '1', question: 'q', code: '', message: cloudErrorTexts.generic }], 'd1', origin(), true, []],
    ['none on a locked document', [done('1', a)], 'd1', origin({ status: 'sent' }), false, []],
    ['none on another document', [done('1', a)], 'd1', origin({ documentId: 'd2' }), true, []],
    ['none without a cloud document', [done('1', a)], 'd1', null, true, []],
    ['none before a conversation', [], null, origin(), true, []],
  ])('previews: %s', (_, entries, conversationOf, open, fillAllowed, shown) => {
    expect(previewedProposals(entries, conversationOf, open, fillAllowed)).toEqual(shown)
  })
})

describe('failure texts', () => {
  it.each(Object.keys(askFailureTexts))('a question answered %s shows its own text', (code) => {
    expect(askFailure(new ApiError(503, code, 'server words'))).toEqual({ code, message: askFailureTexts[code] })
  })

  it.each([
    [new ApiError(403, 'forbidden', 'Not in this organization'), { code: 'forbidden', message: { en: 'Not in this organization', he: 'Not in this organization' } }],
    [new ApiError(502, 'error', 'HTTP 502'), { code: 'error', message: cloudErrorTexts.generic }],
    [new ApiError(0, 'timeout', 'timeout'), { code: 'timeout', message: cloudErrorTexts.timeout }],
    [new Error("the server's answer is not JSON"), { code: '', message: cloudErrorTexts.generic }],
  ])('any other failure of a question shows the cloud error text (%s)', (error, failure) => {
    expect(askFailure(error)).toEqual(failure)
  })

  it.each([
    ['409 locked', new ApiError(409, 'locked', 'Locked'), notFilledTexts.locked],
    ['409 with another code', new ApiError(409, 'conflict', 'Stale revision'), notFilledTexts.conflict],
    ['409 without a code', new ApiError(409, 'error', 'HTTP 409'), notFilledTexts.conflict],
    ['403 with a message', new ApiError(403, 'forbidden', 'No permission here'), { en: 'No permission here', he: 'No permission here' }],
    ['403 without a message', new ApiError(403, 'error', 'HTTP 403'), cloudErrorTexts.generic],
    ['no answer', new ApiError(0, 'network', 'network'), cloudErrorTexts.network],
  ])('a refused fill (%s)', (_, error, text) => {
    expect(fillFailureText(error)).toEqual(text)
  })

  it('a refused undo shows the server message, and an unexplained 409 as the conflict', () => {
    expect(undoFailureText(new ApiError(409, 'conflict', 'The document has a newer version'))).toEqual({ en: 'The document has a newer version', he: 'The document has a newer version' })
    expect(undoFailureText(new ApiError(409, 'error', 'HTTP 409'))).toBe(notFilledTexts.conflict)
    expect(undoFailureText(new ApiError(500, 'error', 'HTTP 500'))).toBe(cloudErrorTexts.generic)
  })
})
