import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { commands } from 'vitest/browser'
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib'
import { useBusy } from '../core/busy'
import { useDocument } from '../core/documentStore'
import { useLang } from '../core/lang'
import { exportImages, exportScale, exportText, withExportDocument } from './pageExport'
import { platform, type FileType, type SavedFile } from '../core/platform'
import { useToasts } from '../core/toasts'
import { useView } from '../core/viewStore'

type Saved = { bytes: Uint8Array; name: string; type: FileType; path?: string }

let saves: Saved[] = []
let answer: (name: string) => SavedFile | null = (name) => ({ name })

beforeEach(() => {
  saves = []
  answer = (name) => ({ name })
  vi.spyOn(platform, 'saveFile').mockImplementation(async (bytes, name, type, path) => {
    saves.push({ bytes: new Uint8Array(bytes as Uint8Array), name, type, path: path ?? undefined })
    return answer(name)
  })
  useLang.getState().setLang('en')
  useToasts.setState({ items: [] })
})

afterEach(() => {
  vi.restoreAllMocks()
  useDocument.getState().close()
  useBusy.setState({ busy: null })
})

async function open(name: string, bytes: Uint8Array, path?: string) {
  useView.getState().reset()
  await useDocument.getState().open({ name, bytes, origin: path ? { kind: 'local', path } : { kind: 'local' } })
  expect(useDocument.getState().status).toBe('ready')
}

async function pagesPdf(count: number, size: [number, number] = [144, 144]): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let n = 1; n <= count; n++) doc.addPage(size).drawText(`Page ${n}`, { x: 20, y: 60, size: 18, font })
  return doc.save()
}

async function canvasPng(width: number, height: number, draw: (c: OffscreenCanvasRenderingContext2D) => void): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(width, height)
  draw(canvas.getContext('2d')!)
  return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer())
}

async function pixels(bytes: Uint8Array, mime: string) {
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: mime }))
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
  const context = canvas.getContext('2d')!
  context.drawImage(bitmap, 0, 0)
  const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data
  return {
    width: bitmap.width,
    height: bitmap.height,
    at: (x: number, y: number) => Array.from(data.slice((Math.floor(y) * bitmap.width + Math.floor(x)) * 4, (Math.floor(y) * bitmap.width + Math.floor(x)) * 4 + 4)),
  }
}

const toBase64 = (bytes: Uint8Array) => btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''))
const PNG_HEAD = toBase64(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))
const toastTitles = () => useToasts.getState().items.map((t) => [t.tone, t.title.en])

