import { defineConfig, mergeConfig } from 'vitest/config'
import { playwright } from '@vitest/browser-playwright'
import viteConfig from './vite.config'
import { chromiumLaunchOptions } from './tests/chromium'
import { exportCommands } from './tests/exportCommands'
import { pdfToolCommands } from './tests/pdfToolCommands'
import { webkitCommands, webkitgtk } from './tests/webkit/provider'

export { chromiumLaunchOptions }

const browserTests = ['{core,signing,cloud,shell,tests}/**/*.browser.test.{ts,tsx}']
const commands = { ...exportCommands, ...pdfToolCommands }

// Browser test files run one at a time: they share one origin, and so one signature database.
// The browser server inherits the dev server's strictPort; several test runs share this machine, so let it move on.
// Every browser test runs twice: in Chromium, and in WebKitGTK, the engine of the desktop app.
export default mergeConfig(viteConfig, defineConfig({
  test: {
    projects: [
      { extends: true, test: { name: 'unit', include: ['{core,signing,cloud,shell,tests}/**/*.test.{ts,tsx}'], exclude: ['**/*.browser.test.{ts,tsx}'], environment: 'happy-dom' } },
      { extends: true, test: { name: 'browser', fileParallelism: false, include: browserTests,
        browser: { enabled: true, headless: true, api: { strictPort: false }, commands, provider: playwright({ launchOptions: chromiumLaunchOptions }), instances: [{ browser: 'chromium' }] } } },
      // WebKitGTK runs these 1.5 to 3 times slower than Chromium, and a run's first test also waits for
      // the engine to warm up: on a busy machine that can pass a minute. The bounds are wider, for the
      // set-up hooks too (a page view's document loaded in beforeAll passed 30 s at a load of 30).
      { extends: true, test: { name: 'webkit', fileParallelism: false, testTimeout: 120_000, hookTimeout: 120_000, include: browserTests, setupFiles: ['tests/webkit/inPageInput.ts'],
        browser: { enabled: true, headless: false, ui: false, connectTimeout: 180_000, api: { strictPort: false }, commands: { ...commands, ...webkitCommands }, provider: webkitgtk(), instances: [{ browser: 'MiniBrowser' as 'safari' }] } } },
    ],
  },
}))
