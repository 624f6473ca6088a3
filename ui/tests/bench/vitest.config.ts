// Benchmarks that run in real Chromium: `npx vitest run --config tests/bench/vitest.config.ts`.
import { readFileSync, readdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { defineConfig, mergeConfig } from 'vitest/config'
import type { BrowserCommand } from 'vitest/node'
import { playwright } from '@vitest/browser-playwright'
import viteConfig from '../../vite.config'
import { chromiumLaunchOptions } from '../../vitest.config'

// Resident memory of every process started below this one (the browser and its helpers).
function descendantsRss(): { total: number; largest: number } {
  const parents = new Map<number, number>()
  const rss = new Map<number, number>()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8')
      parents.set(Number(entry), Number(/^PPid:\s+(\d+)/m.exec(status)?.[1] ?? 0))
      rss.set(Number(entry), Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0) * 1024)
    } catch {
      // The process ended meanwhile.
    }
  }
  const isDescendant = (pid: number): boolean => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === process.pid) return true
    return false
  }
  let total = 0
  let largest = 0
  for (const [pid, bytes] of rss) {
    if (!isDescendant(pid)) continue
    total += bytes
    largest = Math.max(largest, bytes)
  }
  return { total, largest }
}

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
