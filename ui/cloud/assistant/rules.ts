// The assistant's rules: what the server's answers may hold, the gates, which proposals are filled
// and previewed, how a preview's text is sized, and the texts of its failures.
import type { CloudOrigin, DocumentOrigin } from '../../core/documentStore'
import type { Bilingual } from '../../core/lang'
import { ApiError } from '../api'
import { cloudErrorText, cloudErrorTexts } from '../cloudError'
import { asDocument, EDITABLE_STATUSES, type CloudDocument } from '../documents'
import { askFailureTexts, assistantTexts, notFilledTexts, quickPromptTexts } from './texts'

/** A value the assistant proposes for a blank, in page units; kept with every field the server sent. */
export type FillProposal = {
  page: number
  x: number
  y: number
  width: number
  height: number
  text: string
  label?: unknown
  slot?: unknown
  size?: unknown
  align?: unknown
  [field: string]: unknown
}

/** The answer to a question, with absent lists made empty. */
export type AskAnswer = {
  answer: string
  fills: FillProposal[]
  missing: string[]
  applied: boolean
  version: number | null
  document: CloudDocument | null
  fill_unavailable: string | null
  model: string
}

export type Applied = { version: number; fills: FillProposal[] }

export type PendingEntry = { state: 'pending'; id: string; question: string }
export type DoneEntry = {
  state: 'done'
  id: string
  question: string
  res: AskAnswer
  fills: FillProposal[]
  applied: Applied | null
  applying: boolean
  undone: boolean
}
export type ErrorEntry = { state: 'error'; id: string; question: string; code: string; message: Bilingual }
export type Entry = PendingEntry | DoneEntry | ErrorEntry

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

/** A proposal that can be drawn and sent back, or null: a page from 1, a box of positive size, a text. */
export function asProposal(value: unknown): FillProposal | null {
  if (!isObject(value)) return null
  const { page, x, y, width, height, text } = value
  if (typeof page !== 'number' || !Number.isInteger(page) || page < 1) return null
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height) || width <= 0 || height <= 0) return null
  if (typeof text !== 'string') return null
  return { ...value, page, x, y, width, height, text }
}

const proposalList = (value: unknown) => (Array.isArray(value) ? value.map(asProposal).filter((p): p is FillProposal => p !== null) : [])

/** The answer of `/pdf/ask` as the interface reads it; anything missing or malformed counts as absent. */
export function asAnswer(value: unknown): AskAnswer {
  if (!isObject(value)) throw new Error('the server sent no answer')
  const version = value.version
  let document: CloudDocument | null = null
  try {
    document = value.document === undefined || value.document === null ? null : asDocument(value.document)
  } catch {
    document = null
  }
  return {
    answer: typeof value.answer === 'string' ? value.answer : '',
    fills: proposalList(value.fills),
    missing: Array.isArray(value.missing) ? value.missing.filter((item): item is string => typeof item === 'string' && item.trim() !== '') : [],
    applied: value.applied === true,
    version: typeof version === 'number' && Number.isInteger(version) ? version : null,
    document,
    fill_unavailable: typeof value.fill_unavailable === 'string' && value.fill_unavailable !== '' ? value.fill_unavailable : null,
    model: typeof value.model === 'string' ? value.model : '',
  }
}

/** The answer of `/pdf/fill`: the record of the new version and its number. */
export function asFillAnswer(value: unknown): { document: CloudDocument; version: number } {
  if (!isObject(value) || typeof value.version !== 'number' || !Number.isInteger(value.version)) throw new Error('the server sent no version')
  return { document: asDocument(value.document), version: value.version }
}

/** The conversation entry an answer makes: applied by the server, or proposals to check. */
export function doneEntry(id: string, question: string, res: AskAnswer): DoneEntry {
  const applied = res.applied && res.version !== null
  return {
    state: 'done',
    id,
    question,
    res,
    fills: applied ? [] : res.fills,
    applied: applied ? { version: res.version!, fills: res.fills } : null,
    applying: false,
    undone: false,
  }
}

export type Notice = 'notSignable' | 'signIn' | 'notCloud'
export type Gates = { available: boolean; fillAllowed: boolean; notice: Notice | null }