describe('text export', () => {
  const hebrewHtml = `<!doctype html><html lang="he" dir="rtl"><meta charset="utf-8">
<body style="font-family:'DejaVu Sans';font-size:16px">
<p>בשנת 2024 חתמה חברת Acme Ltd על הסכם (מס׳ 17) בסך ₪1,250.50 לחודש.</p>
<p>המחיר הוא $100 בלבד, כולל 17% מע"מ [סעיף 3].</p>
<p>טלפון: 03-1234567, דוא״ל info@example.com (משרד ראשי).</p>
<p style="break-after:page">ראו סעיף 4.2 ב-Terms of Service של Nibora Cloud, גרסה v2.1.</p>
<p dir="ltr">Hello world, this line is English.</p>
<p>התשלום [בסך 5,000 ש״ח] יבוצע עד 31/12/2024 לפי "תנאי ההסכם".</p>
<p>החתימה על מסמך זה מהווה הסכמה לכל התנאים שלעיל.</p>
</body></html>`

  it('writes a Hebrew PDF printed by Chromium in logical order, BOM first and a final line feed', async () => {
    const pdf = Uint8Array.from(atob(await commands.printHtmlToPdf(hebrewHtml)), (c) => c.charCodeAt(0))
    await open('הסכם.pdf', pdf, '/home/u/docs/הסכם.pdf')
    // Stamps never reach the text.
    useDocument.getState().addStamp({ page: 1, kind: 'textbox', image: '', ratio: 0, x: 10, y: 10, width: 100, height: 20, text: 'STAMPED' })

    await exportText()

    expect(saves).toHaveLength(1)
    const [{ bytes, name, type, path }] = saves
    expect(name).toBe('הסכם.txt')
    expect(type).toEqual({ description: 'Text', extensions: ['txt'], mime: 'text/plain' })
    expect(path).toBe('/home/u/docs/הסכם.pdf')
    expect(Array.from(bytes.slice(0, 3))).toEqual([0xef, 0xbb, 0xbf])
    expect(bytes[bytes.length - 1]).toBe(0x0a)
    expect(new TextDecoder().decode(bytes.slice(3))).toBe(
      [
        'בשנת 2024 חתמה חברת Acme Ltd על הסכם (מס׳ 17) בסך ₪1,250.50 לחודש.',
        'המחיר הוא $100 בלבד, כולל 17% מע"מ [סעיף 3].',
        'טלפון: 03-1234567, דוא״ל info@example.com (משרד ראשי).',
        'ראו סעיף 4.2 ב-Terms of Service של Nibora Cloud, גרסה v2.1.',
        '',
        'Hello world, this line is English.',
        'התשלום [בסך 5,000 ש״ח] יבוצע עד 31/12/2024 לפי "תנאי ההסכם".',
        'החתימה על מסמך זה מהווה הסכמה לכל התנאים שלעיל.',
        '',
      ].join('\n'),
    )
    expect(toastTitles()).toEqual([['success', 'Saved']])
  })

  it('reports a scan with the info toast and opens no dialog', async () => {
    const doc = await PDFDocument.create()
    const scan = await doc.embedPng(await canvasPng(60, 80, (c) => ((c.fillStyle = '#ddd'), c.fillRect(0, 0, 60, 80))))
    doc.addPage([300, 400]).drawImage(scan, { x: 0, y: 0, width: 300, height: 400 })
    doc.addPage([300, 400]).drawImage(scan, { x: 0, y: 0, width: 300, height: 400 })
    await open('scan.pdf', await doc.save())

    await exportText()

    expect(saves).toHaveLength(0)
    const [shown] = useToasts.getState().items
    expect([shown.tone, shown.title.en, shown.body?.en]).toEqual([
      'info',
      'The document has no text to export',
      'It is probably a scan (pictures of pages)',
    ])
  })
})

