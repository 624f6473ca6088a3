// Screenshots of the cloud screens for looking at (not a test of pixels): one test for each language
// and window size, skipped unless NIBORA_SCREENSHOTS names the folder to write them to.
import { test, type Locator, type Page } from '@playwright/test'
import type { Reference } from './referenceServer'
import { CLOUD_APP } from '../ports'

const sizes = [
  { width: 1280, height: 860 },
  { width: 880, height: 600 },
]

export type ScreenshotCase = {
  /** The app, its language and cloud server set, not yet opened. */
  page: Page
  lang: 'he' | 'en'
  size: { width: number; height: number }
  /** The text of the case's language. */
  t: (en: string, he: string) => string
  /** The home screen's side column: sign-in and documents. */
  aside: Locator
  /** Where a screenshot named `name` goes. */
  file: (name: string) => string
}

/** Adds the screenshot tests of a file; `take` shows and photographs the screens of one case. */
export function cloudScreenshots(cloud: Reference, take: (shots: ScreenshotCase) => Promise<void>) {
  const folder = process.env.NIBORA_SCREENSHOTS
  test.skip(!folder, 'set NIBORA_SCREENSHOTS to a folder to take the screenshots')
  for (const lang of ['he', 'en'] as const) {
    for (const size of sizes) {
      test(`${lang} ${size.width}x${size.height}`, async ({ browser }) => {
        const context = await browser.newContext({ viewport: size, baseURL: CLOUD_APP })
        try {
          const page = await context.newPage()
          await page.addInitScript(
            ({ lang, server }) => {
              localStorage.setItem('nibora.lang', lang)
              localStorage.setItem('nibora.server', server)
            },
            { lang, server: cloud.url },
          )
          await take({
            page,
            lang,
            size,
            t: (en, he) => (lang === 'he' ? he : en),
            aside: page.locator('.home-aside'),
            file: (name) => `${folder}/${name}-${lang}-${size.width}.png`,
          })
        } finally {
          await context.close()
        }
      })
    }
  }
}
