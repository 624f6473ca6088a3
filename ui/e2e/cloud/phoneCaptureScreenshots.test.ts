// Screenshots of the "From phone" tab and of the phone's page in both languages, for looking at.
// Run with NIBORA_SCREENSHOTS=<folder> npx playwright test e2e/cloud/phoneCaptureScreenshots.test.ts
import { test } from '@playwright/test'
import { chooseFile, makePdf, pdfFile } from '../fixtures'
import { referenceServerForFile } from './referenceServer'
import { CLOUD_APP as APP } from '../ports'

const folder = process.env.NIBORA_SCREENSHOTS
test.skip(!folder, 'set NIBORA_SCREENSHOTS to a folder to take the screenshots')

const service = referenceServerForFile()

for (const lang of ['he', 'en'] as const) {
  test(lang, async ({ browser }) => {
    test.slow()
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, baseURL: APP })
    const page = await context.newPage()
    await page.addInitScript(
      ({ lang, service }) => {
        Object.defineProperty(window, '__NIBORA_AUTOMATION__', { value: true })
        localStorage.setItem('nibora.lang', lang)
        localStorage.setItem('nibora.test.captureService', service)
      },
      { lang, service: service.url },
    )
    page.on('filechooser', () => {})
    await page.goto('/')
    await chooseFile(page, () => page.locator('.home-dropzone').click(), pdfFile('contract.pdf', await makePdf('Contract', 1)))
    await page.locator('.toolbar button', { hasText: lang === 'he' ? 'חתימה' : 'Sign' }).first().click()
    await page.getByRole('menuitem').first().click()
    await page.locator('.signature-tile', { hasText: lang === 'he' ? 'חתימה חדשה' : 'New signature' }).click()
    await page.getByRole('tab').last().click()
    await page.locator('.phone-capture-qr svg').waitFor()
    await page.waitForTimeout(300)
    await page.screenshot({ path: `${folder}/phone-tab-${lang}.png` })

    // A second code of its own for the phone's pictures, made the way the app makes one.
    const created = await page.evaluate(async (base) => {
      const answer = await fetch(base + '/api/capture', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ lang: document.documentElement.lang }) })
      return (await answer.json()).url as string
    }, service.url)
    const phone = await browser.newContext({ viewport: { width: 390, height: 780 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true })
    const mobile = await phone.newPage()
    await mobile.goto(created)
    await mobile.getByTestId('pad').waitFor()
    await mobile.waitForTimeout(300)
    await mobile.screenshot({ path: `${folder}/phone-page-${lang}.png` })
    const pad = (await mobile.getByTestId('pad').boundingBox())!
    const cdp = await phone.newCDPSession(mobile)
    const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', point?: { x: number; y: number }) =>
      cdp.send('Input.dispatchTouchEvent', { type, touchPoints: point ? [{ ...point, id: 1 }] : [] })
    await touch('touchStart', { x: pad.x + 40, y: pad.y + pad.height / 2 })
    for (let i = 1; i <= 12; i++) await touch('touchMove', { x: pad.x + 40 + i * 24, y: pad.y + pad.height / 2 + 50 * Math.sin(i / 1.5) })
    await touch('touchEnd')
    await mobile.screenshot({ path: `${folder}/phone-page-drawn-${lang}.png` })
    await mobile.locator('#send').click()
    await mobile.locator('.message.ok').waitFor()
    await mobile.screenshot({ path: `${folder}/phone-page-sent-${lang}.png` })
    await phone.close()
    await context.close()
  })
}
