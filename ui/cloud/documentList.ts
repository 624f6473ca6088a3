// The documents panel's list: a search waits 300 ms after the last change (none when cleared), a newer
// run replaces an older one, and the list on screen stays until a newer answer arrives.
import { cloudErrorText, describeFailure } from './cloudError'
import { sortByUpdated, type CloudDocument } from './documents'
import type { Bilingual } from '../core/lang'

export const SEARCH_WAIT_MS = 300

export type ListState = { records: CloudDocument[] | null; error: Bilingual | null }

export type DocumentList = {
  /** Starts a run for this search text; an older run's wait is cancelled and its answer dropped. */
  run: (search: string) => void
  /** Stops every pending run (the panel went away). */
  stop: () => void
}

export function createDocumentList(
  list: (search: string, signal: AbortSignal) => Promise<CloudDocument[]>,
  onChange: (change: Partial<ListState>) => void,
): DocumentList {
  let current = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  let controller: AbortController | null = null

  async function fetchFor(run: number, search: string, signal: AbortSignal) {
    try {
      const records = sortByUpdated(await list(search.trim(), signal))
      if (run === current) onChange({ records, error: null })
    } catch (error) {
      if (run !== current) return
      console.warn('cloud documents:', describeFailure(error))
      onChange({ error: cloudErrorText(error) })
    }
  }

  return {
    run(search) {
      const run = ++current
      clearTimeout(timer)
      controller?.abort()
      const own = new AbortController()
      controller = own
      onChange({ error: null })
      if (search === '') void fetchFor(run, search, own.signal)
      else timer = setTimeout(() => void fetchFor(run, search, own.signal), SEARCH_WAIT_MS)
    },
    stop() {
      current++
      clearTimeout(timer)
      controller?.abort()
    },
  }
}
