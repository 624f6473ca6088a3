// Saved signatures outlive the page: drawn and typed in one visit, listed newest first in the next.
import { expect, test, type Page } from '@playwright/test'
import { chooseFile, expectDocument, gotoApp, makePdf, pdfFile } from './fixtures'

test.use({ locale: 'en-US' })

async function openSigning(page: Page) {
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('contract.pdf', await makePdf('Contract', 1)))
  await expectDocument(page, 'contract.pdf')
  await page.getByRole('button', { name: 'Sign', exact: true }).click()
  await page.getByRole('menuitem', { name: /Sign it myself/ }).click()
  await expect(page.getByRole('complementary', { name: 'Sign the document' })).toBeVisible()
}

const tileNames = (page: Page) => page.locator('.signature-tile-wrap .signature-tile-caption').allTextContents()

test('signatures saved in one visit are listed newest first after a reload', async ({ page }) => {
  await gotoApp(page)
  await openSigning(page)

  await page.getByRole('button', { name: 'New signature' }).click()
  const dialog = page.getByRole('dialog', { name: 'New signature' })
  const pad = (await dialog.locator('canvas').boundingBox())!
  await page.mouse.move(pad.x + 40, pad.y + 120)
  await page.mouse.down()
  for (let i = 1; i <= 20; i++) await page.mouse.move(pad.x + 40 + i * 15, pad.y + 100 + 30 * Math.sin(i / 2))
  await page.mouse.up()
  await dialog.getByLabel('Name (optional)').fill('Drawn')
  await dialog.getByRole('button', { name: 'Save and use' }).click()
  await expect(dialog).toHaveCount(0)
  await expect(page.locator('.signatures-prompt')).toHaveText('Click on the page where "\u2068Drawn\u2069" goes. Esc to cancel.')

  await page.getByRole('button', { name: 'New signature' }).click()
  await dialog.getByRole('tab', { name: 'Type' }).click()
  await dialog.getByPlaceholder('Your name').fill('Dana Levi')
  await dialog.getByRole('radio', { name: 'Initials' }).click()
  await dialog.getByRole('button', { name: 'Save and use' }).click()
  await expect(dialog).toHaveCount(0)
  expect(await tileNames(page)).toEqual(['Initials', 'Drawn · Signature'])

  await page.reload()
  await openSigning(page)
  await expect(page.locator('.signature-tile-wrap')).toHaveCount(2)
  expect(await tileNames(page)).toEqual(['Initials', 'Drawn · Signature'])
  await expect(page.locator('.signature-tile-wrap img').first()).toHaveJSProperty('complete', true)
})
