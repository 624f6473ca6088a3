// The reference cloud server as a child process on 127.0.0.1, with its demo accounts, for browser tests.
import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { test } from '@playwright/test'
import { CLOUD_APP } from '../ports'

/** The demo accounts the server is started with (`--demo`), and their password. */
export const DEMO = {
  password: 'nibora-demo',
  dana: 'dana@demo.nibora.test',
  avi: 'avi@demo.nibora.test',
  noa: 'noa@demo.nibora.test',
}

const folder = resolve(import.meta.dirname, '../../../reference-server')

export type Reference = {
  url: string
  port: number
  totpSecret: string
  recoveryCodes: string[]
  lines: string[]
  /** Starts it (again: on the same port and database). */
  start: () => Promise<void>
  stop: () => Promise<void>
  remove: () => void
}

/** A server that is not started yet; its fields are filled in when it is. */
function referenceServer(corsOrigin: string): Reference {
  let data = ''
  const lines: string[] = []
  let child: ChildProcess | null = null
  const reference: Reference = {
    url: '',
    port: 0,
    totpSecret: '',
    recoveryCodes: [],
    lines,
    async start() {
      data ||= mkdtempSync(join(tmpdir(), 'nibora-cloud-e2e-'))
      const args = ['--import', 'tsx', 'src/main.ts', '--demo', '--db', join(data, 'cloud.sqlite'), '--port', String(reference.port), '--cors-origin', corsOrigin]
      const proc = spawn(process.execPath, args, { cwd: folder, stdio: ['ignore', 'pipe', 'inherit'] })
      child = proc
      await new Promise<void>((ready, fail) => {
        let buffer = ''
        proc.stdout!.on('data', (chunk: Buffer) => {
          buffer += chunk.toString()
          const complete = buffer.split('\n')
          buffer = complete.pop()!
          for (const line of complete) {
            lines.push(line)
            const listening = /listening on (http:\/\/\S+)/.exec(line)
            if (listening) {
              reference.url = listening[1]
              reference.port = Number(new URL(listening[1]).port)
            }
            const secret = /secret=([A-Z2-7]+)/.exec(line)
            if (secret) reference.totpSecret = secret[1]
            const codes = /recovery codes \(shown once\): (.*)$/.exec(line)
            if (codes) reference.recoveryCodes = codes[1].trim().split(' ')
            // The demo lines come right after the address; the secret line is the last one always printed.
            if (secret) ready()
          }
        })
        proc.once('exit', (code) => fail(new Error(`reference server exited with ${code}`)))
      })
    },
    stop: () =>
      new Promise((done) => {
        const proc = child
        if (!proc || proc.exitCode !== null) return done()
        proc.once('exit', () => done())
        proc.kill('SIGTERM')
      }),
    remove: () => {
      if (data) rmSync(data, { recursive: true, force: true })
    },
  }
  return reference
}

/**
 * The reference server of a test file: started before its first test, stopped and its database
 * removed after its last. Use the record inside tests (its address is known once it runs).
 */
export function referenceServerForFile(corsOrigin = CLOUD_APP): Reference {
  const reference = referenceServer(corsOrigin)
  test.beforeAll(() => reference.start())
  test.afterAll(async () => {
    await reference.stop()
    reference.remove()
  })
  return reference
}
