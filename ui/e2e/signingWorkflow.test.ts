// The local signing workflow from start to end in the web variant: open a PDF, place a drawn signature,
// initials, a company stamp, a multi-line Hebrew text box and today's date on several pages (one of them
// turned by /Rotate 90), save the signed copy, and check with poppler that every item is where it was on
// screen and that the text box's lines break where they broke on screen.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { expect, test, type Page } from '@playwright/test'
import { degrees, PDFDocument, StandardFonts } from '@cantoo/pdf-lib'
import { chooseFile, expectDocument, gotoApp, pdfFile, useDownloads } from './fixtures'

/** Page sizes as displayed (page units): the second page is turned a quarter, so it shows landscape. */
const displayed = [
  { width: 595, height: 842 },
  { width: 842, height: 595 },
  { width: 595, height: 842 },
]

async function contractPdf(): Promise<Buffer> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let n = 1; n <= 3; n++) {
    const page = doc.addPage([595, 842])
    page.drawText(`Contract page ${n}`, { x: 40, y: 800, size: 14, font })
    if (n === 2) page.setRotation(degrees(90))
  }
  return Buffer.from(await doc.save())
}

type Box = { x: number; y: number; width: number; height: number }
type Placed = { page: number; kind: string; box: Box }

/** Where a page element is on screen and how many screen pixels one page unit takes. */
async function pageFrame(page: Page, pageNumber: number) {
  const element = page.locator(`.page[data-page="${pageNumber}"]`)
  await element.scrollIntoViewIfNeeded()
  await element.locator('canvas').waitFor()
  const box = (await element.boundingBox())!
  return { element, box, scale: box.width / displayed[pageNumber - 1].width }
}

async function clickOnPage(page: Page, pageNumber: number, x: number, y: number) {
  const { box, scale } = await pageFrame(page, pageNumber)
  await page.mouse.click(box.x + x * scale, box.y + y * scale)
}

/** Creates a saved signature in the signature dialog; saving it arms it for placing. */
async function newSignature(page: Page, kind: 'חתימה' | 'ראשי תיבות' | 'חותמת', typed?: string) {
  await page.getByRole('button', { name: 'חתימה חדשה' }).click()
  const dialog = page.getByRole('dialog', { name: 'חתימה חדשה' })
  if (typed) {
    await dialog.getByRole('tab', { name: 'הקלדה' }).click()
    await dialog.getByLabel('השם שלכם').fill(typed)
  } else {
    const pad = (await dialog.locator('canvas').boundingBox())!
    await page.mouse.move(pad.x + 40, pad.y + pad.height * 0.7)
    await page.mouse.down()
    for (let i = 1; i <= 24; i++) {
      await page.mouse.move(pad.x + 40 + i * 14, pad.y + pad.height * (0.5 + 0.25 * Math.sin(i / 2.2)))
    }
    await page.mouse.up()
  }
  await dialog.getByRole('radio', { name: kind, exact: true }).click()
  await dialog.getByRole('button', { name: 'שמירה ושימוש' }).click()
  await expect(dialog).toHaveCount(0)
  await expect(page.locator('.signatures-prompt.armed')).toBeVisible()
}

/** Every stamp on screen, in page units, read from the layer's elements. */
async function placedOnScreen(page: Page): Promise<Placed[]> {
  const placed: Placed[] = []
  for (let n = 1; n <= displayed.length; n++) {
    const { element, box, scale } = await pageFrame(page, n)
    for (const stamp of await element.locator('.stamp').all()) {
      const b = (await stamp.boundingBox())!
      placed.push({
        page: n,
        kind: (await stamp.getAttribute('data-kind'))!,
        box: { x: (b.x - box.x) / scale, y: (b.y - box.y) / scale, width: b.width / scale, height: b.height / scale },
      })
    }
  }
  return placed
}

type Ink = { left: number; top: number; right: number; bottom: number } | null
type InkReport = { ink: Ink; lines: Ink[] }

/**
 * Reads a PNG in the browser and reports, inside `region` (page units), the box of its ink (dark or
 * coloured pixels) and the ink of each line slot of `lineHeight` units starting `lineTop` units down.
 */
