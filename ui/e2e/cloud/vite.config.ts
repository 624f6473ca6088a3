// The interface with the test adapter in place of the web one, served for the cloud browser tests.
import { resolve } from 'node:path'
import { defineConfig, mergeConfig, type Plugin } from 'vite'
import base from '../../vite.config'

const webAdapter = resolve(import.meta.dirname, '../../core/platform/web.ts')
const testAdapter = resolve(import.meta.dirname, 'testPlatform.ts')

function testPlatform(): Plugin {
  return {
    name: 'nibora-test-platform',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      if (!importer || importer === testAdapter) return null
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true })
      return resolved?.id === webAdapter ? testAdapter : null
    },
  }
}

export default mergeConfig(base, defineConfig({ plugins: [testPlatform()] }))
