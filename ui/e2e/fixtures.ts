// PDFs made for the end-to-end tests: plain ones with @cantoo/pdf-lib, protected ones with qpdf.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { expect, type Page } from '@playwright/test'
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib'

/** A PDF of `pages` pages, each saying its name and number. */
export async function makePdf(label: string, pages = 2): Promise<Buffer> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([595, 842])
    page.drawText(`${label} page ${n}`, { x: 72, y: 760, size: 24, font })
  }
  return Buffer.from(await doc.save())
}

/** The same PDF protected with a user password (AES-256), by qpdf. */
export function encryptPdf(bytes: Buffer, password: string): Buffer {
  const dir = mkdtempSync(join(tmpdir(), 'nibora-e2e-'))
  try {
    writeFileSync(join(dir, 'in.pdf'), bytes)
    execFileSync('qpdf', ['--encrypt', password, `${password}-owner`, '256', '--', join(dir, 'in.pdf'), join(dir, 'out.pdf')])
    return readFileSync(join(dir, 'out.pdf'))
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

export type FilePayload = { name: string; mimeType: string; buffer: Buffer }

export const pdfFile = (name: string, buffer: Buffer): FilePayload => ({ name, mimeType: 'application/pdf', buffer })
export const textFile = (name: string, text = 'hello'): FilePayload => ({ name, mimeType: 'text/plain', buffer: Buffer.from(text) })

/** The web variant's save falls back to a download when the browser has no save picker; tests use that path. */
export async function useDownloads(page: Page): Promise<void> {
  await page.addInitScript(() => {
    delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker
  })
}

const keepsChooserInterception = new WeakSet<Page>()

// Playwright intercepts file choosers only while someone listens, and switching that on can lose
// the race with a key press that opens a chooser at once: listen for the page's whole life.
function interceptFileChoosers(page: Page): void {
  if (keepsChooserInterception.has(page)) return
  keepsChooserInterception.add(page)
  page.on('filechooser', () => {})
}

/** Loads the app, with file choosers intercepted from the start. */
export async function gotoApp(page: Page): Promise<void> {
  interceptFileChoosers(page)
  await page.goto('/')
}

/** Opens a file through the file chooser that "Open a PDF" (or any open control) brings up. */
export async function chooseFile(page: Page, trigger: () => Promise<unknown>, file: FilePayload): Promise<void> {
  interceptFileChoosers(page)
  const chooser = page.waitForEvent('filechooser')
  await trigger()
  await (await chooser).setFiles(file)
}

/** Drops files on the window the way a file manager does: dragenter, dragover, drop. */
export async function dropFiles(page: Page, files: FilePayload[], { release = true } = {}): Promise<void> {
  const payload = files.map((f) => ({ name: f.name, type: f.mimeType, data: f.buffer.toString('base64') }))
  await page.evaluate(
    ({ payload, release }) => {
      const transfer = new DataTransfer()
      for (const f of payload) {
        const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))
        transfer.items.add(new File([bytes], f.name, { type: f.type }))
      }
      const target = document.querySelector('main, .home') ?? document.body
      const fire = (type: string) =>
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }))
      fire('dragenter')
      fire('dragover')
      if (release) fire('drop')
    },
    { payload, release },
  )
}

/** Waits until the pages of a loaded document are on screen. */
export async function expectDocument(page: Page, name: string): Promise<void> {
  await expect(page.locator('.toolbar-file-name')).toHaveText(name)
  await expect(page.locator('.page').first()).toBeVisible()
  await expect(page).toHaveTitle(`${name} — Nibora`)
}

/** Places today's date on page 1 through the signing panel, leaving one unsaved stamp. */
export async function placeDate(page: Page, lang: 'en' | 'he' = 'en'): Promise<void> {
  await page.getByRole('button', { name: lang === 'en' ? 'Sign' : 'חתימה', exact: true }).click()
  await page.getByRole('menuitem', { name: lang === 'en' ? /Sign it myself/ : /לחתום בעצמי/ }).click()
  await page.getByRole('button', { name: lang === 'en' ? "Today's date" : 'תאריך היום' }).click()
  const box = (await page.locator('.page').first().boundingBox())!
  await page.mouse.click(box.x + box.width * 0.3, box.y + box.height * 0.4)
  await expect(page.locator('.toolbar-unsaved')).toBeVisible()
}
