// Opening documents in the web variant: file chooser, drops, the sample, protected files, failures.
import { expect, test } from '@playwright/test'
import { chooseFile, dropFiles, encryptPdf, expectDocument, gotoApp, makePdf, pdfFile, textFile } from './fixtures'

test.use({ locale: 'en-US' })

test('opens a PDF through the file chooser and shows its pages and thumbnails', async ({ page }) => {
  // Records each title with whether pages were on screen yet, to see the title while loading.
  await page.addInitScript(() => {
    const seen: { title: string; pages: boolean }[] = []
    ;(window as unknown as { titles: typeof seen }).titles = seen
    const title = Object.getOwnPropertyDescriptor(Document.prototype, 'title')!
    Object.defineProperty(Document.prototype, 'title', {
      ...title,
      set(value: string) {
        seen.push({ title: value, pages: !!document.querySelector('.page') })
        title.set!.call(this, value)
      },
    })
  })
  await gotoApp(page)
  await expect(page).toHaveTitle('Nibora')
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('contract.pdf', await makePdf('Contract', 3)))
  await expectDocument(page, 'contract.pdf')
  const titles = await page.evaluate(() => (window as unknown as { titles: { title: string; pages: boolean }[] }).titles)
  expect(titles).toContainEqual({ title: 'contract.pdf — Nibora', pages: false })
  // Three pages; the view holds elements only for those near the viewport, and the last comes when scrolled to.
  await expect(page.locator('.page-number-count')).toHaveText('/ 3')
  await expect(page.locator('.page[data-page="1"] .textLayer')).toContainText('Contract page 1')
  await page.locator('.page-viewport').evaluate((view) => view.scrollTo(0, view.scrollHeight))
  await expect(page.locator('.page[data-page="3"]')).toBeInViewport()
  await expect(page.getByRole('button', { name: 'Pages' })).toHaveAttribute('aria-pressed', 'true')
  await expect(page.locator('.doc-thumbs')).toBeVisible()

  await page.getByRole('button', { name: 'Pages' }).click()
  await expect(page.locator('.doc-thumbs')).toHaveCount(0)

  await page.getByRole('button', { name: 'Close the document' }).click()
  await expect(page.getByRole('heading', { name: 'View and sign PDFs' })).toBeVisible()
  await expect(page).toHaveTitle('Nibora')
})

test.describe('dropping files on the window', () => {
  test('a PDF opens; the overlay shows only while files are dragged', async ({ page }) => {
    await gotoApp(page)
    await dropFiles(page, [pdfFile('dropped.PDF', await makePdf('Dropped', 1))], { release: false })
    await expect(page.getByText('Drop to open the file')).toBeVisible()
    // Leaving the window (one leave per enter) hides it again.
    await page.evaluate(() => document.body.dispatchEvent(new DragEvent('dragleave', { bubbles: true, dataTransfer: (() => {
      const t = new DataTransfer()
      t.items.add(new File(['x'], 'x.pdf'))
      return t
    })() })))
    await expect(page.getByText('Drop to open the file')).toHaveCount(0)
    await dropFiles(page, [pdfFile('dropped.PDF', await makePdf('Dropped', 1))])
    await expect(page.getByText('Drop to open the file')).toHaveCount(0)
    await expectDocument(page, 'dropped.PDF')
  })

  test('a text file is refused', async ({ page }) => {
    await gotoApp(page)
    await dropFiles(page, [textFile('notes.txt')])
    await expect(page.getByText('Only PDF files can be opened')).toHaveCount(1)
    await expect(page.getByRole('heading', { name: 'View and sign PDFs' })).toBeVisible()
  })

  test('a text file and a PDF together open the PDF', async ({ page }) => {
    await gotoApp(page)
    await dropFiles(page, [textFile('notes.txt'), pdfFile('b.pdf', await makePdf('B', 1))])
    await expectDocument(page, 'b.pdf')
    await expect(page.getByText('Only PDF files can be opened')).toHaveCount(0)
  })

  test('two text files give one message', async ({ page }) => {
    await gotoApp(page)
    await dropFiles(page, [textFile('a.txt'), textFile('b.txt')])
    await expect(page.getByText('Only PDF files can be opened')).toHaveCount(1)
    await page.waitForTimeout(300)
    await expect(page.locator('.toast')).toHaveCount(1)
  })

  test('dragging text shows no overlay', async ({ page }) => {
    await gotoApp(page)
    await page.evaluate(() => {
      const transfer = new DataTransfer()
      transfer.setData('text/plain', 'just words')
      document.body.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: transfer }))
    })
    await expect(page.getByText('Drop to open the file')).toHaveCount(0)
  })
})

