// The flows of cloud documents: open, reload a new version, sign in the cloud, upload, send for others.
import { runBusy, useBusy } from '../core/busy'
import { confirm } from '../core/confirm'
import { useDocument, type CloudOrigin, type DocumentFile, type OpenFile } from '../core/documentStore'
import { same, type Bilingual } from '../core/lang'
import { confirmDiscard, openDocument } from '../core/openFlows'
import { platform } from '../core/platform'
import { toast } from '../core/toasts'
import { safeFileName, stripPdfExtension } from '../core/utils'
import { useView } from '../core/viewStore'
import { buildSignedDocument } from '../signing/signedExport'
import type { NewStamp, Stamp } from '../signing/stamp'
import { ApiError } from './api'
import { api } from './client'
import { cloudErrorText, describeFailure } from './cloudError'
import { continueAfterSignIn, useSignInDialog } from './dialogs'
import { cloudOrigin, documentRequests, isSignable, signGroups, type CloudDocument } from './documents'
import { useServer } from './serverSetting'
import { hasOrganisation } from './session'
import { useSession } from './sessionStore'

export const requests = documentRequests(api)

export const flowTexts = {
  downloading: { en: 'Downloading from Nibora…', he: 'מוריד מ-Nibora…' },
  openFailed: { en: "The document couldn't be opened", he: 'לא ניתן לפתוח את המסמך' },
  signing: { en: 'Signing in Nibora…', he: 'חותם ב-Nibora…' },
  signed: { en: 'Signed in Nibora', he: 'המסמך נחתם ב-Nibora' },
  signedBody: { en: 'A new version of the document was saved', he: 'נשמרה גרסה חדשה של המסמך' },
  signFailed: { en: "Couldn't sign", he: 'החתימה נכשלה' },
  stale: {
    en: 'The document changed in Nibora after you opened it. Open it again from the list and sign the new version.',
    he: 'המסמך השתנה ב-Nibora אחרי שפתחתם אותו. פתחו אותו שוב מהרשימה וחתמו על הגרסה החדשה.',
  },
  uploading: { en: 'Uploading to Nibora…', he: 'מעלה ל-Nibora…' },
  uploaded: { en: 'Uploaded to Nibora', he: 'הקובץ הועלה ל-Nibora' },
  uploadFailed: { en: "Couldn't upload", he: 'ההעלאה נכשלה' },
  continueThere: { en: 'Continue in Nibora', he: 'ממשיכים ב-Nibora' },
  continueThereBody: { en: 'Upload the file there and send it for signature', he: 'העלו שם את הקובץ ושלחו אותו לחתימה' },
  newCopy: { en: 'Upload a new copy?', he: 'להעלות עותק חדש?' },
  newCopyBody: {
    en: "What you placed here isn't in the document in Nibora yet. To send it with your additions, it goes up to Nibora as a new document.",
    he: 'מה שהוספתם כאן עוד לא נמצא במסמך ב-Nibora. כדי לשלוח אותו לחתימה יחד עם התוספות, הוא יעלה ל-Nibora כמסמך חדש.',
  },
  uploadAndSend: { en: 'Upload and send', he: 'העלאה ושליחה' },
  sent: { en: 'The document is in Nibora — continue in your browser', he: 'המסמך ב-Nibora — ממשיכים בדפדפן' },
  sentBody: { en: 'Choose the signers there and send', he: 'בוחרים שם את החותמים ושולחים' },
  openAgain: { en: 'Open again', he: 'פתיחה שוב' },
  sendFailed: { en: "Couldn't upload to Nibora", he: 'ההעלאה ל-Nibora נכשלה' },
} satisfies Record<string, Bilingual>

/** A sign that stopped part-way: which organisation signatures did reach the document. */
export function partlySignedText(applied: string[], error: Bilingual): Bilingual {
  const list = applied.join(', ')
  return {
    en: `${error.en} Already signed in Nibora: ${list}. The document shows the version in Nibora; the rest is still placed here.`,
    he: `${error.he} כבר נחתמו ב-Nibora: ${list}. המסמך מוצג בגרסה שב-Nibora, והשאר עדיין מוצב כאן.`,
  }
}

const tenantNow = () => useSession.getState().me?.tenant_id || null

function currentCloud(): { file: OpenFile; origin: CloudOrigin } | null {
  const file = useDocument.getState().file
  return file && file.origin.kind === 'cloud' ? { file, origin: file.origin } : null
}

/** Opens in place: the view keeps its page and zoom; `keep` is placed again on the new version. */
async function openInPlace(file: DocumentFile, keep: readonly Stamp[] = []): Promise<void> {
  await useDocument.getState().open(file)
  const store = useDocument.getState()
  if (store.file?.origin !== file.origin || store.status !== 'ready') return
  for (const stamp of keep) {
    const { id: _id, ...fields } = stamp
    store.addStamp(fields as NewStamp)
  }
  store.select(null)
}

export async function openCloudDocument(record: CloudDocument): Promise<void> {
  if (useBusy.getState().busy) return
  if (!(await confirmDiscard())) return
  await runBusy(flowTexts.downloading, async () => {
    let bytes: Uint8Array
    try {
      bytes = await requests.download(record)
    } catch (error) {
      console.warn('cloud document:', describeFailure(error))
      toast('error', flowTexts.openFailed, { body: cloudErrorText(error) })
      return
    }
    await openDocument({ name: safeFileName(record.title), bytes, origin: cloudOrigin(record, tenantNow()) })
  })
}

