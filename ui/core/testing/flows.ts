// Set-up shared by browser tests of the flows that run against the stand-in platform adapter.
import { expect, vi } from 'vitest'
import { useDocument } from '../documentStore'
import { useLang } from '../lang'
import { openFromPicker } from '../openFlows'
import { useRecent } from '../recentFiles'
import { useToasts } from '../toasts'
import { adapter } from './standInPlatform'

export { adapter, makePdf } from './standInPlatform'

/**
 * Opens `bytes` as /docs/contract.pdf, picked in the open dialog, and checks that it is shown. Opening
 * takes the bytes over, so a copy goes and the caller's stay usable.
 */
export async function openContract(bytes: Uint8Array) {
  adapter.pickPdf.mockResolvedValueOnce({ name: 'contract.pdf', bytes: bytes.slice(), path: '/docs/contract.pdf' })
  await openFromPicker()
  expect(useDocument.getState().status).toBe('ready')
}

/** Before each test: fresh spies, no document, no recent files, no toasts, English. */
export function resetFlows() {
  vi.clearAllMocks()
  useDocument.getState().close()
  useRecent.getState().clear()
  useToasts.setState({ items: [] })
  useLang.getState().setLang('en')
}
