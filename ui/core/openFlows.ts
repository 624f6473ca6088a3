// The user-level flows that bring a document in (file dialog, path, drop, sample) and write a copy out.
import { confirm } from './confirm'
import { runBusy, useBusy } from './busy'
import { useDocument, type DocumentFile } from './documentStore'
import { pickText, same, type Bilingual } from './lang'
import { firstPdfPath, isPdfFile } from './pdfName'
import { platform, pdfFileType, type DroppedFile, type OpenedFile } from './platform'
import { useRecent } from './recentFiles'
import { toast } from './toasts'
import { safeFileName, stripPdfExtension } from './utils'
import { useView } from './viewStore'
import { buildSignedDocument } from '../signing/signedExport'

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
  saving: { en: 'Saving…', he: 'שומר…' },
  signedSuffix: { en: 'signed', he: 'חתום' },
  signedSaved: { en: 'Signed copy saved', he: 'העותק החתום נשמר' },
  fileSaved: { en: 'File saved', he: 'הקובץ נשמר' },
  showInFolder: { en: 'Show in folder', he: 'הצגה בתיקייה' },
  saveFailed: { en: "Couldn't save", he: 'השמירה נכשלה' },
  sampleName: { en: 'Sample document.pdf', he: 'מסמך לדוגמה.pdf' },
} satisfies Record<string, Bilingual>

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : error == null ? '' : String(error))

/** The unsaved-stamps guard: yes at once without stamps, otherwise only when the user agrees. */
export async function confirmDiscard(): Promise<boolean> {
  if (useDocument.getState().stamps.length === 0) return true
  return confirm(texts.discardTitle, { body: texts.discardBody, confirm: texts.discardConfirm, danger: true })
}

/** The common open step: a fresh view, the load, and its report. */
export async function openDocument(request: OpenRequest): Promise<void> {
  useView.getState().reset()
  await useDocument.getState().open(request)
  const { status, error, sizes } = useDocument.getState()
  if (useDocument.getState().file !== request) return // overtaken by a newer open
  if (status === 'error' && error) toast('error', error, { body: same(request.name) })
  if (status === 'ready' && platform.log) platform.log(`opened a PDF: ${sizes.length} page(s), ${request.origin.kind}`)
}

/** Opens a file read from this computer, asking first about unsaved stamps; remembers files with a path. */
export async function openLocal(opened: OpenedFile): Promise<void> {
  if (!(await confirmDiscard())) return
  const request: OpenRequest = {
    name: opened.name,
    bytes: opened.bytes,
    origin: opened.path ? { kind: 'local', path: opened.path } : { kind: 'local' },
  }
  await openDocument(request)
  if (!opened.path || useDocument.getState().status === 'error') return
  let bookmark: string | null | undefined
  if (platform.bookmark) {
    try {
      bookmark = await platform.bookmark(opened.path)
    } catch {
      bookmark = undefined
    }
  }
  useRecent.getState().add({ path: opened.path, name: opened.name, bookmark })
}

export async function openFromPicker(): Promise<void> {
  try {
    const opened = await platform.pickPdf()
    if (!opened) return
    await openLocal(opened)
  } catch (error) {
    console.warn('open:', error)
    toast('error', texts.openFailed)
  }
}

export async function openByPath(path: string): Promise<void> {
  try {
    const entry = useRecent.getState().files.find((file) => file.path === path)
    const opened = await platform.readPath(path, entry?.bookmark)
    await openLocal(opened)
  } catch (error) {
    console.warn('open path:', error)
    useRecent.getState().remove(path)
    toast('error', texts.pathFailed, { body: same(path) })
  }
}

export async function openDropped(file: DroppedFile): Promise<void> {
  if (!isPdfFile(file)) {
    toast('error', texts.onlyPdf)
    return
  }
  try {
    const bytes = new Uint8Array(await file.arrayBuffer())
    await openLocal({ name: file.name, bytes })
  } catch (error) {
    console.warn('open:', error)
    toast('error', texts.openFailed)
  }
}

export async function openSample(): Promise<void> {
  if (!(await confirmDiscard())) return
  try {
    const response = await fetch('/sample.pdf')
    if (!response.ok) throw new Error(`sample document: HTTP ${response.status}`)
    const bytes = new Uint8Array(await response.arrayBuffer())
    await openDocument({ name: pickText(texts.sampleName), bytes, origin: { kind: 'local' } })
  } catch (error) {
    console.warn('open:', error)
    toast('error', texts.openFailed)
  }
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

/** The suggested name of a copy: the base name, with " - signed" in the current language when signed. */
export function copyName(fileName: string, signed: boolean): string {
  const base = stripPdfExtension(fileName)
  return safeFileName(signed ? `${base} - ${pickText(texts.signedSuffix)}` : base)
}

export async function saveCopy(): Promise<void> {
  const { file } = useDocument.getState()
  if (!file || useBusy.getState().busy) return
  const signed = useDocument.getState().stamps.length > 0
  try {
    await runBusy(texts.saving, async () => {
      const bytes = await buildSignedDocument()
      const path = file.origin.kind === 'local' ? file.origin.path : undefined
      const saved = await platform.saveFile(bytes, copyName(file.name, signed), pdfFileType, path)
      if (!saved) return
      if (signed) {
        await useDocument.getState().open({
          name: saved.name,
          bytes,
          origin: saved.path ? { kind: 'local', path: saved.path } : { kind: 'local' },
        })
        useView.getState().setSigning(false)
      }
      if (saved.path) useRecent.getState().add({ path: saved.path, name: saved.name })
      const reveal = platform.reveal
      const savedPath = saved.path
      toast('success', signed ? texts.signedSaved : texts.fileSaved, {
        body: same(saved.name),
        action: savedPath && reveal ? { label: texts.showInFolder, run: () => void reveal(savedPath) } : null,
      })
    })
  } catch (error) {
    console.warn('save:', error)
    const message = errorMessage(error)
    toast('error', texts.saveFailed, { body: message ? same(message) : null })
  }
}
