// Mixed lines in PDFs printed by Chromium, exported and copied from the text layer in logical order.
// A line written in drawing order (as PDF producers that lay text out themselves do) reaches PDF.js as
// one piece holding both directions; the line's logical order comes back from it.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { commands, page as browserPage } from 'vitest/browser'
import { createRoot, type Root } from 'react-dom/client'
import '../core/theme.css'
import { useDocument } from '../core/documentStore'
import { useLang } from '../core/lang'
import { exportText } from './pageExport'
import { platform } from '../core/platform'
import { useView } from '../core/viewStore'
import { textLayerOf } from '../core/pages/textLayers'
import { PageViewHarness, openBytes } from '../tests/harness/PageViewHarness'

const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0))

// [what, the line as drawn (left to right), the line in logical order]
const hebrewLines: Array<[string, string, string]> = [
  ['label and date', '15/03/2024 :ךיראת', 'תאריך: 15/03/2024'],
  ['label and e-mail', 'info@example.com :תוינפל', 'לפניות: info@example.com'],
  ['amount and currency sign', '₪ 1,250.50 :םולשתל םוכס', 'סכום לתשלום: 1,250.50 ₪'],
  ['brackets around a Latin word', 'ףרוצמ (PDF) ץבוקה', 'הקובץ (PDF) מצורף'],
  ['a number inside Hebrew', 'לסב םיטירפ 12 שי', 'יש 12 פריטים בסל'],
  ['a phone number', '03-1234567 :ןופלט', 'טלפון: 03-1234567'],
  ['a percentage', '17% לש החנה', 'הנחה של 17%'],
]
const englishLines: Array<[string, string, string]> = [
  ['Hebrew words inside an English line', 'Total: 5 םילקש (approx.)', 'Total: 5 שקלים (approx.)'],
]
// Lines Chromium lays out itself (one piece per direction) stay as they are.
const logicalLines = ['בְּרֵאשִׁית בָּרָא אֱלֹהִים', 'חברת Acme Ltd חתמה על ההסכם.']

const drawn = (text: string) => `<p style="unicode-bidi:bidi-override;direction:ltr">${text}</p>`
const html = `<!doctype html><html lang="he" dir="rtl"><meta charset="utf-8">
<body style="font-family:'DejaVu Sans';font-size:16px">
${hebrewLines.map(([, line]) => drawn(line)).join('\n')}
${logicalLines.map((line) => `<p>${line}</p>`).join('\n')}
<div dir="ltr" style="break-before:page;text-align:left">
<p>This page is in English, with a line or two of plain text around the mixed one.</p>
${englishLines.map(([, line]) => drawn(line)).join('\n')}
</div></body></html>`

const page1 = [...hebrewLines.map(([, , logical]) => logical), ...logicalLines]
const page2 = ['This page is in English, with a line or two of plain text around the mixed one.', ...englishLines.map(([, , l]) => l)]

let pdf: Uint8Array
let root: Root
let host: HTMLDivElement

beforeAll(async () => {
  pdf = fromBase64(await commands.printHtmlToPdf(html))
  useLang.getState().setLang('en')
})

afterAll(() => {
  root?.unmount()
  host?.remove()
  useDocument.getState().close()
})

async function until(check: () => boolean, what: string, timeout = 8000) {
  const start = performance.now()
  while (!check()) {
    if (performance.now() - start > timeout) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

describe('logical order of mixed lines', () => {
  it('exports every line in logical order', async () => {
    const saved: Uint8Array[] = []
    const save = vi.spyOn(platform, 'saveFile').mockImplementation(async (bytes, name) => {
      saved.push(new Uint8Array(bytes as Uint8Array))
      return { name }
    })
    useView.getState().reset()
    await useDocument.getState().open({ name: 'mixed.pdf', bytes: pdf.slice(), origin: { kind: 'local' } })
    await exportText()
    save.mockRestore()
    expect(saved).toHaveLength(1)
    const text = new TextDecoder().decode(saved[0].slice(3))
    // Points may come in another order inside a letter's cluster: the same text (canonically equivalent).
    expect(text.normalize('NFC')).toBe(`${page1.join('\n')}\n\n${page2.join('\n')}\n`.normalize('NFC'))
  })

  it('copies the same logical text from the text layer, whole pages and parts of a line', async () => {
    await browserPage.viewport(1000, 900)
    host = document.createElement('div')
    host.style.cssText = 'position:fixed;inset:0'
    document.body.append(host)
    root = createRoot(host)
    root.render(<PageViewHarness />)
    useView.setState({ sidebar: false })
    await openBytes(pdf, 'mixed.pdf')
    await until(() => !!textLayerOf(1), 'the text layer of page 1')
    const copy = (range: Range) => {
      const selection = document.getSelection()!
      selection.removeAllRanges()
      selection.addRange(range)
      const event = new ClipboardEvent('copy', { clipboardData: new DataTransfer(), bubbles: true, cancelable: true })
      document.dispatchEvent(event)
      return event.defaultPrevented ? event.clipboardData!.getData('text/plain') : null
    }
    const layer = textLayerOf(1)!
    const whole = document.createRange()
    whole.selectNodeContents(layer.container)
    expect(copy(whole)?.normalize('NFC')).toBe(page1.join('\n').normalize('NFC'))

    // The span of the e-mail line alone.
    const index = layer.items.findIndex((item) => item.str.includes('example.com'))
    const one = document.createRange()
    one.selectNodeContents(layer.spans[index])
    expect(copy(one)).toBe('לפניות: info@example.com')
    document.getSelection()!.removeAllRanges()
  })
})
