// The reference cloud server: routes, one log line per request, optional CORS for browser tests.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import { createServer as createTlsServer } from 'node:https'
import { defaultAssistantOptions, registerAssistant, type AssistantOptions } from './assistant.ts'
import { defaultAuthOptions, registerAuth, type AuthOptions } from './auth.ts'
import { registerCapture, type CaptureOptions } from './capture.ts'
import type { Db } from './db.ts'
import { defaultDocumentOptions, registerDocuments, type DocumentOptions } from './documents.ts'
import { errorAnswer, Router, send, toRequest } from './http.ts'
import { HttpError } from './messages.ts'
import { registerUpdateFeed, type UpdateFeedOptions } from './updates.ts'

export type ServerOptions = {
  db: Db
  auth?: Partial<AuthOptions>
  capture?: Partial<CaptureOptions>
  documents?: Partial<DocumentOptions>
  /** The document assistant; its `failure` switch may be changed while the server runs. */
  assistant?: Partial<AssistantOptions>
  /** Origins allowed to call from a browser page (the interface's browser tests); none by default. */
  corsOrigins?: string[]
  log?: (line: string) => void
  /** The update feed's folder of signed packages; no feed without it. */
  updates?: UpdateFeedOptions
  /** Serve https with this key and certificate (PEM) instead of plain http. */
  tls?: { key: string | Buffer; cert: string | Buffer }
}

const CORS_HEADERS = 'Accept, Accept-Language, Authorization, Content-Type, X-Nibora, X-Nibora-Client'

export function createCloudServer(options: ServerOptions): Server {
  const router = new Router()
  const auth = { ...defaultAuthOptions, ...options.auth }
  registerAuth(router, options.db, auth)
  registerCapture(router, options.capture)
  registerDocuments(router, options.db, auth, { ...defaultDocumentOptions, ...options.documents })
  registerAssistant(router, options.db, auth, Object.assign(defaultAssistantOptions(), options.assistant))
  if (options.updates) registerUpdateFeed(router, options.updates)
  const log = options.log ?? ((line: string) => console.log(line))
  const cors = new Set(options.corsOrigins ?? [])

  const handle = async (raw: IncomingMessage, response: ServerResponse) => {
    const started = process.hrtime.bigint()
    const request = toRequest(raw)
    let logged = false
    const logLine = (status: string) => {
      if (logged) return
      logged = true
      const ms = Number(process.hrtime.bigint() - started) / 1e6
      // Never the query, headers or body: they may carry passwords and tokens.
      log(`${new Date().toISOString()} ${request.method} ${request.path} ${status} ${ms.toFixed(1)}ms`)
    }
    response.on('finish', () => logLine(String(response.statusCode)))
    response.on('close', () => logLine('aborted'))

    const origin = raw.headers.origin
    const corsHeaders: Record<string, string> =
      origin && cors.has(origin) ? { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' } : {}
    if (request.method === 'OPTIONS' && corsHeaders['Access-Control-Allow-Origin']) {
      send(response, {
        status: 204,
        headers: {
          ...corsHeaders,
          'Access-Control-Allow-Methods': 'GET, POST, DELETE',
          'Access-Control-Allow-Headers': CORS_HEADERS,
          'Access-Control-Max-Age': '600',
        },
      })
      return
    }

    try {
      const { route, params, pathKnown } = router.match(request.method, request.path)
      if (!route) throw new HttpError(pathKnown ? 405 : 404, pathKnown ? 'method_not_allowed' : 'not_found')
      const answer = await route.handler(request, params)
      send(response, { ...answer, headers: { ...corsHeaders, ...answer.headers } })
    } catch (error) {
      if (!(error instanceof HttpError)) console.error('internal error:', error)
      const known = error instanceof HttpError ? error : new HttpError(500, 'internal')
      // A refused body may still be arriving: answer, then stop reading it.
      if (known.status === 413) response.setHeader('Connection', 'close')
      send(response, { ...errorAnswer(known, request.lang), headers: corsHeaders })
    }
  }
  return options.tls ? createTlsServer(options.tls, handle) : createServer(handle)
}
