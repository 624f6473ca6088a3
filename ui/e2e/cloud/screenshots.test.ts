// Screenshots of the cloud screens in both languages and both window sizes, for looking at.
// Run with NIBORA_SCREENSHOTS=<folder> npx playwright test e2e/cloud/screenshots.test.ts
import { test, type Page } from '@playwright/test'
import { referenceServerForFile, type Reference } from './referenceServer'
import { CLOUD_APP as APP } from '../ports'

const folder = process.env.NIBORA_SCREENSHOTS
test.skip(!folder, 'set NIBORA_SCREENSHOTS to a folder to take the screenshots')

const sizes = [
  { width: 1280, height: 860 },
  { width: 880, height: 600 },
]

const cloud = referenceServerForFile()

for (const lang of ['he', 'en'] as const) {
  for (const size of sizes) {
    test(`${lang} ${size.width}x${size.height}`, async ({ browser }) => {
      const context = await browser.newContext({ viewport: size, baseURL: APP })
      const page = await context.newPage()
      await page.addInitScript(
        ({ lang, server }) => {
          localStorage.setItem('nibora.lang', lang)
          localStorage.setItem('nibora.server', server)
        },
        { lang, server: cloud.url },
      )
      const shot = async (name: string) => {
        await page.locator('.home-aside').scrollIntoViewIfNeeded()
        await page.waitForTimeout(250)
        await page.screenshot({ path: `${folder}/cloud-${name}-${lang}-${size.width}.png` })
      }
      const t = (en: string, he: string) => (lang === 'he' ? he : en)
      const aside = page.locator('.home-aside')
      await page.goto('/')
      await aside.getByRole('button', { name: t('Change server', 'שינוי שרת') }).waitFor()
      await shot('signin')

      await aside.locator('input[type=email]').fill('dana@demo.nibora.test')
      await aside.locator('input[type=password]').fill('wrong')
      await aside.locator('button[type=submit]').click()
      await aside.getByRole('alert').waitFor()
      await shot('signin-error')

      await aside.getByRole('button', { name: t('Change server', 'שינוי שרת') }).click()
      await page.getByRole('dialog').locator('input').fill('bad host name')
      await shot('server-dialog')
      await page.keyboard.press('Escape')

      await aside.locator('input[type=email]').fill('avi@demo.nibora.test')
      await aside.locator('input[type=password]').fill('nibora-demo')
      await aside.locator('button[type=submit]').click()
      await aside.locator('input[autocomplete=one-time-code]').waitFor()
      await shot('second-factor')

      await aside.getByRole('button', { name: t('Back', 'חזרה') }).click()
      await aside.locator('input[type=email]').fill('dana@demo.nibora.test')
      await aside.locator('button[type=submit]').click()
      await aside.locator('.org-item, .org-switcher').first().waitFor()
      if (await aside.locator('.org-item').count()) {
        await shot('chooser')
        await aside.locator('.org-item').first().click()
      }
      await aside.locator('.org-switcher').waitFor()
      await aside.locator('.docs-row').first().waitFor()
      await shot('documents')
      await page.locator('.account-avatar').click()
      await shot('account-menu')
      await page.keyboard.press('Escape')

      await aside.locator('.docs-row').filter({ hasText: 'Service agreement' }).first().click()
      await page.locator('.page canvas').first().waitFor()
      await page.getByRole('button', { name: t('Sign', 'חתימה'), exact: true }).click()
      await page.screenshot({ path: `${folder}/cloud-sign-menu-${lang}-${size.width}.png` })
      await page.getByRole('menuitem', { name: t('Sign it myself', 'לחתום בעצמי') }).click()
      await page.locator('.signatures-panel .signature-tile img').first().waitFor()
      await page.locator('.signatures-panel .signature-tile').filter({ hasText: 'Company stamp' }).click()
      const sheet = (await page.locator('.page').first().boundingBox())!
      await page.mouse.click(sheet.x + sheet.width * 0.6, sheet.y + 200)
      await page.getByRole('button', { name: t("Today's date", 'תאריך היום') }).click()
      await page.mouse.click(sheet.x + 80, sheet.y + 120)
      await page.waitForTimeout(250)
      await page.screenshot({ path: `${folder}/cloud-signing-${lang}-${size.width}.png` })
      await page.locator('.toolbar-home').click()
      await page.getByRole('button', { name: t('Continue without saving', 'המשך בלי לשמור') }).click()

      await offline(page, cloud)
      await shot('offline')
      await context.close()
    })
  }
}

async function offline(page: Page, cloud: Reference) {
  await cloud.stop()
  try {
    await page.reload()
    await page.locator('.cloud-offline').waitFor()
  } finally {
    await cloud.start()
  }
}
