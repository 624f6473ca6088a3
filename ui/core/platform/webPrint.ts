// Printing in a browser tab: the pages become pictures in a print-only sheet list, each page on a
// sheet of its own size and orientation, and the browser's print dialog prints them. Browsers do
// not tell the printer's resolution; pages are drawn at 200 ppi and kept compressed (JPEG) until printed.
import type { PrintJob } from '../platform'

export const WEB_PRINT_PPI = 200

const pt = (value: number) => `${Math.round(value * 100) / 100}pt`

export async function webPrint({ pages, render }: PrintJob): Promise<'printed' | 'cancelled'> {
  const urls: string[] = []
  const sheets = document.createElement('div')
  sheets.className = 'print-sheets'
  const style = document.createElement('style')
  const sizes = new Map<string, string>()
  const rules: string[] = [
    '@media screen { .print-sheets { display: none } }',
    '@media print { body > :not(.print-sheets) { display: none !important } .print-sheets img { display: block; break-after: page } }',
  ]
  try {
    for (let n = 1; n <= pages.length; n++) {
      const { width, height } = pages[n - 1]
      const key = `${pt(width)} ${pt(height)}`
      let name = sizes.get(key)
      if (!name) {
        name = `nibora-sheet-${sizes.size}`
        sizes.set(key, name)
        rules.push(`@page ${name} { size: ${key}; margin: 0 }`, `.${name} { page: ${name}; width: ${pt(width)}; height: ${pt(height)} }`)
      }
      const picture = await render(n, WEB_PRINT_PPI, 'image/jpeg')
      const url = URL.createObjectURL(new Blob([picture as Uint8Array<ArrayBuffer>], { type: 'image/jpeg' }))
      urls.push(url)
      const img = document.createElement('img')
      img.className = name
      img.alt = ''
      img.src = url
      sheets.append(img)
    }
    style.textContent = rules.join('\n')
    document.head.append(style)
    document.body.append(sheets)
    await Promise.all([...sheets.querySelectorAll('img')].map((img) => img.decode().catch(() => {})))
    window.print()
    return 'printed'
  } finally {
    sheets.remove()
    style.remove()
    urls.forEach((url) => URL.revokeObjectURL(url))
  }
}
