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
import { buildSigned } from './signedExport'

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
      const { bytes, base } = await buildSigned()
      const origin = file.origin.kind === 'local' ? file.origin : null
      const path = origin?.path
      // The copy begins with the opened file's bytes: the desktop host copies them from the file and
      // checks them against the digest taken when the file was read.
      const original = path && base > 0 ? { path, length: base, ...(origin.sha256 ? { sha256: origin.sha256 } : {}) } : null
      const saved = await platform.saveFile(bytes, copyName(file.name, signed), pdfFileType, path, original)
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
