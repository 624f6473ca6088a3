// Screenshots of the cloud screens in both languages and both window sizes, for looking at.
// Run with NIBORA_SCREENSHOTS=<folder> npx playwright test e2e/cloud/screenshots.test.ts
import type { Page } from '@playwright/test'
import { DEMO, referenceServerForFile, type Reference } from './referenceServer'
import { cloudScreenshots } from './screenshotCases'

const cloud = referenceServerForFile()

cloudScreenshots(cloud, async ({ page, t, aside, file }) => {
  const shot = async (name: string) => {
    await aside.scrollIntoViewIfNeeded()
    await page.waitForTimeout(250)
    await page.screenshot({ path: file(`cloud-${name}`) })
  }
  await page.goto('/')
  await aside.getByRole('button', { name: t('Change server', 'שינוי שרת') }).waitFor()
  await shot('signin')

  await aside.locator('input[type=email]').fill(DEMO.dana)
  await aside.locator('input[type=password]').fill('wrong')
  await aside.locator('button[type=submit]').click()
  await aside.getByRole('alert').waitFor()
  await shot('signin-error')

  await aside.getByRole('button', { name: t('Change server', 'שינוי שרת') }).click()
  await page.getByRole('dialog').locator('input').fill('bad host name')
  await shot('server-dialog')
  await page.keyboard.press('Escape')

  await aside.locator('input[type=email]').fill(DEMO.avi)
  await aside.locator('input[type=password]').fill(DEMO.password)
  await aside.locator('button[type=submit]').click()
  await aside.locator('input[autocomplete=one-time-code]').waitFor()
  await shot('second-factor')

  await aside.getByRole('button', { name: t('Back', 'חזרה') }).click()
  await aside.locator('input[type=email]').fill(DEMO.dana)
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
  await page.screenshot({ path: file('cloud-sign-menu') })
  await page.getByRole('menuitem', { name: t('Sign it myself', 'לחתום בעצמי') }).click()
  await page.locator('.signatures-panel .signature-tile img').first().waitFor()
  await page.locator('.signatures-panel .signature-tile').filter({ hasText: 'Company stamp' }).click()
  const sheet = (await page.locator('.page').first().boundingBox())!
  await page.mouse.click(sheet.x + sheet.width * 0.6, sheet.y + 200)
  await page.getByRole('button', { name: t("Today's date", 'תאריך היום') }).click()
  await page.mouse.click(sheet.x + 80, sheet.y + 120)
  await page.waitForTimeout(250)
  await page.screenshot({ path: file('cloud-signing') })
  await page.locator('.toolbar-home').click()
  await page.getByRole('button', { name: t('Continue without saving', 'המשך בלי לשמור') }).click()

  await offline(page, cloud)
  await shot('offline')
})

async function offline(page: Page, cloud: Reference) {
  await cloud.stop()
  try {
    await page.reload()
    await page.locator('.cloud-offline').waitFor()
  } finally {
    await cloud.start()
  }
}
