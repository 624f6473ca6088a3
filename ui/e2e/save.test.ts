// Saving a copy in the web variant (a download), and the guard that keeps unsaved stamps from being dropped.
import { readFileSync } from 'node:fs'
import { expect, test, type Page } from '@playwright/test'
import { PDFDocument } from '@cantoo/pdf-lib'
import { chooseFile, expectDocument, gotoApp, makePdf, pdfFile, placeDate, useDownloads } from './fixtures'

async function openContract(page: Page, bytes: Buffer) {
  await gotoApp(page)
  await expect(page.locator('.home-dropzone')).toBeVisible()
  await chooseFile(page, () => page.keyboard.press('Control+o'), pdfFile('contract.pdf', bytes))
  await expectDocument(page, 'contract.pdf')
}

async function downloadOf(page: Page, save: () => Promise<unknown>) {
  const download = page.waitForEvent('download')
  await save()
  const file = await download
  return { name: file.suggestedFilename(), bytes: readFileSync((await file.path())!) }
}

test.describe('saving a copy', () => {
  test.beforeEach(async ({ page }) => useDownloads(page))

  test('without stamps the copy is the opened file, byte for byte, under its own name', async ({ page }) => {
    const original = await makePdf('Contract', 2)
    await openContract(page, original)
    await page.getByRole('button', { name: 'Save & export' }).click()
    await expect(page.getByRole('menuitem', { name: /Copy \(PDF\)/ })).toBeVisible()
    const saved = await downloadOf(page, () => page.getByRole('menuitem', { name: /Copy \(PDF\)/ }).click())
    expect(saved.name).toBe('contract.pdf')
    expect(Buffer.compare(saved.bytes, original)).toBe(0)
    await expect(page.locator('.toast').filter({ hasText: 'File saved' })).toContainText('contract.pdf')
    await expect(page.getByRole('button', { name: 'Show in folder' })).toHaveCount(0)
  })

  for (const [lang, locale, expected, toastTitle] of [
    ['en', 'en-US', 'contract - signed.pdf', 'Signed copy saved'],
    ['he', 'he-IL', 'contract - חתום.pdf', 'העותק החתום נשמר'],
  ] as const) {
    test(`with a stamp (${lang}) the signed copy is named "${expected}" and becomes the open document`, async ({ browser }) => {
      const context = await browser.newContext({ locale })
      const page = await context.newPage()
      await useDownloads(page)
      const original = await makePdf('Contract', 2)
      await openContract(page, original)
      await placeDate(page, lang)
      await page.getByRole('button', { name: lang === 'en' ? 'Save & export' : 'שמירה וייצוא' }).click()
      await expect(page.getByRole('menuitem', { name: lang === 'en' ? /Signed copy \(PDF\)/ : /עותק חתום \(PDF\)/ })).toBeVisible()
      await page.keyboard.press('Escape')
      await expect(page.getByRole('menu')).toHaveCount(0)

      const saved = await downloadOf(page, () => page.keyboard.press('Control+s'))
      expect(saved.name).toBe(expected)
      expect(Buffer.compare(saved.bytes, original)).not.toBe(0)
      const written = await PDFDocument.load(saved.bytes, { updateMetadata: false })
      expect(written.getPageCount()).toBe(2)
      expect(written.getProducer()).toBe('Nibora')

      await expect(page.locator('.toast').filter({ hasText: toastTitle })).toContainText(expected)
      await expectDocument(page, expected)
      await expect(page.locator('.toolbar-unsaved')).toHaveCount(0)
      await expect(page.locator('.signatures-panel')).toHaveCount(0)
      await context.close()
    })
  }
})

test('unsaved stamps make opening and closing ask first; Cancel keeps them', async ({ page }) => {
  await openContract(page, await makePdf('Contract', 2))
  await placeDate(page)
  const question = page.getByRole('dialog', { name: "The signatures aren't saved" })

  // Opening another file: the file is chosen first, then the question.
  await chooseFile(page, () => page.getByRole('button', { name: /Open a file/ }).click(), pdfFile('other.pdf', await makePdf('Other', 1)))
  await expect(question).toContainText('Continue without saving them?')
  await question.getByRole('button', { name: 'Cancel' }).click()
  await expect(page.locator('.toolbar-file-name')).toHaveText('contract.pdf')
  await expect(page.locator('.toolbar-unsaved')).toBeVisible()

  // Closing with Ctrl+W, then with the button.
  await page.keyboard.press('Control+w')
  await expect(question).toBeVisible()
  await question.getByRole('button', { name: 'Cancel' }).click()
  await expect(page.locator('.toolbar-unsaved')).toBeVisible()

  await page.getByRole('button', { name: 'Close the document' }).click()
  await question.getByRole('button', { name: 'Continue without saving' }).click()
  await expect(page.getByRole('heading', { name: 'View and sign PDFs' })).toBeVisible()
  await expect(page).toHaveTitle('Nibora')
})
