import { defineConfig, type Plugin } from 'vite'
import react from '@vitejs/plugin-react'
import { cpSync, createReadStream, existsSync, readFileSync, statSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { MAX_IMAGE_PIXELS } from './core/imageLimits'
import { limitWorkerSource } from './core/pdfjsWorkerLimits'

// PDF.js fetches its character maps, standard fonts, image decoders and colour profiles at run time;
// they are served from the app's own origin under /pdfjs/.
const pdfjsRoot = resolve(import.meta.dirname, 'node_modules/pdfjs-dist')
const pdfjsFolders = ['cmaps', 'standard_fonts', 'wasm', 'iccs']

function pdfjsResources(): Plugin {
  let outDir = 'dist'
  return {
    name: 'nibora-pdfjs-resources',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir)
    },
    configureServer(server) {
      server.middlewares.use('/pdfjs', (req, res, next) => {
        const rel = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/+/, '')
        const [folder] = rel.split('/')
        const file = join(pdfjsRoot, rel)
        if (!pdfjsFolders.includes(folder) || !file.startsWith(pdfjsRoot) || !existsSync(file) || !statSync(file).isFile()) return next()
        createReadStream(file).pipe(res)
      })
    },
    writeBundle() {
      for (const folder of pdfjsFolders) cpSync(join(pdfjsRoot, folder), join(outDir, 'pdfjs', folder), { recursive: true })
    },
  }
}

// PDF.js's worker with the app's image limit applied to every picture size it decodes at
// (core/pdfjsWorkerLimits.ts). A module of its own, so that it is never pre-bundled unchanged.
const limitedWorkerId = 'virtual:pdfjs-worker'

function pdfjsLimitedWorker(): Plugin {
  return {
    name: 'nibora-pdfjs-limited-worker',
    resolveId: (id) => (id === limitedWorkerId ? '\0' + limitedWorkerId : null),
    load(id) {
      if (id !== '\0' + limitedWorkerId) return null
      const file = join(pdfjsRoot, 'build', 'pdf.worker.mjs')
      this.addWatchFile(file)
      // Its source map names the original file, which this module is not.
      const source = readFileSync(file, 'utf8').replace(/^\/\/# sourceMappingURL=.*$/m, '')
      return limitWorkerSource(source, MAX_IMAGE_PIXELS)
    },
  }
}

export default defineConfig({
  root: import.meta.dirname,
  publicDir: 'static',
  plugins: [react(), pdfjsResources(), pdfjsLimitedWorker()],
  server: { port: 1420, strictPort: true },
  // PDF.js starts its worker as a module.
  worker: { format: 'es', plugins: () => [pdfjsLimitedWorker()] },
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 2000 },
})
