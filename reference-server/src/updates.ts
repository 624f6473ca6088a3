// The update feed: serves `latest.json` for a platform and the signed packages of a folder.
// The folder holds `nibora-<version>-<platform>.tar.gz` with its minisign signature beside it
// (`….tar.gz.minisig`) and optional release notes (`….tar.gz.notes`); the newest version is offered.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import type { Router } from './http.ts'
import { HttpError } from './messages.ts'

export type UpdateFeedOptions = { folder: string }

const PACKAGE = /^nibora-(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?)-([a-z0-9_]+-[a-z0-9_]+)\.tar\.gz$/

type Package = { file: string; version: string; platform: string }

function compareVersions(a: string, b: string): number {
  const [coreA, preA] = a.split('-', 2)
  const [coreB, preB] = b.split('-', 2)
  const numbers = (core: string) => core.split('.').map(Number)
  const x = numbers(coreA)
  const y = numbers(coreB)
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] - y[i]
  if (preA === preB) return 0
  if (preA === undefined) return 1
  if (preB === undefined) return -1
  return preA < preB ? -1 : 1
}

function packages(folder: string): Package[] {
  let names: string[]
  try {
    names = readdirSync(folder)
  } catch {
    return []
  }
  return names.flatMap((file) => {
    const found = PACKAGE.exec(file)
    return found && names.includes(file + '.minisig') ? [{ file, version: found[1], platform: found[2] }] : []
  })
}

export function registerUpdateFeed(router: Router, options: UpdateFeedOptions): void {
  router.add('GET', '/updates/:platform/latest.json', (request, params) => {
    const offered = packages(options.folder)
      .filter((p) => p.platform === params.platform)
      .sort((a, b) => compareVersions(b.version, a.version))[0]
    if (!offered) throw new HttpError(404, 'not_found')
    const path = join(options.folder, offered.file)
    let notes: string | undefined
    try {
      notes = readFileSync(path + '.notes', 'utf8').trim()
    } catch {
      notes = undefined
    }
    const host = request.headers.host ?? '127.0.0.1'
    return {
      status: 200,
      body: {
        version: offered.version,
        ...(notes ? { notes } : {}),
        pub_date: statSync(path).mtime.toISOString(),
        platforms: {
          [offered.platform]: {
            url: `https://${host}/updates/files/${encodeURIComponent(offered.file)}`,
            signature: readFileSync(path + '.minisig').toString('base64'),
          },
        },
      },
    }
  })

  router.add('GET', '/updates/files/:file', (_request, params) => {
    if (!PACKAGE.test(params.file)) throw new HttpError(404, 'not_found')
    try {
      return { status: 200, raw: { type: 'application/gzip', bytes: readFileSync(join(options.folder, params.file)) } }
    } catch {
      throw new HttpError(404, 'not_found')
    }
  })
}
