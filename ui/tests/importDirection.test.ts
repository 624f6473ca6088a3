// @vitest-environment node
// The interface's parts import one way: core <- signing <- cloud <- shell. The core knows nothing of
// signing or cloud, signing nothing of cloud or the shell, cloud nothing of the shell; only the shell
// composes them all. Every module, test and style sheet of the parts is read for what it imports.
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, extname, join, relative, resolve, sep } from 'node:path'
import { parseAst } from 'vite'
import { describe, expect, it } from 'vitest'

const layers = ['core', 'signing', 'cloud', 'shell'] as const
const uiRoot = resolve(import.meta.dirname, '..')
const mockers = new Set(['mock', 'doMock', 'unmock', 'importActual', 'importMock'])

type Node = { type?: string; [key: string]: unknown }

const literal = (node: unknown): string | null => {
  const value = (node as Node | null)?.value
  return typeof value === 'string' ? value : null
}

/** Every module a source names: static and type imports, re-exports, import(), import types, and vi.mock. */
function importSpecifiers(source: string, fileName: string): string[] {
  if (extname(fileName) === '.css') return [...source.matchAll(/@import\s+(?:url\()?\s*['"]([^'"]+)['"]/g)].map((m) => m[1])
  const found: string[] = []
  const visit = (node: unknown): void => {
    if (Array.isArray(node)) return node.forEach(visit)
    if (!node || typeof node !== 'object') return
    const n = node as Node
    switch (n.type) {
      case 'ImportDeclaration':
      case 'ExportAllDeclaration':
      case 'ExportNamedDeclaration':
      case 'ImportExpression':
      case 'TSImportType': {
        const name = literal(n.source) ?? literal((n.argument as Node | undefined)?.literal ?? n.argument)
        if (name !== null) found.push(name)
        break
      }
      case 'CallExpression': {
        const callee = n.callee as Node
        const object = callee?.object as Node | undefined
        const property = callee?.property as Node | undefined
        if (callee?.type === 'MemberExpression' && object?.name === 'vi' && mockers.has(property?.name as string)) {
          const name = literal((n.arguments as unknown[])[0])
          if (name !== null) found.push(name)
        }
        break
      }
    }
    for (const [key, value] of Object.entries(n)) if (key !== 'type' && value && typeof value === 'object') visit(value)
  }
  visit(parseAst(source, { lang: extname(fileName) === '.tsx' ? 'tsx' : 'ts' }, fileName).body)
  return found
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name)
    if (entry.isDirectory()) return entry.name === '__screenshots__' ? [] : sourceFiles(path)
    return /\.(ts|tsx|css)$/.test(entry.name) ? [path] : []
  })
}

/** The part a path inside ui/ belongs to, or null outside the parts (tests, static files, packages). */
function layerOf(path: string): number {
  const top = relative(uiRoot, path).split(sep)[0]
  return layers.indexOf(top as (typeof layers)[number])
}

describe('import direction', () => {
  it('finds every way a source can name a module', () => {
    const source = [
      "import type { A } from '../signing/a'",
      "import b, { type B } from './b'",
      "import '../c.css'",
      "export * from '../cloud/d'",
      "export type { E } from '../shell/e'",
      "export { f } from './f'",
      "const g = await import('../shell/g')",
      "type H = typeof import('../cloud/h')",
      "vi.mock('../signing/i', () => ({}))",
      "const j = await vi.importActual('../cloud/j')",
      'const k = <div />',
    ].join('\n')
    expect(importSpecifiers(source, 'x.tsx')).toEqual([
      '../signing/a', './b', '../c.css', '../cloud/d', '../shell/e', './f', '../shell/g', '../cloud/h', '../signing/i', '../cloud/j',
    ])
    expect(importSpecifiers("@import url('../signing/x.css');\n@import \"./y.css\";", 'z.css')).toEqual(['../signing/x.css', './y.css'])
  })

  it('no part imports a part above it', () => {
    const upward: string[] = []
    for (const layer of layers) {
      for (const file of sourceFiles(join(uiRoot, layer))) {
        const own = layerOf(file)
        for (const specifier of importSpecifiers(readFileSync(file, 'utf8'), file)) {
          if (!specifier.startsWith('.')) continue
          const target = layerOf(resolve(dirname(file), specifier))
          if (target > own) upward.push(`${relative(uiRoot, file)} imports '${specifier}' (${layers[target]})`)
        }
      }
    }
    expect(upward).toEqual([])
    // It parses every source of the interface: seconds on a busy machine.
  }, 60_000)
})