test.describe('the sample document', () => {
  for (const [locale, name, heading] of [
    ['en-US', 'Sample document.pdf', 'Try a sample document'],
    ['he-IL', 'מסמך לדוגמה.pdf', 'לנסות עם מסמך לדוגמה'],
  ] as const) {
    test(`opens under its ${locale} name`, async ({ browser }) => {
      const context = await browser.newContext({ locale })
      const page = await context.newPage()
      await gotoApp(page)
      await page.getByRole('button', { name: heading }).click()
      await expectDocument(page, name)
      await expect(page.locator('.page')).toHaveCount(2)
      await expect(page.locator('.textLayer').first()).toContainText('הסכם למתן שירותים')
      await context.close()
    })
  }
})

test('a protected file asks for its password: wrong, then right; Cancel closes', async ({ page }) => {
  test.slow() // several loads in one test; the machine is shared
  const locked = encryptPdf(await makePdf('Secret', 2), 'open-sesame')
  await gotoApp(page)
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('locked.pdf', locked))

  const dialog = page.getByRole('dialog', { name: 'This file is password-protected' })
  await expect(dialog).toBeVisible()
  await expect(dialog).toContainText('locked.pdf')
  await expect(page).toHaveTitle('locked.pdf — Nibora')
  const field = dialog.getByLabel('Password')
  await expect(field).toBeFocused()
  await expect(dialog.getByRole('button', { name: 'Open', exact: true })).toBeDisabled()

  await field.fill('wrong')
  await field.press('Enter')
  await expect(dialog.getByText('Wrong password')).toBeVisible()
  await expect(field).toHaveValue('')

  await field.fill('open-sesame')
  await dialog.getByRole('button', { name: 'Open', exact: true }).click()
  await expect(dialog).toHaveCount(0)
  await expectDocument(page, 'locked.pdf')
  await expect(page.locator('.textLayer').first()).toContainText('Secret page 1')

  // Again, this time giving up.
  await chooseFile(page, () => page.keyboard.press('Control+o'), pdfFile('locked-again.pdf', locked))
  await expect(dialog).toBeVisible()
  await dialog.getByRole('button', { name: 'Cancel' }).click()
  await expect(page.getByRole('heading', { name: 'View and sign PDFs' })).toBeVisible()
  await expect(page).toHaveTitle('Nibora')

  // Escape closes it too.
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('locked.pdf', locked))
  await expect(dialog).toBeVisible()
  await page.keyboard.press('Escape')
  await expect(page.getByRole('heading', { name: 'View and sign PDFs' })).toBeVisible()
})

test('a damaged file shows the error panel and its toast; "Open another file" recovers', async ({ page }) => {
  await gotoApp(page)
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('broken.pdf', Buffer.from('%PDF-1.7\nthis is not a pdf')))
  await expect(page.getByRole('alert').filter({ hasText: 'The file is damaged or not a PDF' })).toBeVisible()
  await expect(page.locator('.toast')).toContainText('broken.pdf')
  await expect(page).toHaveTitle('broken.pdf — Nibora')
  await chooseFile(page, () => page.getByRole('button', { name: 'Open another file' }).click(), pdfFile('good.pdf', await makePdf('Good', 1)))
  await expectDocument(page, 'good.pdf')
})

test('the language switch turns the whole window around and is remembered', async ({ browser }) => {
  const context = await browser.newContext({ locale: 'he-IL' })
  const page = await context.newPage()
  await gotoApp(page)
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl')
  await expect(page.getByRole('heading', { name: 'צפייה וחתימה על PDF' })).toBeVisible()
  await page.getByRole('button', { name: 'Switch to English' }).click()
  await expect(page.locator('html')).toHaveAttribute('dir', 'ltr')
  await expect(page.locator('html')).toHaveAttribute('lang', 'en')
  await expect(page.getByRole('heading', { name: 'View and sign PDFs' })).toBeVisible()
  await page.reload()
  await expect(page.getByRole('button', { name: 'מעבר לעברית' })).toBeVisible()
  await expect(page.locator('html')).toHaveAttribute('dir', 'ltr')
  await context.close()
})
