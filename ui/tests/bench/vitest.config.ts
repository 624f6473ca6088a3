// Benchmarks that run in real Chromium: `npx vitest run --config tests/bench/vitest.config.ts`.
import { resolve } from 'node:path'
import { defineConfig, mergeConfig } from 'vitest/config'
import type { BrowserCommand } from 'vitest/node'
import { playwright } from '@vitest/browser-playwright'
import viteConfig from '../../vite.config'
import { chromiumLaunchOptions } from '../../vitest.config'
import { descendantsRss } from './processMemory'

let sampler: NodeJS.Timeout | undefined
let baseline = { total: 0, largest: 0 }
let peak = { total: 0, largest: 0 }

const startMemory: BrowserCommand<[]> = () => {
  baseline = descendantsRss()
  peak = { ...baseline }
  sampler = setInterval(() => {
    const now = descendantsRss()
    peak = { total: Math.max(peak.total, now.total), largest: Math.max(peak.largest, now.largest) }
  }, 50)
}

const stopMemory: BrowserCommand<[]> = () => {
  clearInterval(sampler)
  return { baseline, peak }
}

export default mergeConfig(viteConfig, defineConfig({
  test: {
    root: resolve(__dirname, '../..'),
    include: ['tests/bench/*.bench.ts'],
    testTimeout: 600_000,
    browser: {
      enabled: true,
      headless: true,
      commands: { startMemory, stopMemory },
      // Other test runs may hold the default port.
      api: { port: 63330, strictPort: false },
      provider: playwright({ launchOptions: chromiumLaunchOptions }),
      instances: [{ browser: 'chromium' }],
    },
  },
}))
