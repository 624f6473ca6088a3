// A small router over node:http: JSON bodies read with a cap, JSON answers, errors with code and message.
import type { IncomingMessage, ServerResponse } from 'node:http'
import { HttpError, langOf, messageOf, type Lang } from './messages.ts'

export const JSON_BODY_LIMIT = 64 * 1024

export type Request = {
  method: string
  path: string
  query: URLSearchParams
  headers: IncomingMessage['headers']
  lang: Lang
  raw: IncomingMessage
  /** The body parsed as a JSON object (an empty body reads as {}); `limit` bytes at most (the first call decides). */
  json: (limit?: number) => Promise<Record<string, unknown>>
  /** The bearer token of the Authorization header, or null. */
  bearer: () => string | null
}

export type Answer = {
  status: number
  body?: unknown
  headers?: Record<string, string>
  /** A body that is not JSON (a PDF, a web page), sent as it is with its type. */
  raw?: { type: string; bytes: Buffer | string }
}
export type Handler = (request: Request) => Promise<Answer> | Answer

type Route = { method: string; pattern: RegExp; names: string[]; handler: (request: Request, params: Record<string, string>) => Promise<Answer> | Answer }

export class Router {
  private routes: Route[] = []

  /** `path` may hold `:name` segments, given to the handler as params. */
  add(method: string, path: string, handler: Route['handler']): void {
    const names: string[] = []
    const pattern = new RegExp(
      '^' + path.replace(/:[a-z_]+/g, (segment) => {
        names.push(segment.slice(1))
        return '([^/]+)'
      }) + '$',
    )
    this.routes.push({ method, pattern, names, handler })
  }

  match(method: string, path: string): { route?: Route; params: Record<string, string>; pathKnown: boolean } {
    let pathKnown = false
    for (const route of this.routes) {
      const found = route.pattern.exec(path)
      if (!found) continue
      pathKnown = true
      if (route.method !== method) continue
      const params: Record<string, string> = {}
      route.names.forEach((name, index) => (params[name] = decodeURIComponent(found[index + 1])))
      return { route, params, pathKnown }
    }
    return { params: {}, pathKnown }
  }
}

/** The raw body, refused with 413 past `limit` bytes. */
export function readBody(raw: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const declared = Number(raw.headers['content-length'])
    if (Number.isFinite(declared) && declared > limit) {
      reject(new HttpError(413, 'body_too_large'))
      raw.resume()
      return
    }
    const chunks: Buffer[] = []
    let total = 0
    let refused = false
    raw.on('data', (chunk: Buffer) => {
      if (refused) return
      total += chunk.length
      if (total > limit) {
        refused = true
        chunks.length = 0
        reject(new HttpError(413, 'body_too_large'))
        return
      }
      chunks.push(chunk)
    })
    raw.on('end', () => {
      if (!refused) resolve(Buffer.concat(chunks))
    })
    raw.on('error', reject)
  })
}

export function toRequest(raw: IncomingMessage): Request {
  const url = new URL(raw.url ?? '/', 'http://localhost')
  let parsed: Promise<Record<string, unknown>> | null = null
  return {
    method: raw.method ?? 'GET',
    path: url.pathname,
    query: url.searchParams,
    headers: raw.headers,
    lang: langOf(raw.headers['accept-language']),
    raw,
    json(limit = JSON_BODY_LIMIT) {
      parsed ??= (async () => {
        const type = String(raw.headers['content-type'] ?? '')
        const body = await readBody(raw, limit)
        if (body.length === 0) return {}
        if (!/^application\/json\b/i.test(type)) throw new HttpError(415, 'unsupported_media_type')
        let value: unknown
        try {
          value = JSON.parse(body.toString('utf8'))
        } catch {
          throw new HttpError(400, 'invalid_json')
        }
        if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new HttpError(400, 'invalid_json')
        return value as Record<string, unknown>
      })()
      return parsed
    },
    bearer() {
      const header = raw.headers.authorization ?? ''
      const found = /^Bearer ([A-Za-z0-9_-]{1,200})$/.exec(header)
      return found ? found[1] : null
    },
  }
}

/** A text field of a JSON body: present, a string, at most `max` characters. */
export function textField(body: Record<string, unknown>, name: string, max: number): string {
  const value = body[name]
  if (typeof value !== 'string' || value === '') throw new HttpError(400, 'missing_field', { field: name })
  if (value.length > max) throw new HttpError(400, 'field_too_long', { field: name, max })
  return value
}

export function send(response: ServerResponse, answer: Answer): void {
  const headers: Record<string, string> = { 'Cache-Control': 'no-store', ...answer.headers }
  if (answer.raw) {
    const bytes = typeof answer.raw.bytes === 'string' ? Buffer.from(answer.raw.bytes) : answer.raw.bytes
    response.writeHead(answer.status, { ...headers, 'Content-Type': answer.raw.type, 'Content-Length': String(bytes.length) })
    response.end(bytes)
    return
  }
  if (answer.status === 204 || answer.body === undefined) {
    response.writeHead(answer.status, headers)
    response.end()
    return
  }
  if (Buffer.isBuffer(answer.body)) {
    // Raw bytes (downloads): the type comes with the answer's headers.
    response.writeHead(answer.status, {
      'Content-Type': 'application/octet-stream',
      ...headers,
      'Content-Length': String(answer.body.length),
    })
    response.end(answer.body)
    return
  }
  const text = JSON.stringify(answer.body)
  response.writeHead(answer.status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': String(Buffer.byteLength(text)),
  })
  response.end(text)
}

export function errorAnswer(error: HttpError, lang: Lang): Answer {
  return { status: error.status, body: { code: error.code, message: messageOf(error.code, lang, error.values) } }
}
