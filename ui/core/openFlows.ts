// The user-level flows that bring a document in (file dialog, path, drop, sample) and close it; saving a
// copy is the signing part's (signing/saveCopy), as the copy has the placed items drawn in.
import { confirm } from './confirm'
import { takeOpenTicket, useDocument, type DocumentFile, type OpenTicket } from './documentStore'
import { pickText, same, type Bilingual } from './lang'
import { isTooLarge, MAX_OPEN_BYTES } from './fileLimits'
import { firstPdfPath, isPdfFile } from './pdfName'
import { platform, type DroppedFile, type OpenedFile } from './platform'
import { useRecent } from './recentFiles'
import { toast } from './toasts'
import { useView, type ViewStore } from './viewStore'

export type OpenRequest = DocumentFile

export const texts = {
  openFailed: { en: "The file couldn't be opened", he: 'לא ניתן לפתוח את הקובץ' },
  pathFailed: { en: "The file wasn't found or can't be read", he: 'הקובץ לא נמצא או שאין גישה אליו' },
  onlyPdf: { en: 'Only PDF files can be opened', he: 'אפשר לפתוח רק קובצי PDF' },
  discardTitle: { en: "The signatures aren't saved", he: 'החתימות עוד לא נשמרו' },
  discardBody: {
    en: "The signatures you placed aren't in the file yet. Continue without saving them?",
    he: 'החתימות שהוספתם עוד לא נשמרו בקובץ. להמשיך בלי לשמור אותן?',
  },
  discardConfirm: { en: 'Continue without saving', he: 'המשך בלי לשמור' },
  sampleName: { en: 'Sample document.pdf', he: 'מסמך לדוגמה.pdf' },
  tooLarge: { en: 'The file is too large to open', he: 'הקובץ גדול מכדי לפתוח אותו' },
  tooLargeBody: { en: 'PDF files of up to 256 MB can be opened.', he: 'אפשר לפתוח קובצי PDF של עד 256MB.' },
} satisfies Record<string, Bilingual>


/** The unsaved-stamps guard: yes at once without stamps, otherwise only when the user agrees. */
export async function confirmDiscard(): Promise<boolean> {
  if (useDocument.getState().stamps.length === 0) return true
  return confirm(texts.discardTitle, { body: texts.discardBody, confirm: texts.discardConfirm, danger: true })
}

// The zoom and page before the loads in progress began, for Cancel.
let viewBeforeOpening: { mode: ViewStore['mode']; custom: number; page: number } | null = null

/** The common open step: a fresh view, the load, and its report. */
export async function openDocument(request: OpenRequest, beforeShow?: () => void): Promise<void> {
  if (useDocument.getState().status !== 'loading') {
    const { mode, custom, page } = useView.getState()
    viewBeforeOpening = { mode, custom, page }
  }
  useView.getState().reset()
  await useDocument.getState().open(request, { beforeShow })
  const { status, error, sizes } = useDocument.getState()
  if (useDocument.getState().file?.origin !== request.origin) return // overtaken by a newer open
  if (status === 'error' && error) toast('error', error, { body: same(request.name) })
  if (status === 'ready' && platform.log) platform.log(`opened a PDF: ${sizes.length} page(s), ${request.origin.kind}`)
}

/**
 * Opens a file read from this computer, asking first about unsaved stamps; remembers files with a
 * path. `ticket` is the user's request, taken before the file was read: when a newer request came
 * meanwhile, the bytes are dropped here.
 */
export async function openLocal(opened: OpenedFile, ticket: OpenTicket = takeOpenTicket()): Promise<void> {
  if (!ticket.current() || !(await confirmDiscard()) || !ticket.current()) return
  const request: OpenRequest = { name: opened.name, bytes: opened.bytes, origin: opened.path ? { kind: 'local', path: opened.path } : { kind: 'local' } }
  const path = opened.path
  if (!path) {
    await openDocument(request)
    return
  }
  let bookmark: string | null | undefined
  if (platform.bookmark) {
    try {
      bookmark = await platform.bookmark(path)
    } catch {
      bookmark = undefined
    }
    if (!ticket.current()) return
  }
  // The list is written just before the document (or its password request) shows, so a file on
  // screen is a remembered file even if the app ends a moment later.
  await openDocument(request, () => useRecent.getState().add({ path, name: opened.name, bookmark }))
  // The host vouches for the file's digest after the bytes came; it is kept with the document it
  // describes (recorded once the open has settled, which compares origins).
  const sha256 = await opened.digest
  if (sha256) useDocument.getState().recordDigest(request.origin, sha256)
}

/** The size refusal, shown as itself; any other failure gets the flow's own message. */
function reportTooLarge(error: unknown): boolean {
  if (!isTooLarge(error)) return false
  toast('error', texts.tooLarge, { body: texts.tooLargeBody })
  return true
}

export async function openFromPicker(): Promise<void> {
  try {
    const ticket = takeOpenTicket()
    const opened = await platform.pickPdf()
    if (!opened) return
    await openLocal(opened, ticket)
  } catch (error) {
    console.warn('open:', error)
    if (!reportTooLarge(error)) toast('error', texts.openFailed)
  }
}

export async function openByPath(path: string): Promise<void> {
  try {
    const ticket = takeOpenTicket()
    const entry = useRecent.getState().files.find((file) => file.path === path)
    const opened = await platform.readPath(path, entry?.bookmark)
    await openLocal(opened, ticket)
  } catch (error) {
    console.warn('open path:', error)
    // A file too large to open is still there: it stays in the list.
    if (reportTooLarge(error)) return
    useRecent.getState().remove(path)
    toast('error', texts.pathFailed, { body: same(path) })
  }
}

export async function openDropped(file: DroppedFile): Promise<void> {
  if (!isPdfFile(file)) {
    toast('error', texts.onlyPdf)
    return
  }
  if ((file.size ?? 0) > MAX_OPEN_BYTES) {
    toast('error', texts.tooLarge, { body: texts.tooLargeBody })
    return
  }
  try {
    const ticket = takeOpenTicket()
    const bytes = new Uint8Array(await file.arrayBuffer())
    await openLocal({ name: file.name, bytes }, ticket)
  } catch (error) {
    console.warn('open:', error)
    if (!reportTooLarge(error)) toast('error', texts.openFailed)
  }
}

export async function openSample(): Promise<void> {
  if (!(await confirmDiscard())) return
  try {
    const ticket = takeOpenTicket()
    const response = await fetch('/sample.pdf')
    if (!response.ok) throw new Error(`sample document: HTTP ${response.status}`)
    const bytes = new Uint8Array(await response.arrayBuffer())
    if (!ticket.current()) return
    await openDocument({ name: pickText(texts.sampleName), bytes, origin: { kind: 'local' } })
  } catch (error) {
    console.warn('open:', error)
    if (!reportTooLarge(error)) toast('error', texts.openFailed)
  }
}

/** Cancel of a long load: back to the document, page and stamps the user had before it. */
export function cancelOpening(): void {
  const view = viewBeforeOpening
  useDocument.getState().cancelLoad()
  if (!view || useDocument.getState().status === 'loading') return
  useView.setState({ mode: view.mode, custom: view.custom })
  useView.getState().go(view.page)
}

export async function closeDocument(): Promise<void> {
  if (!(await confirmDiscard())) return
  useDocument.getState().close()
  useView.getState().setSigning(false)
  useView.getState().setAI(false)
}

/** Of a list of launch paths only the first PDF is opened. */
export function openLaunchFiles(paths: string[]): void {
  const first = firstPdfPath(paths)
  if (first) void openByPath(first)
}
