// The assistant's flows: asking, filling, undoing, and the edits of proposals the panel dispatches.
import { runBusy, useBusy } from '../../core/busy'
import type { CloudOrigin } from '../../core/documentStore'
import { toast } from '../../core/toasts'
import { makeId } from '../../core/utils'
import { cloudErrorText, describeFailure } from '../cloudError'
import type { CloudDocument } from '../documents'
import type { AssistantRequests } from './requests'
import {
  askFailure,
  assistantBusy,
  doneEntry,
  fillable,
  fillFailureText,
  undoFailureText,
  type DoneEntry,
  type Gates,
} from './rules'
import type { AssistantStoreApi } from './store'
import { assistantTexts, filledToast } from './texts'

export type AssistantContext = {
  /** The open document's cloud origin (null for a local document or none), and whether it is ready. */
  document: () => { origin: CloudOrigin | null; ready: boolean }
  gates: () => Gates
}

export type AssistantDeps = {
  store: AssistantStoreApi
  requests: AssistantRequests
  /** Shows a new version of the open cloud document in place, the placed items kept. */
  reload: (record: CloudDocument) => Promise<void>
  context: AssistantContext
}

const warn = (what: string, error: unknown) => console.warn('cloud assistant:', what, describeFailure(error))

export type AssistantFlows = ReturnType<typeof createAssistantFlows>

export function createAssistantFlows({ store, requests, reload, context }: AssistantDeps) {
  const busy = () => assistantBusy(useBusy.getState().busy !== null, store.getState().entries)

  const doneEntryOf = (id: string): DoneEntry | null => {
    const entry = store.getState().entries.find((e) => e.id === id)
    return entry?.state === 'done' ? entry : null
  }

  /** Shows a new version under the busy indicator; false when it could not be shown. */
  async function show(text: typeof assistantTexts.loadingVersion, record: CloudDocument): Promise<boolean> {
    let shown = true
    await runBusy(text, async () => {
      try {
        await reload(record)
      } catch (error) {
        shown = false
        warn('the new version could not be shown:', error)
        toast('error', assistantTexts.versionNotLoaded, { body: cloudErrorText(error) })
      }
    })
    return shown
  }

  async function loadNewVersion(record: CloudDocument, version: number | null): Promise<void> {
    const shown = await show(assistantTexts.loadingVersion, record)
    if (shown && version !== null) toast('success', filledToast(version), { body: assistantTexts.filledBody })
  }

  /** Asks about the open document; `accepted` runs once the question is taken (the input then empties). */
  async function ask(text: string, accepted?: () => void): Promise<void> {
    const question = text.trim()
    const { origin, ready } = context.document()
    if (question === '' || busy() || !context.gates().available || !ready || !origin) return
    const documentId = origin.documentId
    const id = makeId('ai_')
    accepted?.()
    const s = store.getState()
    s.start(documentId)
    // A new question discards every earlier proposal, and with them their previews.
    for (const entry of s.entries) if (entry.state === 'done' && entry.fills.length > 0) s.update(entry.id, { fills: [] })
    s.add({ state: 'pending', id, question })
    let entry: DoneEntry
    try {
      entry = doneEntry(id, question, await requests.ask(documentId, question))
    } catch (error) {
      warn('the question failed:', error)
      store.getState().replace(id, { state: 'error', id, question, ...askFailure(error) })
      return
    }
    // Written only into its own entry: a conversation started afresh meanwhile no longer has it.
    store.getState().replace(id, entry)
    if (entry.res.applied && entry.res.document) await loadNewVersion(entry.res.document, entry.res.version)
  }

  /** Asks the failed question again, as a new entry. */
  async function retry(entryId: string): Promise<void> {
    const entry = store.getState().entries.find((e) => e.id === entryId)
    if (entry?.state === 'error') await ask(entry.question)
  }

  /** Applies the proposals with a text: the server makes a new version, which is shown at once. */
  async function fill(entryId: string): Promise<void> {
    const entry = doneEntryOf(entryId)
    const { origin } = context.document()
    if (!entry || !origin) return
    const sent = fillable(entry.fills)
    if (sent.length === 0 || entry.applying || busy() || !context.gates().fillAllowed) return
    store.getState().update(entryId, { applying: true })
    let answer: Awaited<ReturnType<AssistantRequests['fill']>>
    try {
      answer = await requests.fill(origin.documentId, origin.revision, sent)
    } catch (error) {
      warn('the fill was refused:', error)
      store.getState().update(entryId, { applying: false })
      toast('error', assistantTexts.fillFailed, { body: fillFailureText(error) })
      return
    }
    store.getState().update(entryId, { applying: false, fills: [], applied: { version: answer.version, fills: sent } })
    await loadNewVersion(answer.document, answer.version)
  }

  /** Restores the version before the applied fill. */
  async function undo(entryId: string): Promise<void> {
    const entry = doneEntryOf(entryId)
    const { origin } = context.document()
    if (!entry?.applied || entry.applying || entry.undone || !origin || busy()) return
    store.getState().update(entryId, { applying: true })
    let record: CloudDocument
    try {
      record = await requests.restore(origin.documentId, entry.applied.version - 1)
    } catch (error) {
      warn('the undo failed:', error)
      store.getState().update(entryId, { applying: false })
      toast('error', assistantTexts.undoFailed, { body: undoFailureText(error) })
      return
    }
    store.getState().update(entryId, { applying: false, undone: true })
    if (await show(assistantTexts.restoring, record)) toast('success', assistantTexts.restored)
  }

  const changeFills = (entryId: string, change: (fills: DoneEntry['fills']) => DoneEntry['fills']) => {
    const entry = doneEntryOf(entryId)
    if (entry && !entry.applying) store.getState().update(entryId, { fills: change(entry.fills) })
  }

  return {
    ask,
    retry,
    fill,
    undo,
    editProposal: (entryId: string, index: number, text: string) =>
      changeFills(entryId, (fills) => fills.map((fill, i) => (i === index ? { ...fill, text } : fill))),
    removeProposal: (entryId: string, index: number) => changeFills(entryId, (fills) => fills.filter((_, i) => i !== index)),
    cancelProposals: (entryId: string) => changeFills(entryId, () => []),
    busy,
  }
}
