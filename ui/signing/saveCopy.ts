// Saving a copy of the open document: with its placed items drawn in (a signed copy, which then
// replaces the open document) or, without any, the file's own bytes.
import { runBusy, useBusy } from '../core/busy'
import { useDocument } from '../core/documentStore'
import { pickText, same, type Bilingual } from '../core/lang'
import { platform, pdfFileType } from '../core/platform'
import { useRecent } from '../core/recentFiles'
import { toast } from '../core/toasts'
import { safeFileName, stripPdfExtension } from '../core/utils'
import { useView } from '../core/viewStore'
import { buildSigned, signedBytes } from './signedExport'

export const saveTexts = {
  saving: { en: 'Saving…', he: 'שומר…' },
  signedSuffix: { en: 'signed', he: 'חתום' },
  signedSaved: { en: 'Signed copy saved', he: 'העותק החתום נשמר' },
  fileSaved: { en: 'File saved', he: 'הקובץ נשמר' },
  showInFolder: { en: 'Show in folder', he: 'הצגה בתיקייה' },
  saveFailed: { en: "Couldn't save", he: 'השמירה נכשלה' },
} satisfies Record<string, Bilingual>

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : error == null ? '' : String(error))

/** The suggested name of a copy: the base name, with " - signed" in the current language when signed. */
export function copyName(fileName: string, signed: boolean): string {
  const base = stripPdfExtension(fileName)
  return safeFileName(signed ? `${base} - ${pickText(saveTexts.signedSuffix)}` : base)
}

export async function saveCopy(): Promise<void> {
  const { file } = useDocument.getState()
  if (!file || useBusy.getState().busy) return
  const signed = useDocument.getState().stamps.length > 0
  try {
    await runBusy(saveTexts.saving, async () => {
      const copy = await buildSigned()
      const origin = file.origin.kind === 'local' ? file.origin : null
      const path = origin?.path
      // An update is saved as the opened file followed by it: the desktop host copies the file on the
      // disk and checks it against the digest taken when it was read, so only the update travels.
      const content =
        copy.kind === 'update' && path
          ? { base: { path, length: copy.source.length, ...(file.sha256 ? { sha256: file.sha256 } : {}) }, source: copy.source, update: copy.update }
          : signedBytes(copy)
      const saved = await platform.saveFile(content, copyName(file.name, signed), pdfFileType, path)
      if (!saved) return
      if (signed) {
        // The copy as written becomes the open document; the host's digest of it lets the next
        // signed copy append to it without hashing it again.
        await useDocument.getState().open({
          name: saved.name,
          bytes: content instanceof Uint8Array ? content : signedBytes(copy),
          origin: saved.path ? { kind: 'local', path: saved.path } : { kind: 'local' },
          ...(saved.sha256 ? { sha256: saved.sha256 } : {}),
        })
        useView.getState().setSigning(false)
      }
      if (saved.path) useRecent.getState().add({ path: saved.path, name: saved.name })
      const reveal = platform.reveal
      const savedPath = saved.path
      toast('success', signed ? saveTexts.signedSaved : saveTexts.fileSaved, {
        body: same(saved.name),
        action: savedPath && reveal ? { label: saveTexts.showInFolder, run: () => void reveal(savedPath) } : null,
      })
    })
  } catch (error) {
    console.warn('save:', error)
    const message = errorMessage(error)
    toast('error', saveTexts.saveFailed, { body: message ? same(message) : null })
  }
}