async function inkIn(page: Page, png: Buffer, pixelsPerUnit: number, region: Box, lineTop: number, lineHeight: number): Promise<InkReport> {
  return page.evaluate(
    async ({ data, pixelsPerUnit, region, lineTop, lineHeight }) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob())
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
      const context = canvas.getContext('2d')!
      context.drawImage(bitmap, 0, 0)
      const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data
      const isInk = (x: number, y: number) => {
        const i = (y * bitmap.width + x) * 4
        return Math.min(pixels[i], pixels[i + 1], pixels[i + 2]) < 150
      }
      const scan = (top: number, bottom: number) => {
        const x0 = Math.max(0, Math.floor(region.x * pixelsPerUnit))
        const x1 = Math.min(bitmap.width, Math.ceil((region.x + region.width) * pixelsPerUnit))
        const y0 = Math.max(0, Math.floor(top * pixelsPerUnit))
        const y1 = Math.min(bitmap.height, Math.ceil(bottom * pixelsPerUnit))
        let left = Infinity, right = -1, upper = Infinity, lower = -1
        for (let y = y0; y < y1; y++) {
          for (let x = x0; x < x1; x++) {
            if (!isInk(x, y)) continue
            left = Math.min(left, x); right = Math.max(right, x + 1)
            upper = Math.min(upper, y); lower = Math.max(lower, y + 1)
          }
        }
        return right < 0 ? null : { left: left / pixelsPerUnit, right: right / pixelsPerUnit, top: upper / pixelsPerUnit, bottom: lower / pixelsPerUnit }
      }
      const lines = []
      if (lineHeight > 0) {
        for (let k = 0; lineTop + k * lineHeight < region.y + region.height; k++) {
          lines.push(scan(lineTop + k * lineHeight, lineTop + (k + 1) * lineHeight))
        }
      }
      return { ink: scan(region.y, region.y + region.height), lines }
    },
    { data: png.toString('base64'), pixelsPerUnit, region, lineTop, lineHeight },
  )
}

function renderWithPoppler(pdf: Buffer, pageNumber: number, dpi: number): Buffer {
  const folder = mkdtempSync(join(tmpdir(), 'nibora-signed-'))
  try {
    writeFileSync(join(folder, 'in.pdf'), pdf)
    execFileSync('pdftoppm', ['-png', '-r', String(dpi), '-f', String(pageNumber), '-l', String(pageNumber), '-singlefile', join(folder, 'in.pdf'), join(folder, 'page')])
    return readFileSync(join(folder, 'page.png'))
  } finally {
    rmSync(folder, { recursive: true, force: true })
  }
}

const grow = (b: Box, by: number): Box => ({ x: b.x - by, y: b.y - by, width: b.width + 2 * by, height: b.height + 2 * by })

