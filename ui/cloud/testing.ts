// Test doubles for the cloud client: a scripted fetch that records requests, and an in-memory secret store.
import type { Secrets } from '../core/platform'

export type Recorded = { url: string; method: string; headers: [string, string][]; body: unknown }
export type Script = (request: Recorded, signal: AbortSignal | undefined) => Response | Promise<Response>

export const json = (status: number, body?: unknown) =>
  new Response(body === undefined ? null : JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } })

export function scriptedFetch(script: Script) {
  const requests: Recorded[] = []
  const fetch = async (url: string, init: RequestInit = {}) => {
    const request: Recorded = {
      url,
      method: init.method ?? 'GET',
      headers: (init.headers as [string, string][]) ?? [],
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
    }
    requests.push(request)
    return script(request, init.signal ?? undefined)
  }
  return { fetch, requests }
}

/** Never answers; rejects as the platform does once the request is aborted. */
export const hang = (signal: AbortSignal | undefined) =>
  new Promise<Response>((_, reject) => signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))

export function memorySecrets(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial))
  const failing = { get: false, set: false, remove: false }
  const secrets: Secrets = {
    get: async (key) => {
      if (failing.get) throw new Error('secret store unreachable')
      return values.get(key) ?? null
    },
    set: async (key, value) => {
      if (failing.set) throw new Error('secret store unreachable')
      values.set(key, value)
    },
    remove: async (key) => {
      if (failing.remove) throw new Error('secret store unreachable')
      values.delete(key)
    },
  }
  return { secrets, values, failing }
}
