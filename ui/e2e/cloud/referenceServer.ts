// The reference cloud server as a child process on 127.0.0.1, with its demo accounts, for browser tests.
import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const folder = resolve(import.meta.dirname, '../../../reference-server')

export type Reference = {
  url: string
  port: number
  totpSecret: string
  recoveryCodes: string[]
  lines: string[]
  stop: () => Promise<void>
  /** Starts it again on the same port and database. */
  start: () => Promise<void>
  remove: () => void
}

export async function startReferenceServer(corsOrigin: string): Promise<Reference> {
  const data = mkdtempSync(join(tmpdir(), 'nibora-cloud-e2e-'))
  const lines: string[] = []
  let child: ChildProcess | null = null
  const reference: Reference = {
    url: '',
    port: 0,
    totpSecret: '',
    recoveryCodes: [],
    lines,
    async start() {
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
    remove: () => rmSync(data, { recursive: true, force: true }),
  }
  await reference.start()
  return reference
}