/** A new version made on the server (the assistant's fill): shown in place, the placed items kept. */
export async function reloadCloudVersion(record: CloudDocument): Promise<void> {
  const current = currentCloud()
  if (!current || current.origin.documentId !== record.id) return
  const kept = useDocument.getState().stamps.slice()
  const bytes = await requests.download(record)
  const now = currentCloud()
  if (!now || now.file !== current.file) return // another document was opened meanwhile
  await openInPlace({ name: current.file.name, bytes, origin: { ...current.origin, revision: record.revision, status: record.status } }, kept)
}

/** The placed items can be signed in the cloud: a cloud document, something placed, all organisation signatures. */
export function canSignInCloud(): boolean {
  const { file, stamps } = useDocument.getState()
  return file?.origin.kind === 'cloud' && stamps.length > 0 && stamps.every((stamp) => stamp.assetId !== undefined)
}

/** Names of the organisation signatures as the panel listed them, for the report of a partial sign. */
let assetNames: (assetId: string) => string = (assetId) => assetId
export function nameAssetsWith(lookup: (assetId: string) => string): void {
  assetNames = lookup
}

export async function signInCloud(): Promise<void> {
  const current = currentCloud()
  if (!current || !canSignInCloud() || useBusy.getState().busy) return
  const stamps = useDocument.getState().stamps.slice()
  await runBusy(flowTexts.signing, async () => {
    const groups = signGroups(stamps)
    let revision = current.origin.revision
    let last: CloudDocument | null = null
    const applied: typeof groups = []
    try {
      for (const group of groups) {
        last = await requests.sign(current.origin.documentId, { revision, asset_id: group.assetId, placements: group.placements })
        revision = last.revision
        applied.push(group)
      }
      const finished = last!
      const bytes = await requests.download(finished)
      await openInPlace({ name: current.file.name, bytes, origin: { ...current.origin, revision: finished.revision, status: finished.status } })
      useView.getState().setSigning(false)
      toast('success', flowTexts.signed, { body: flowTexts.signedBody })
    } catch (error) {
      console.warn('cloud sign:', describeFailure(error))
      const reason = error instanceof ApiError && error.status === 409 ? flowTexts.stale : cloudErrorText(error)
      if (applied.length === 0 || !last) {
        toast('error', flowTexts.signFailed, { body: reason })
        return
      }
      // Some groups are in the server's document now: show that version, keep what is still only placed here.
      const signedIds = new Set(applied.flatMap((group) => group.stamps.map((stamp) => stamp.id)))
      const remaining = stamps.filter((stamp) => !signedIds.has(stamp.id))
      const names = [...new Set(applied.map((group) => assetNames(group.assetId)))]
      toast('error', flowTexts.signFailed, { body: partlySignedText(names, reason) })
      try {
        const bytes = await requests.download(last)
        await openInPlace({ name: current.file.name, bytes, origin: { ...current.origin, revision: last.revision, status: last.status } }, remaining)
      } catch (reloadError) {
        console.warn('cloud sign:', 'reload after a partial sign failed:', describeFailure(reloadError))
      }
    }
  })
}

/** Uploads the open document with its placed items drawn in, and shows the uploaded bytes as the cloud document. */
async function uploadOpen(file: OpenFile): Promise<CloudDocument> {
  const bytes = await buildSignedDocument()
  const record = await requests.upload(bytes, safeFileName(file.name), stripPdfExtension(file.name).trim())
  await openInPlace({ name: file.name, bytes, origin: cloudOrigin(record, tenantNow()) })
  return record
}

export async function uploadToCloud(): Promise<void> {
  const file = useDocument.getState().file
  if (!file || file.origin.kind !== 'local' || useBusy.getState().busy) return
  await runBusy(flowTexts.uploading, async () => {
    try {
      const record = await uploadOpen(file)
      toast('success', flowTexts.uploaded, { body: same(record.title) })
    } catch (error) {
      console.warn('cloud upload:', describeFailure(error))
      toast('error', flowTexts.uploadFailed, { body: cloudErrorText(error) })
    }
  })
}

export const webDocumentAddress = (server: string, id: string) => `${server}/documents/${id}?send=1`

function openInBrowser(address: string): void {
  void Promise.resolve(platform.openUrl(address)).catch((error) => console.warn('open in browser:', error))
}

export async function sendForOthers(): Promise<void> {
  const file = useDocument.getState().file
  if (!file || useBusy.getState().busy) return
  if (!platform.cloud) {
    openInBrowser(useServer.getState().server)
    toast('info', flowTexts.continueThere, { body: flowTexts.continueThereBody })
    return
  }
  if (!hasOrganisation(useSession.getState())) {
    useSignInDialog.getState().show('send')
    return
  }
  const origin = file.origin
  const sameOrganisation = origin.kind === 'cloud' && origin.tenantId !== null && origin.tenantId === tenantNow()
  const placed = useDocument.getState().stamps.length > 0
  const reuse = sameOrganisation && !placed
  if (sameOrganisation && placed) {
    const yes = await confirm(flowTexts.newCopy, { body: flowTexts.newCopyBody, confirm: flowTexts.uploadAndSend })
    if (!yes) return
  }
  await runBusy(flowTexts.uploading, async () => {
    try {
      const documentId = reuse && origin.kind === 'cloud' ? origin.documentId : (await uploadOpen(file)).id
      useView.getState().setSigning(false)
      const address = webDocumentAddress(useServer.getState().server, documentId)
      openInBrowser(address)
      toast('success', flowTexts.sent, { body: flowTexts.sentBody, action: { label: flowTexts.openAgain, run: () => openInBrowser(address) }, ms: 8000 })
    } catch (error) {
      console.warn('cloud send:', describeFailure(error))
      toast('error', flowTexts.sendFailed, { body: cloudErrorText(error) })
    }
  })
}

continueAfterSignIn('send', () => void sendForOthers())

export { isSignable }
