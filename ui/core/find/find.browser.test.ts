// Find over real PDFs printed by Chromium: points, final letters, words across line breaks, mixed
// Hebrew and English, case; a scan; a search overtaken by a newer one.
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { commands } from 'vitest/browser'
import { PDFDocument } from '@cantoo/pdf-lib'
import { useDocument } from '../documentStore'
import { useView } from '../viewStore'
import { search } from './findFlow'
import { useFind } from './findStore'

const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0))

const html = `<!doctype html><html lang="he" dir="rtl"><meta charset="utf-8">
<body style="font-family:'DejaVu Sans';font-size:16px">
<p>בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ. בראשית היה הדבר.</p>
<p>שלום לכם, שלום עליכם, ושלומ בכתיב שגוי.</p>
<p>חברת Acme Ltd חתמה. גם ACME וגם acme.</p>
<p style="break-after:page" dir="ltr">The signature is here: sig-<br>nature, and a docu-<br>ment, then hello<br>world.</p>
<p dir="ltr">Signature on the second page, SIGNATURE again.</p>
</body></html>`

let pdf: Uint8Array

beforeAll(async () => {
  pdf = fromBase64(await commands.printHtmlToPdf(html))
})

afterEach(() => {
  useDocument.getState().close()
  useFind.getState().clear()
})

async function open(bytes: Uint8Array) {
  useView.getState().reset()
  // Opening takes the bytes over; the fixtures are shared between tests.
  await useDocument.getState().open({ name: 'find.pdf', bytes: bytes.slice(), origin: { kind: 'local' } })
  expect(useDocument.getState().status).toBe('ready')
}

describe('find', () => {
  it.each<[string, string, number[]]>([
    ['a pointed word found without points', 'בראשית', [2, 0]],
    ['points in the query are ignored too', 'בְּרֵאשִׁית', [2, 0]],
    ['final and regular letters are one', 'שלומ', [3, 0]],
    ['a phrase with a final letter at its end', 'שלום עליכמ', [1, 0]],
    ['mixed Hebrew and English, any case', 'חברת acme', [1, 0]],
    ['case', 'acme', [3, 0]],
    ['a word broken by a hyphen at the end of a line', 'signature', [2, 2]],
    ['another broken word', 'document', [1, 0]],
    ['a phrase across a line break', 'hello world', [1, 0]],
    ['nothing', 'xyzzy', [0, 0]],
  ])('%s', async (_name, query, perPage) => {
    await open(pdf)
    await search(query)
    const state = useFind.getState()
    expect(state.done).toBe(true)
    expect(state.counts).toEqual(perPage)
    expect(state.total).toBe(perPage.reduce((a, b) => a + b, 0))
    expect(state.current === null).toBe(state.total === 0)
  })

  it('makes the first match on or after the page in view current', async () => {
    await open(pdf)
    useView.getState().setPage(2)
    await search('signature')
    expect(useFind.getState().current).toMatchObject({ page: 2, index: 0 })
  })

  it('says so when no page has text, and a newer query overtakes a running one', async () => {
    const scan = await PDFDocument.create()
    const canvas = new OffscreenCanvas(20, 20)
    canvas.getContext('2d')!.fillRect(0, 0, 10, 10)
    const image = await scan.embedPng(new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer()))
    for (let i = 0; i < 3; i++) scan.addPage([200, 200]).drawImage(image, { x: 0, y: 0, width: 200, height: 200 })
    await open(await scan.save())
    await search('anything')
    expect(useFind.getState()).toMatchObject({ done: true, noText: true, total: 0 })

    await open(pdf)
    const first = search('בראשית')
    const second = search('acme')
    await Promise.all([first, second])
    expect(useFind.getState()).toMatchObject({ query: 'acme', done: true, counts: [3, 0] })
  })
})
