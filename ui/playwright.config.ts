import { defineConfig } from '@playwright/test'
import { chromiumLaunchOptions } from './vitest.config'
import { CLOUD_APP, CLOUD_APP_PORT, WEB_APP, WEB_PORT } from './e2e/ports'

// End-to-end tests of the web variant: the built interface served by Vite's preview server.
export default defineConfig({
  testDir: 'e2e',
  fullyParallel: false,
  workers: 2,
  // States may take a while to arrive on a busy machine (other builds share its cores); these only
  // bound the waits: a test's whole run and each expectation.
  timeout: 90_000,
  expect: { timeout: 15_000 },
  reporter: process.env.CI ? 'list' : 'line',
  use: {
    baseURL: WEB_APP,
    launchOptions: chromiumLaunchOptions,
    viewport: { width: 1280, height: 860 },
  },
  webServer: [
    {
      command: `npx vite preview --host 127.0.0.1 --port ${WEB_PORT} --strictPort`,
      url: WEB_APP,
      reuseExistingServer: !process.env.CI,
    },
    {
      // The interface with a test adapter that has cloud support (e2e/cloud).
      command: `npx vite --config e2e/cloud/vite.config.ts --host 127.0.0.1 --port ${CLOUD_APP_PORT} --strictPort`,
      url: CLOUD_APP,
      reuseExistingServer: !process.env.CI,
    },
  ],
})
