// Screenshots of the AI assistant in both languages and both window sizes, for looking at: the
// introduction, proposals with their previews on the page, an applied fill, a failed question.
// Run with NIBORA_SCREENSHOTS=<folder> npx playwright test e2e/cloud/assistantScreenshots.test.ts
import { test } from '@playwright/test'
import { DEMO, referenceServerForFile } from './referenceServer'
import { cloudScreenshots } from './screenshotCases'

test.describe.configure({ timeout: 180_000 })

const cloud = referenceServerForFile()

cloudScreenshots(cloud, async ({ page, t, aside, file }) => {
  const shot = async (name: string) => {
    await page.waitForTimeout(400) // the conversation scrolls smoothly to its end
    await page.screenshot({ path: file(`assistant-${name}`) })
  }
  const panel = page.locator('.assistant-panel')
  await page.goto('/')
  await aside.locator('input[type=email]').fill(DEMO.dana)
  await aside.locator('input[type=password]').fill(DEMO.password)
  await aside.locator('button[type=submit]').click()
  const organisation = 'אדר הנדסה בע״מ'
  const chooser = aside.locator('.org-item').filter({ hasText: organisation })
  const switcher = aside.locator('select')
  await chooser.or(switcher).first().waitFor()
  if (await chooser.isVisible()) await chooser.click()
  else await switcher.selectOption({ label: organisation })
  await aside.locator('.docs-row').filter({ hasText: t('Supplier registration form', 'טופס פרטי ספק') }).first().click()
  await page.locator('.page canvas').first().waitFor({ timeout: 60_000 })
  await page.getByRole('button', { name: 'AI', exact: true }).click()
  await panel.waitFor()
  await shot('intro')

  await panel.getByRole('button', { name: t('Fill in the blanks', 'מלאו את הפרטים החסרים') }).click()
  await panel.locator('.assistant-proposed').waitFor({ timeout: 60_000 })
  await shot('proposals')

  await panel.locator('.assistant-proposed .btn-primary').click()
  await panel.locator('.assistant-applied').waitFor()
  await page.locator('.toast').first().waitFor()
  await shot('applied')

  await fetch(cloud.url + '/api/v1/test/assistant', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ fail: 'ai_failed', times: 1 }) })
  await panel.getByRole('textbox', { name: t('Question about the document', 'שאלה על המסמך') }).fill(t('Who is the buyer?', 'מי המזמין?'))
  await panel.getByRole('textbox', { name: t('Question about the document', 'שאלה על המסמך') }).press('Enter')
  await panel.locator('.assistant-error').waitFor({ timeout: 60_000 })
  await shot('error')

  // The next case, in the same language, begins with the form blank again.
  await panel.getByRole('button', { name: t('Undo', 'ביטול המילוי'), exact: true }).click()
  await panel.getByRole('group', { name: t('Fills undone', 'המילוי בוטל') }).waitFor()
})