test('a signed copy shows every placed item where it was on screen', async ({ browser }) => {
  test.setTimeout(120_000)
  const context = await browser.newContext({ locale: 'he-IL', viewport: { width: 1280, height: 860 } })
  const page = await context.newPage()
  await useDownloads(page)
  await gotoApp(page)
  await expect(page.locator('.home-dropzone')).toBeVisible()
  await chooseFile(page, () => page.locator('.home-dropzone').click(), pdfFile('contract.pdf', await contractPdf()))
  await expectDocument(page, 'contract.pdf')
  await page.getByRole('button', { name: 'חתימה', exact: true }).click()
  await page.getByRole('menuitem', { name: /לחתום בעצמי/ }).click()

  // A drawn signature on page 1, initials and a company stamp on the turned page 2.
  await newSignature(page, 'חתימה')
  await clickOnPage(page, 1, 200, 300)
  await newSignature(page, 'ראשי תיבות', 'N.K')
  await clickOnPage(page, 2, 200, 200)
  await newSignature(page, 'חותמת', 'Nibora Ltd')
  await clickOnPage(page, 2, 600, 420)

  // Today's date on page 1; the click marks the right edge, where Hebrew text starts.
  await page.getByRole('button', { name: 'תאריך היום' }).click()
  await clickOnPage(page, 1, 520, 600)
  await expect(page.locator('.stamp-text-field:focus')).toBeVisible()
  await page.keyboard.press('Escape')

  // A multi-line Hebrew text box on page 3: a line feed, and a paragraph long enough to wrap.
  await page.getByRole('button', { name: 'תיבת טקסט' }).click()
  await clickOnPage(page, 3, 480, 300)
  const field = page.locator('.stamp-text-field:focus')
  await expect(field).toBeVisible()
  await page.keyboard.type('הצדדים מסכימים לתנאים')
  await page.keyboard.press('Enter')
  await page.keyboard.type('השירותים יסופקו במשך שנים עשר חודשים מיום החתימה על ההסכם הבין־לאומי, בהתאם לנספח־המצורף ולתנאי צד־שלישי')
  await expect(field).toHaveAttribute('dir', 'rtl')
  await page.keyboard.press('Escape')
  await page.mouse.move(1, 1)

  const placed = await placedOnScreen(page)
  expect(placed.map((p) => `${p.page}:${p.kind}`)).toEqual(['1:signature', '1:textbox', '2:initials', '2:stamp', '3:textbox'])
  const lineHeight = 12 * 1.35

  // What the screen shows, page by page, with nothing selected.
  const screen: Record<number, { png: Buffer; scale: number }> = {}
  for (const n of [1, 2, 3]) {
    const { element, scale } = await pageFrame(page, n)
    await page.waitForTimeout(300)
    screen[n] = { png: await element.screenshot(), scale }
  }
  const screenLines = await page.locator('.stamp-text-field').nth(1).evaluate((el) => el.scrollHeight)

  // Save the signed copy (a download in the web variant).
  const download = page.waitForEvent('download')
  await page.keyboard.press('Control+s')
  const saved = readFileSync((await (await download).path())!)
  expect((await PDFDocument.load(saved, { updateMetadata: false })).getPageCount()).toBe(3)

  const dpi = 144
  const unitPixels = dpi / 72
  for (const item of placed) {
    const pdfPng = renderWithPoppler(saved, item.page, dpi)
    const region = grow(item.box, 6)
    const textTop = item.box.y + 3
    const onScreen = await inkIn(page, screen[item.page].png, screen[item.page].scale, region, textTop, item.kind === 'textbox' ? lineHeight : 0)
    const inFile = await inkIn(page, pdfPng, unitPixels, region, textTop, item.kind === 'textbox' ? lineHeight : 0)
    const label = `${item.kind} on page ${item.page}`
    expect(onScreen.ink, label).not.toBeNull()
    expect(inFile.ink, label).not.toBeNull()
    // Within 2.5 units (under a millimetre): the screen and poppler smooth thin strokes differently.
    for (const edge of ['left', 'top', 'right', 'bottom'] as const) {
      expect(Math.abs(inFile.ink![edge] - onScreen.ink![edge]), `${label}: ${edge}`).toBeLessThanOrEqual(2.5)
    }
    if (item.kind === 'textbox') {
      // The same lines in the same slots, each as wide as on screen, so each breaks after the same word.
      // A word moved to another line would shift a line's end by 10 units or more; small marks such as a
      // comma at a line's end may fall under the ink threshold at one of the two resolutions, hence 4.
      const used = (lines: Ink[]) => lines.filter((line) => line !== null).length
      expect(used(inFile.lines), label).toBe(used(onScreen.lines))
      onScreen.lines.forEach((line, k) => {
        expect(inFile.lines[k] === null, `${label}: line ${k}`).toBe(line === null)
        if (!line) return
        expect(Math.abs(inFile.lines[k]!.left - line.left), `${label}: line ${k} left`).toBeLessThanOrEqual(4)
        expect(Math.abs(inFile.lines[k]!.right - line.right), `${label}: line ${k} right`).toBeLessThanOrEqual(4)
      })
    }
  }

  // The Hebrew text box had a line feed and a wrapped paragraph: at least three lines on screen.
  const textBox = placed.find((p) => p.page === 3)!
  expect(Math.round((screenLines / screen[3].scale - 6) / lineHeight)).toBeGreaterThanOrEqual(3)
  expect(textBox.box.height).toBeGreaterThan(3 * lineHeight)
  await context.close()
})
