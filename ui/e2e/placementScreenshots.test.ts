// Screenshots of placed and selected stamps and of the text box editor, in both languages and both window
// sizes, for looking at (not a test of pixels).
// Run with NIBORA_SCREENSHOTS=<folder> npx playwright test e2e/placementScreenshots.test.ts
import { expect, test } from '@playwright/test'
import { gotoApp } from './fixtures'

const folder = process.env.NIBORA_SCREENSHOTS
test.skip(!folder, 'set NIBORA_SCREENSHOTS to a folder to take the screenshots')

const words = {
  he: { sign: 'חתימה', myself: /לחתום בעצמי/, newSignature: 'חתימה חדשה', type: 'הקלדה', name: 'השם שלכם', save: 'שמירה ושימוש', textBox: 'תיבת טקסט', text: 'הצדדים מסכימים לכל התנאים המפורטים בהסכם זה ובנספחיו' },
  en: { sign: 'Sign', myself: /Sign it myself/, newSignature: 'New signature', type: 'Type', name: 'Your name', save: 'Save and use', textBox: 'Text box', text: 'The parties agree to every term set out in this agreement and its annexes' },
}

for (const lang of ['he', 'en'] as const) {
  for (const size of [{ width: 1280, height: 860 }, { width: 880, height: 600 }]) {
    test(`${lang} ${size.width}x${size.height}`, async ({ browser }) => {
      const w = words[lang]
      const context = await browser.newContext({ viewport: size, locale: lang === 'he' ? 'he-IL' : 'en-US' })
      const page = await context.newPage()
      const shot = (name: string) => page.screenshot({ path: `${folder}/placement-${name}-${lang}-${size.width}.png` })
      await gotoApp(page)
      await page.locator('.home-sample').click()
      await page.locator('.page canvas').first().waitFor()
      await page.getByRole('button', { name: w.sign, exact: true }).click()
      await page.getByRole('menuitem', { name: w.myself }).click()

      await page.getByRole('button', { name: w.newSignature }).click()
      const dialog = page.getByRole('dialog', { name: w.newSignature })
      await dialog.getByRole('tab', { name: w.type }).click()
      await dialog.getByLabel(w.name).fill('Dana Levi')
      await dialog.getByRole('button', { name: w.save }).click()
      await expect(dialog).toHaveCount(0)

      const first = (await page.locator('.page').first().boundingBox())!
      await page.mouse.move(first.x + first.width * 0.35, first.y + first.height * 0.3)
      await page.waitForTimeout(150)
      await shot('preview')
      await page.mouse.click(first.x + first.width * 0.35, first.y + first.height * 0.3)
      await page.waitForTimeout(150)
      await shot('selected-signature')

      await page.getByRole('button', { name: w.textBox }).click()
      await page.mouse.move(first.x + first.width * 0.8, first.y + first.height * 0.45)
      await page.waitForTimeout(150)
      await shot('preview-text')
      await page.mouse.click(first.x + first.width * (lang === 'he' ? 0.8 : 0.3), first.y + first.height * 0.45)
      await page.waitForTimeout(150)
      await shot('editor-empty')
      await page.keyboard.type(w.text)
      await page.waitForTimeout(150)
      await shot('editor')

      await page.keyboard.press('Escape')
      await page.mouse.move(first.x + first.width * 0.35, first.y + first.height * 0.3)
      await page.waitForTimeout(150)
      await shot('placed-hover')
      await context.close()
    })
  }
}
