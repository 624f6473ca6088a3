// The window-wide keys in the web variant: open, save, close, zoom, and keys left to text fields.
import { readFileSync } from 'node:fs'
import { expect, test, type Page } from '@playwright/test'
import { chooseFile, encryptPdf, expectDocument, gotoApp, makePdf, pdfFile, useDownloads } from './fixtures'

test.use({ locale: 'en-US' })

async function openDoc(page: Page, name = 'doc.pdf', pages = 3) {
  await gotoApp(page)
  await expect(page.locator('.home-dropzone')).toBeVisible()
  await chooseFile(page, () => page.locator('.home-dropzone').click(), pdfFile(name, await makePdf('Doc', pages)))
  await expectDocument(page, name)
}

const pageBox = (page: Page) => page.getByRole('textbox', { name: 'Page number' })
const zoomLabel = (page: Page) => page.locator('.zoom-control').getByText(/^\d+%$/)

test('Ctrl+O opens the file chooser even from a text field', async ({ page }) => {
  await openDoc(page)
  await pageBox(page).focus()
  await chooseFile(page, () => page.keyboard.press('Control+o'), pdfFile('second.pdf', await makePdf('Second', 1)))
  await expectDocument(page, 'second.pdf')
})

test('behind the password dialog Ctrl+O still opens the chooser and Ctrl+W closes', async ({ page }) => {
  test.slow() // several loads in one test; the machine is shared
  const locked = pdfFile('locked.pdf', encryptPdf(await makePdf('Locked', 1), 'pw'))
  await gotoApp(page)
  await expect(page.locator('.home-dropzone')).toBeVisible()
  await chooseFile(page, () => page.keyboard.press('Control+o'), locked)
  const field = page.getByRole('dialog').getByLabel('Password')
  await expect(field).toBeFocused()

  await chooseFile(page, () => page.keyboard.press('Control+o'), pdfFile('plain.pdf', await makePdf('Plain', 1)))
  await expectDocument(page, 'plain.pdf')
  await expect(page.getByRole('dialog')).toHaveCount(0)

  await chooseFile(page, () => page.keyboard.press('Control+o'), locked)
  await expect(field).toBeFocused()
  await page.keyboard.press('Control+w')
  await expect(page.getByRole('dialog')).toHaveCount(0)
  await expect(page.locator('.home-dropzone')).toBeVisible()
  await expect(page).toHaveTitle('Nibora')
})

test('Ctrl+S saves from the page box; Ctrl+W closes', async ({ page }) => {
  await useDownloads(page)
  const bytes = await makePdf('Doc', 3)
  await gotoApp(page)
  await chooseFile(page, () => page.locator('.home-dropzone').click(), pdfFile('doc.pdf', bytes))
  await expectDocument(page, 'doc.pdf')
  await pageBox(page).focus()
  const download = page.waitForEvent('download')
  await page.keyboard.press('Control+s')
  const file = await download
  expect(file.suggestedFilename()).toBe('doc.pdf')
  expect(Buffer.compare(readFileSync((await file.path())!), bytes)).toBe(0)

  await page.keyboard.press('Control+w')
  await expect(page.locator('.home-dropzone')).toBeVisible()
})

test('zoom keys step the zoom and Ctrl+0 returns to 100%', async ({ page }) => {
  await openDoc(page)
  await page.keyboard.press('Control+0')
  await expect(zoomLabel(page)).toHaveText('100%')
  await page.keyboard.press('Control+=')
  await expect(zoomLabel(page)).toHaveText('110%')
  await page.keyboard.press('Control+Shift+Equal')
  await expect(zoomLabel(page)).toHaveText('125%')
  await page.keyboard.press('Control+-')
  await page.keyboard.press('Control+-')
  await expect(zoomLabel(page)).toHaveText('100%')
})

test('Home and End move through the document, but only the caret inside the page box', async ({ page }) => {
  await openDoc(page, 'doc.pdf', 5)
  const viewport = page.locator('.page-viewport')
  await page.keyboard.press('End')
  await expect(pageBox(page)).toHaveValue('5')
  await page.keyboard.press('Home')
  await expect(pageBox(page)).toHaveValue('1')
  await page.waitForTimeout(300)
  const top = await viewport.evaluate((el) => el.scrollTop)
  expect(top).toBeLessThan(100)

  await pageBox(page).focus()
  await page.keyboard.press('End')
  await page.keyboard.type('3')
  // The caret moved to the end of the field: "1" then "3"; the document did not move.
  await expect(pageBox(page)).toHaveValue('13')
  expect(await viewport.evaluate((el) => el.scrollTop)).toBe(top)
  await page.keyboard.press('Escape')
  await expect(pageBox(page)).toHaveValue('1')
})
