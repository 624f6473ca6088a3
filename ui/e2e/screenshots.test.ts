// Screenshots of the shell in both languages and both window sizes, for looking at (not a test of pixels).
// Run with NIBORA_SCREENSHOTS=<folder> npx playwright test e2e/screenshots.test.ts
import { test, type Page } from '@playwright/test'
import { chooseFile, encryptPdf, gotoApp, makePdf, pdfFile } from './fixtures'

const folder = process.env.NIBORA_SCREENSHOTS
test.skip(!folder, 'set NIBORA_SCREENSHOTS to a folder to take the screenshots')

const sizes = [
  { width: 1280, height: 860 },
  { width: 880, height: 600 },
]

for (const lang of ['he', 'en'] as const) {
  for (const size of sizes) {
    test(`${lang} ${size.width}x${size.height}`, async ({ browser }) => {
      const context = await browser.newContext({ viewport: size, locale: lang === 'he' ? 'he-IL' : 'en-US' })
      const page = await context.newPage()
      const shot = (name: string) => page.screenshot({ path: `${folder}/${name}-${lang}-${size.width}.png` })
      await gotoApp(page)
      await page.waitForTimeout(400)
      await shot('home')

      await page.locator('.home-sample').click()
      await page.locator('.page canvas').first().waitFor()
      await page.waitForTimeout(600)
      await shot('document')

      await page.getByRole('button', { name: lang === 'he' ? 'שמירה וייצוא' : 'Save & export' }).click()
      await page.waitForTimeout(200)
      await shot('save-menu')
      await page.keyboard.press('Escape')

      await openMenu(page, lang === 'he' ? 'חתימה' : 'Sign')
      await shot('sign-menu')
      await page.getByRole('menuitem').first().click()
      await page.getByRole('button', { name: lang === 'he' ? 'תאריך היום' : "Today's date" }).click()
      const box = (await page.locator('.page').first().boundingBox())!
      await page.mouse.click(box.x + box.width * 0.55, box.y + box.height * 0.3)
      await page.waitForTimeout(300)
      await shot('signing')
      await page.keyboard.press('Control+w')
      await page.waitForTimeout(300)
      await shot('confirm')
      await page.getByRole('dialog').getByRole('button', { name: lang === 'he' ? 'ביטול' : 'Cancel' }).click()
      await page.getByRole('button', { name: lang === 'he' ? 'חתימה' : 'Sign', exact: true }).click()

      await page.locator('.zoom-percent, [aria-haspopup="menu"]').filter({ hasText: '%' }).first().click()
      await page.waitForTimeout(200)
      await shot('zoom-menu')
      await page.keyboard.press('Escape')

      await chooseFile(page, () => page.keyboard.press('Control+o'), pdfFile('חוזה שכירות מוגן.pdf', encryptPdf(await makePdf('Locked'), 'pw')))
      // The date placed above is not saved: drop it.
      await page.getByRole('button', { name: lang === 'he' ? 'המשך בלי לשמור' : 'Continue without saving' }).click()
      await page.locator('input[type=password]').waitFor()
      await page.locator('input[type=password]').fill('nope')
      await page.keyboard.press('Enter')
      await page.waitForTimeout(600)
      await shot('password')
      await page.keyboard.press('Escape')

      await chooseFile(page, () => page.keyboard.press('Control+o'), pdfFile('broken.pdf', Buffer.from('not a pdf')))
      await page.waitForTimeout(600)
      await shot('error')
      await context.close()
    })
  }
}

async function openMenu(page: Page, name: string) {
  await page.getByRole('button', { name, exact: true }).click()
  await page.waitForTimeout(200)
}

// The desktop home screen (recent files, version line), with a stand-in for the host's command channel.
test('desktop home', async ({ browser }) => {
  for (const lang of ['he', 'en'] as const) {
    for (const size of sizes) {
      const context = await browser.newContext({ viewport: size, locale: lang === 'he' ? 'he-IL' : 'en-US' })
      const page = await context.newPage()
      await page.addInitScript(() => {
        const now = Date.now()
        localStorage.setItem('nibora.recent', JSON.stringify([
          { path: '/home/dana/Documents/Contracts/חוזה שכירות - דירה ברחוב הרצל.pdf', name: 'חוזה שכירות - דירה ברחוב הרצל.pdf', openedAt: now - 40_000 },
          { path: '/home/dana/Documents/contract - signed.pdf', name: 'contract - signed.pdf', openedAt: now - 3 * 3600_000 },
          { path: '/home/dana/Downloads/NDA 2026.pdf', name: 'NDA 2026.pdf', openedAt: now - 26 * 3600_000 },
          { path: '/home/dana/Desktop/invoice-1043.pdf', name: 'invoice-1043.pdf', openedAt: now - 9 * 86400_000 },
        ]))
        const answers: Record<string, unknown> = { app_version: '0.1.15', take_pending_files: [] }
        const plain = window.fetch.bind(window)
        window.fetch = (input, init) => {
          const url = String(input)
          if (!url.startsWith('ipc://localhost/')) return plain(input, init)
          const body = JSON.stringify(answers[url.slice(16)] ?? null)
          return Promise.resolve(new Response(body, { headers: { 'content-type': 'application/json' } }))
        }
        ;(window as unknown as { __NIBORA_HOST__: unknown }).__NIBORA_HOST__ = {
          kind: 'desktop', listen: async () => 1, unlisten: () => {}, emit: () => {},
        }
      })
      await gotoApp(page)
      await page.waitForTimeout(500)
      await page.locator('.recent-row').first().hover()
      await page.screenshot({ path: `${folder}/desktop-home-${lang}-${size.width}.png` })
      await context.close()
    }
  }
})
