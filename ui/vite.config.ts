import { defineConfig, type Plugin } from 'vite'
import react from '@vitejs/plugin-react'
import { cpSync, createReadStream, existsSync, statSync } from 'node:fs'
import { join, resolve } from 'node:path'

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

export default defineConfig({
  root: import.meta.dirname,
  publicDir: 'static',
  plugins: [react(), pdfjsResources()],
  server: { port: 1420, strictPort: true },
  // PDF.js starts its worker as a module.
  worker: { format: 'es' },
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 2000 },
})
