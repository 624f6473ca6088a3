import { defineConfig } from '@playwright/test'
import { chromiumLaunchOptions } from './vitest.config'

// End-to-end tests of the web variant: the built interface served by Vite's preview server.
export default defineConfig({
  testDir: 'e2e',
  fullyParallel: false,
  workers: 2,
  retries: 0,
  reporter: process.env.CI ? 'list' : 'line',
  use: {
    baseURL: 'http://127.0.0.1:4173',
    launchOptions: chromiumLaunchOptions,
    viewport: { width: 1280, height: 860 },
  },
  webServer: [
    {
      command: 'npx vite preview --host 127.0.0.1 --port 4173 --strictPort',
      url: 'http://127.0.0.1:4173',
      reuseExistingServer: !process.env.CI,
    },
    {
      // The interface with a test adapter that has cloud support (e2e/cloud).
      command: 'npx vite --config e2e/cloud/vite.config.ts --host 127.0.0.1',
      url: 'http://127.0.0.1:4174',
      reuseExistingServer: !process.env.CI,
    },
  ],
})
