// The image and text entries of the save and export menu.
import type { MenuEntry } from '../core/PopupMenu'
import { useDocument } from '../core/documentStore'
import type { Bilingual } from '../core/lang'
import { exportImages, exportText, type ImageFormat } from './pageExport'
import { useView } from '../core/viewStore'

export const exportMenuTexts = {
  image: { en: 'Image', he: 'תמונה' },
  page: { en: 'Page', he: 'עמוד' },
  allPages: { en: 'All pages', he: 'כל העמודים' },
  text: { en: "The document's text", he: 'הטקסט של המסמך' },
} satisfies Record<string, Bilingual>

const SEPARATOR = ' · '
const formatName: Record<ImageFormat, string> = { png: 'PNG', jpeg: 'JPEG' }
const formatHint: Record<ImageFormat, string> = { png: '.png', jpeg: '.jpg' }

function withFormat(format: ImageFormat, words: Bilingual): Bilingual {
  return { en: formatName[format] + SEPARATOR + words.en, he: formatName[format] + SEPARATOR + words.he }
}

/** The entries for a document of `pageCount` pages whose current page is `page`. */
export function exportMenuEntries(pageCount: number, page: number): MenuEntry[] {
  const entries: MenuEntry[] = [{ kind: 'section', key: 'export-image', label: exportMenuTexts.image }]
  for (const format of ['png', 'jpeg'] as const) {
    const name = formatName[format]
    entries.push({
      key: `export-${format}-page`,
      label:
        pageCount === 1
          ? { en: name, he: name }
          : withFormat(format, { en: `${exportMenuTexts.page.en} ${page}`, he: `${exportMenuTexts.page.he} ${page}` }),
      hint: formatHint[format],
      onChoose: () => void exportImages(format, 'page'),
    })
    if (pageCount > 1) {
      entries.push({
        key: `export-${format}-all`,
        label: withFormat(format, exportMenuTexts.allPages),
        hint: '.zip',
        onChoose: () => void exportImages(format, 'all'),
      })
    }
  }
  entries.push(
    { kind: 'separator', key: 'export-text-separator' },
    { key: 'export-text', label: exportMenuTexts.text, hint: '.txt', onChoose: () => void exportText() },
  )
  return entries
}

/** For the save and export menu: the entries for the open document and its current page. */
export function useExportMenuEntries(): MenuEntry[] {
  const pageCount = useDocument((s) => s.sizes.length)
  const page = useView((s) => s.page)
  return exportMenuEntries(pageCount, page)
}
