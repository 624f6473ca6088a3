// The application's one assistant: its store, its flows over the API client and the open document,
// and the watch that keeps the previewed proposals current.
import { useMemo } from 'react'
import { useDocument, type OpenFile } from '../../core/documentStore'
import { api } from '../client'
import { reloadCloudVersion } from '../documentFlows'
import { hasOrganisation } from '../session'
import { useSession } from '../sessionStore'
import { createAssistantFlows } from './flows'
import { assistantRequests } from './requests'
import { assistantGates, previewedProposals, type Gates } from './rules'
import { createAssistantStore } from './store'

export const useAssistant = createAssistantStore()

const cloudOriginOf = (file: OpenFile | null) => (file && file.origin.kind === 'cloud' ? file.origin : null)

export const currentGates = (): Gates => assistantGates(useDocument.getState().file?.origin, hasOrganisation(useSession.getState()))

/** The gates for the views, recomputed when the open document's origin or the session changes. */
export function useGates(): Gates {
  const origin = useDocument((s) => s.file?.origin)
  const organisation = useSession(hasOrganisation)
  return useMemo(() => assistantGates(origin, organisation), [origin, organisation])
}

export const assistant = createAssistantFlows({
  store: useAssistant,
  requests: assistantRequests(api),
  reload: reloadCloudVersion,
  context: {
    document: () => {
      const { file, status } = useDocument.getState()
      return { origin: cloudOriginOf(file), ready: status === 'ready' }
    },
    gates: currentGates,
  },
})

/** Keeps `pending` equal to what the pages preview, whether or not the panel is shown. */
export function watchPreviews(): () => void {
  const recompute = () => {
    const { documentId, entries, pending, setPending } = useAssistant.getState()
    const next = previewedProposals(entries, documentId, cloudOriginOf(useDocument.getState().file), currentGates().fillAllowed)
    if (next !== pending && (next.length > 0 || pending.length > 0)) setPending(next)
  }
  const stop = [useAssistant.subscribe(recompute), useDocument.subscribe(recompute), useSession.subscribe(recompute)]
  recompute()
  return () => stop.forEach((unsubscribe) => unsubscribe())
}
