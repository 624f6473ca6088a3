// Builds the page-view harness page like the app (production mode), for benchmarks and screenshots.
import { resolve } from 'node:path'
import { defineConfig, mergeConfig } from 'vite'
import base from '../../vite.config'

export default mergeConfig(base, defineConfig({
  build: { rollupOptions: { input: resolve(__dirname, 'pageview.html') } },
}))