/** Whether the assistant works for the open document, whether it may fill it, and otherwise why not. */
export function assistantGates(origin: DocumentOrigin | null | undefined, signedInWithOrganisation: boolean): Gates {
  if (!origin || origin.kind !== 'cloud') return { available: false, fillAllowed: false, notice: 'notCloud' }
  if (!signedInWithOrganisation) return { available: false, fillAllowed: false, notice: 'signIn' }
  if (!origin.signable) return { available: false, fillAllowed: false, notice: 'notSignable' }
  return { available: true, fillAllowed: EDITABLE_STATUSES.includes(origin.status), notice: null }
}

/** An assistant request runs, or another document-changing flow holds the busy indicator. */
export const assistantBusy = (appBusy: boolean, entries: readonly Entry[]) =>
  appBusy || entries.some((entry) => entry.state === 'pending' || (entry.state === 'done' && entry.applying))

/** The proposals that go into a fill: those whose text is not blank, their texts as typed. */
export const fillable = (fills: readonly FillProposal[]) => fills.filter((fill) => fill.text.trim() !== '')

/**
 * What the pages preview: the proposals of the newest answer that still holds some, only for the
 * document the conversation belongs to and only while it may be filled.
 */
export function previewedProposals(entries: readonly Entry[], conversationOf: string | null, open: CloudOrigin | null, fillAllowed: boolean): FillProposal[] {
  if (!open || !fillAllowed || conversationOf === null || conversationOf !== open.documentId) return []
  for (let i = entries.length - 1; i >= 0; i--) {
    const entry = entries[i]
    if (entry.state === 'done' && entry.fills.length > 0) return entry.fills
  }
  return []
}

/** The preview's font size in page units: the proposal's own, else 0.8 of the box height, at most 14. */
export function previewFontSize(proposal: Pick<FillProposal, 'size' | 'height'>): number {
  const size = proposal.size
  return finite(size) && size > 0 ? size : Math.min(14, 0.8 * proposal.height)
}

export const previewAlign = (align: unknown): 'left' | 'right' | 'center' => (align === 'left' || align === 'right' ? align : 'center')

/** A proposal's identity among its siblings: its page and slot, else its place in the list. */
export const proposalKey = (proposal: FillProposal, index: number) =>
  proposal.slot === undefined || proposal.slot === null ? `${proposal.page}#${index}` : `${proposal.page}:${JSON.stringify(proposal.slot)}`

/** The label as the list shows it: its first "[___]" as "___". */
export const shownLabel = (label: unknown) => (typeof label === 'string' ? label.replace('[___]', '___') : '')

/** How a failed question reads in the conversation: the assistant's text for its code, else the cloud error text. */
export function askFailure(error: unknown): { code: string; message: Bilingual } {
  const code = error instanceof ApiError ? error.code : ''
  return { code, message: Object.hasOwn(askFailureTexts, code) ? askFailureTexts[code] : cloudErrorText(error) }
}

/** The body of the toast of a refused fill: a 409 is the locked or the conflict text. */
export function fillFailureText(error: unknown): Bilingual {
  if (error instanceof ApiError && error.status === 409) return error.code === 'locked' ? notFilledTexts.locked : notFilledTexts.conflict
  return cloudErrorText(error)
}

/** The body of the toast of a failed undo; a 409 the server did not explain reads as the conflict text. */
export function undoFailureText(error: unknown): Bilingual {
  const text = cloudErrorText(error)
  return error instanceof ApiError && error.status === 409 && text === cloudErrorTexts.generic ? notFilledTexts.conflict : text
}

/** The warning under an answer, when the server did not fill and says why. */
export function notFilledText(res: AskAnswer): Bilingual | null {
  if (res.fill_unavailable === null || (res.fills.length === 0 && res.answer.trim() !== '')) return null
  const reason = res.fill_unavailable
  return reason === 'locked' || reason === 'permission' ? notFilledTexts[reason] : notFilledTexts.conflict
}

export const noticeText = (notice: Notice): Bilingual => assistantTexts[notice]

export function placeholder(gates: Gates): Bilingual {
  if (!gates.available) return assistantTexts.placeholderNone
  return gates.fillAllowed ? assistantTexts.placeholderFill : assistantTexts.placeholderAsk
}

export const quickPrompts = (fillAllowed: boolean) => quickPromptTexts.filter((prompt) => fillAllowed || !prompt.fill).map((prompt) => prompt.text)

/**
 * The longest question the input takes. Questions are short; the limit keeps a pasted document
 * from being sent as a question.
 */
export const QUESTION_LIMIT = 10_000
