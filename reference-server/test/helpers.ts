// A real reference server on 127.0.0.1 with a database in a temporary folder.
import { mkdtempSync, rmSync } from 'node:fs'
import type { AddressInfo } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { AuthOptions } from '../src/auth.ts'
import { openDatabase, type Db } from '../src/db.ts'
import { createCloudServer, type ServerOptions } from '../src/server.ts'

export type Running = {
  url: string
  db: Db
  dbPath: string
  lines: string[]
  clock: { now: number }
  stop: () => Promise<void>
}

export function tempFolder(): { path: string; remove: () => void } {
  const path = mkdtempSync(join(tmpdir(), 'nibora-cloud-'))
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) }
}

export async function startServer(dbPath: string, auth: Partial<AuthOptions> = {}, more: Omit<ServerOptions, 'db' | 'auth' | 'log'> = {}): Promise<Running> {
  const db = openDatabase(dbPath)
  const lines: string[] = []
  const clock = { now: Date.now() }
  const server = createCloudServer({ ...more, db, auth: { now: () => clock.now, ...auth }, log: (line) => lines.push(line) })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    url: `http://127.0.0.1:${port}`,
    db,
    dbPath,
    lines,
    clock,
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections()
        server.close(() => {
          db.close()
          resolve()
        })
      }),
  }
}

export type Reply = { status: number; body: any }

export async function call(base: string, method: string, path: string, options: { body?: unknown; raw?: string; token?: string; lang?: string; type?: string } = {}): Promise<Reply> {
  const headers: Record<string, string> = { Accept: 'application/json', 'Accept-Language': options.lang ?? 'en' }
  if (options.token) headers.Authorization = 'Bearer ' + options.token
  let body: string | undefined
  if (options.raw !== undefined) body = options.raw
  else if (options.body !== undefined) body = JSON.stringify(options.body)
  if (body !== undefined) headers['Content-Type'] = options.type ?? 'application/json'
  const response = await fetch(base + '/api/v1' + path, { method, headers, body })
  const text = await response.text()
  return { status: response.status, body: text ? JSON.parse(text) : undefined }
}