describe('image export', () => {
  it.each([
    { pages: 12, lang: 'en' as const, format: 'png' as const, base: 'contract', word: 'page', archive: 'contract - images.zip', first: 'contract - page 01.png', last: 'contract - page 12.png' },
    { pages: 9, lang: 'he' as const, format: 'jpeg' as const, base: 'חוזה', word: 'עמוד', archive: 'חוזה - תמונות.zip', first: 'חוזה - עמוד 1.jpg', last: 'חוזה - עמוד 9.jpg' },
  ])('packs all $pages pages as $format into a stored ZIP that an independent reader accepts', async (c) => {
    useLang.getState().setLang(c.lang)
    await open(`${c.base}.pdf`, await pagesPdf(c.pages))
    const started = Date.now()

    await exportImages(c.format, 'all')

    expect(saves).toHaveLength(1)
    const [{ bytes, name, type }] = saves
    expect(name).toBe(c.archive)
    expect(type).toEqual({ description: 'ZIP', extensions: ['zip'], mime: 'application/zip' })
    const zip = await commands.readZip(toBase64(bytes))
    expect(zip.badCrc).toBeNull()
    expect(zip.comment).toBe(0)
    const names = zip.entries.map((e) => e.name)
    expect(names).toHaveLength(c.pages)
    expect([names[0], names[c.pages - 1]]).toEqual([c.first, c.last])
    expect(names).toEqual([...names].sort())
    for (const entry of zip.entries) {
      expect(entry.method).toBe(0)
      expect(entry.stored).toBe(entry.size)
      expect(entry.extra).toBe(0)
      expect(entry.utf8Flag).toBe(c.lang === 'he')
      // Modification time: the export's (DOS times have two-second steps, local time).
      const [y, mo, d, h, mi, s] = entry.time
      expect(Math.abs(new Date(y, mo - 1, d, h, mi, s).getTime() - started)).toBeLessThan(60_000)
      if (c.format === 'png') expect(entry.head).toBe(PNG_HEAD)
      else expect(atob(entry.head).slice(0, 3)).toBe('\xff\xd8\xff')
    }
  })

  it.each([
    ['png', 'all', 'one - page 1.png', 'image/png'],
    ['jpeg', 'page', 'one - page 1.jpg', 'image/jpeg'],
  ] as const)('saves a one-page document as a single %s picture (%s)', async (format, which, expectedName, mime) => {
    await open('one.pdf', await pagesPdf(1, [595.28, 841.89]), 'C:\\docs\\one.pdf')

    await exportImages(format, which)

    expect(saves).toHaveLength(1)
    expect(saves[0].name).toBe(expectedName)
    expect(saves[0].type.mime).toBe(mime)
    expect(saves[0].path).toBe('C:\\docs\\one.pdf')
    // A4 at 200 pixels per inch.
    const picture = await pixels(saves[0].bytes, mime)
    expect([picture.width, picture.height]).toEqual([1653, 2338])
  })

  it('offers "Show in folder" for a saved file with a path when the adapter can reveal files', async () => {
    const revealed: string[] = []
    platform.reveal = async (path) => void revealed.push(path)
    try {
      answer = (name) => ({ name, path: `/home/u/${name}` })
      await open('one.pdf', await pagesPdf(1))
      await exportImages('png', 'page')
      const [shown] = useToasts.getState().items
      expect([shown.tone, shown.title.en, shown.body?.en, shown.action?.label.en]).toEqual(['success', 'Saved', 'one - page 1.png', 'Show in folder'])
      shown.action!.run()
      expect(revealed).toEqual(['/home/u/one - page 1.png'])
    } finally {
      delete platform.reveal
    }
  })

  it('paints the transparent areas of a page white in a JPEG', async () => {
    const doc = await PDFDocument.create()
    // Left half opaque blue, right half fully transparent.
    const half = await doc.embedPng(await canvasPng(100, 100, (c) => ((c.fillStyle = '#0000ff'), c.fillRect(0, 0, 50, 100))))
    doc.addPage([72, 72]).drawImage(half, { x: 0, y: 0, width: 72, height: 72 })
    await open('glass.pdf', await doc.save())

    await exportImages('jpeg', 'page')

    const picture = await pixels(saves[0].bytes, 'image/jpeg')
    expect([picture.width, picture.height]).toEqual([200, 200])
    const [r, g, b] = picture.at(50, 100)
    expect(r < 40 && g < 40 && b > 200).toBe(true)
    expect(picture.at(150, 100).slice(0, 3).every((v) => v > 245)).toBe(true)
    expect(picture.at(199, 199).slice(0, 3).every((v) => v > 245)).toBe(true)
  })

  it('shows the placed stamps on the exported current page', async () => {
    await open('stamped.pdf', await pagesPdf(3))
    const red = await canvasPng(40, 20, (c) => ((c.fillStyle = '#ff0000'), c.fillRect(0, 0, 40, 20)))
    const image = `data:image/png;base64,${toBase64(red)}`
    useDocument.getState().addStamp({ page: 2, kind: 'signature', image, ratio: 2, x: 36, y: 72, width: 72, height: 36 })
    useView.getState().setPage(2)

    await exportImages('png', 'page')

    expect(saves[0].name).toBe('stamped - page 2.png')
    const picture = await pixels(saves[0].bytes, 'image/png')
    const scale = 200 / 72
    expect(picture.at((36 + 36) * scale, (72 + 18) * scale).slice(0, 3)).toEqual([255, 0, 0])
    expect(picture.at(10, 10).slice(0, 3)).toEqual([255, 255, 255])
    // The stamps stay unsaved items of the open document.
    expect(useDocument.getState().stamps).toHaveLength(1)
  })

  it('ends silently when the save is cancelled', async () => {
    answer = () => null
    await open('two.pdf', await pagesPdf(2))
    await exportImages('png', 'all')
    expect(saves).toHaveLength(1)
    expect(useToasts.getState().items).toEqual([])
  })

  it('reports a failed save with the error toast and an "export:" warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.mocked(platform.saveFile).mockRejectedValueOnce(new Error('disk full'))
    await open('two.pdf', await pagesPdf(2))

    await exportImages('png', 'page')

    const [shown] = useToasts.getState().items
    expect([shown.tone, shown.title.en, shown.body?.en]).toEqual(['error', "Couldn't export", 'disk full'])
    expect(warn).toHaveBeenCalledWith('export:', expect.objectContaining({ message: 'disk full' }))
    expect(useBusy.getState().busy).toBeNull()
  })
})

