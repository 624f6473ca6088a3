// The shipped sample document: two pages whose Hebrew text PDF.js reads back in logical order.
import { expect, it } from 'vitest'
// As in the app, stream iteration before PDF.js: it reads text content with `for await`.
import './streamIteration'
import { getDocument, GlobalWorkerOptions, OPS } from 'pdfjs-dist'
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url'

GlobalWorkerOptions.workerSrc = workerUrl

it('reads back in logical order, with drawn blanks on both pages', async () => {
  const bytes = new Uint8Array(await (await fetch('/sample.pdf')).arrayBuffer())
  const task = getDocument({ data: bytes })
  const pdf = await task.promise
  try {
    expect(pdf.numPages).toBe(2)
    const lines: string[][] = []
    for (let n = 1; n <= 2; n++) {
      const page = await pdf.getPage(n)
      const content = await page.getTextContent()
      lines.push(content.items.map((item) => ('str' in item ? item.str : '')).filter((s) => s.trim()))
      const ops = await page.getOperatorList()
      // Blanks and signature lines are strokes on the page, not underscores.
      expect(ops.fnArray.filter((fn) => fn === OPS.constructPath).length).toBeGreaterThan(5)
      expect(lines[n - 1].join(' ')).not.toContain('_')
    }
    const [first, second] = lines
    expect(first).toEqual(expect.arrayContaining([
      'Nibora', 'מסמך לדוגמה', 'Sample document', 'הסכם למתן שירותים', '1. הצדדים', 'נותן השירותים:',
      'כל צד רשאי לסיים את ההסכם בהודעה מוקדמת בכתב של 30 ימים לפחות.', 'עמוד 1 מתוך 2',
    ]))
    expect(second).toEqual(expect.arrayContaining([
      'ולראיה באו הצדדים על החתום:', 'נותן השירותים', 'הלקוח', 'חתימה:', 'עמוד 2 מתוך 2',
    ]))
  } finally {
    await task.destroy()
  }
})
