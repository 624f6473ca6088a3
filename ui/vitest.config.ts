import { defineConfig, mergeConfig } from 'vitest/config'
import { playwright } from '@vitest/browser-playwright'
import viteConfig from './vite.config'
import { exportCommands } from './tests/exportCommands'
import { pdfToolCommands } from './tests/pdfToolCommands'

export const chromiumLaunchOptions = {
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
}

// Browser test files run one at a time: they share one origin, and so one signature database.
// The browser server inherits the dev server's strictPort; several test runs share this machine, so let it move on.
export default mergeConfig(viteConfig, defineConfig({
  test: {
    projects: [
      { extends: true, test: { name: 'unit', include: ['{core,signing,cloud,tests}/**/*.test.{ts,tsx}'], exclude: ['**/*.browser.test.{ts,tsx}'], environment: 'happy-dom' } },
      { extends: true, test: { name: 'browser', fileParallelism: false, include: ['{core,signing,cloud,tests}/**/*.browser.test.{ts,tsx}'],
        browser: { enabled: true, headless: true, api: { strictPort: false }, commands: { ...exportCommands, ...pdfToolCommands }, provider: playwright({ launchOptions: chromiumLaunchOptions }), instances: [{ browser: 'chromium' }] } } },
    ],
  },
}))