describe('exportScale', () => {
  it.each([
    ['A4', 595.28, 841.89, 1653, 2338],
    ['80 cm square, just under the cap', 2267.7, 2267.7, 6299, 6299],
    ['a poster above the cap', 3000, 3000, 6324, 6324],
    ['a long strip above the cap', 14400, 1000, 24000, 1666],
  ])('%s', (_name, width, height, pixelsWide, pixelsHigh) => {
    const scale = exportScale(width, height)
    expect([Math.floor(width * scale), Math.floor(height * scale)]).toEqual([pixelsWide, pixelsHigh])
    expect(Math.floor(width * scale) * Math.floor(height * scale)).toBeLessThanOrEqual(40_000_000)
  })
})

describe('withExportDocument', () => {
  it('fails without a document', async () => {
    await expect(withExportDocument(async () => 1)).rejects.toThrow('no document')
  })

  it('gives the loaded document without stamps, and releases the temporary signed one even when the task fails', async () => {
    await open('doc.pdf', await pagesPdf(2))
    const loaded = useDocument.getState().pdf
    expect(await withExportDocument(async (pdf) => pdf)).toBe(loaded)

    const red = await canvasPng(4, 4, (c) => ((c.fillStyle = '#f00'), c.fillRect(0, 0, 4, 4)))
    useDocument.getState().addStamp({ page: 1, kind: 'stamp', image: `data:image/png;base64,${toBase64(red)}`, ratio: 1, x: 0, y: 0, width: 20, height: 20 })
    let temporary: typeof loaded = null
    await expect(
      withExportDocument(async (pdf) => {
        temporary = pdf
        expect(pdf).not.toBe(loaded)
        expect(pdf.numPages).toBe(2)
        throw new Error('task failed')
      }),
    ).rejects.toThrow('task failed')
    expect(temporary!.loadingTask.destroyed).toBe(true)
    expect(loaded!.loadingTask.destroyed).toBe(false)
  })

  it('exports a password-protected document whose only stamp is an empty text box', async () => {
    const locked = Uint8Array.from(atob(await commands.encryptPdf(toBase64(await pagesPdf(1)), 'secret')), (c) => c.charCodeAt(0))
    await useDocument.getState().open({ name: 'locked.pdf', bytes: locked, origin: { kind: 'local' } })
    expect(useDocument.getState().status).toBe('password')
    await useDocument.getState().unlock('secret')
    expect(useDocument.getState().status).toBe('ready')
    useDocument.getState().addStamp({ page: 1, kind: 'textbox', image: '', ratio: 0, x: 10, y: 10, width: 100, height: 20, text: '  ' })

    await exportImages('png', 'page')

    expect(toastTitles()).toEqual([['success', 'Saved']])
    expect(saves[0].name).toBe('locked - page 1.png')
  })
})
