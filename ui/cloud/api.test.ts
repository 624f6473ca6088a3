import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { ApiError, createApiClient, queryString, requestHeaders } from './api'
import { cloudErrorText } from './cloudError'
import { DEFAULT_SERVER, normalizeServer, readStoredServer, SERVER_KEY, useServer } from './serverSetting'
import { hang, json, scriptedFetch, type Script } from './testing'

describe('server address', () => {
  test.each([
    ['10.0.0.5:8443/app', 'https://10.0.0.5:8443'],
    ['  Cloud.Example.COM  ', 'https://cloud.example.com'],
    ['HTTP://LocalHost:8787/x?y#z', 'http://localhost:8787'],
    ['http://127.0.0.1:80', 'http://127.0.0.1'],
    ['https://example.com:443/', 'https://example.com'],
    ['example.com:8443', 'https://example.com:8443'],
    ['https://user:pw@example.com/path', 'https://example.com'],
    ['[::1]:8787', 'https://[::1]:8787'],
    ['https://xn--4dbrk0ce.example', 'https://xn--4dbrk0ce.example'],
    ['שרת.example', 'https://xn--tebbe.example'],
    ['', null],
    ['   ', null],
    ['exa mple.com', null],
    ['https://', null],
    ['http://:8080', null],
  ])('%j → %j', (input, expected) => {
    expect(normalizeServer(input)).toBe(expected)
  })
})

describe('server setting', () => {
  beforeEach(() => localStorage.clear())

  test('nothing stored, or a stored value that is no address, reads as the default', () => {
    expect(readStoredServer()).toBe(DEFAULT_SERVER)
    for (const stored of ['', 'exa mple.com', 'http://']) {
      localStorage.setItem(SERVER_KEY, stored)
      expect(readStoredServer()).toBe(DEFAULT_SERVER)
    }
    localStorage.setItem(SERVER_KEY, '10.0.0.5:8443/app')
    expect(readStoredServer()).toBe('https://10.0.0.5:8443')
  })

  test('the key holds a value only while the setting is not the default', () => {
    useServer.getState().setServer('http://127.0.0.1:8787')
    expect(localStorage.getItem(SERVER_KEY)).toBe('http://127.0.0.1:8787')
    useServer.getState().setServer(DEFAULT_SERVER)
    expect(localStorage.getItem(SERVER_KEY)).toBeNull()
    expect(useServer.getState().server).toBe(DEFAULT_SERVER)
  })

  test('a storage that fails to write still changes the setting for this run', () => {
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full')
    })
    try {
      useServer.getState().setServer('https://other.example')
      expect(useServer.getState().server).toBe('https://other.example')
    } finally {
      spy.mockRestore()
    }
  })
})

test.each([
  [undefined, ''],
  [{}, ''],
  [{ q: '' }, ''],
  [{ q: undefined, page: null }, ''],
  [{ q: 'חוזה שכירות' }, '?q=%D7%97%D7%95%D7%96%D7%94%20%D7%A9%D7%9B%D7%99%D7%A8%D7%95%D7%AA'],
  [{ q: "a&b=c/d?e #f", x: 1 }, '?q=a%26b%3Dc%2Fd%3Fe%20%23f&x=1'],
  [{ q: "-_.!~*'()" }, "?q=-_.!~*'()"],
  [{ 'a b': 'x', empty: '', ok: false }, '?a%20b=x&ok=false'],
])('query %j → %j', (query, expected) => {
  expect(queryString(query)).toBe(expected)
})

describe('request headers', () => {
  test('the common headers come first, in order; the token only while held', () => {
    expect(requestHeaders('he', null)).toEqual([
      ['Accept', 'application/json'],
      ['Accept-Language', 'he'],
      ['X-Nibora', '1'],
      ['X-Nibora-Client', 'desktop'],
    ])
    expect(requestHeaders('en', 'tok').at(-1)).toEqual(['Authorization', 'Bearer tok'])
  })

  test("an operation's own header replaces an earlier one of the same name, in its own place", () => {
    const headers = requestHeaders('en', 'tok', [['accept', 'application/pdf, application/json'], ['Content-Type', 'application/json']])
    expect(headers.map(([name]) => name)).toEqual(['Accept-Language', 'X-Nibora', 'X-Nibora-Client', 'Authorization', 'accept', 'Content-Type'])
    expect(headers.filter(([name]) => name.toLowerCase() === 'accept')).toEqual([['accept', 'application/pdf, application/json']])
  })
})

function client(script: Script) {
  const scripted = scriptedFetch(script)
  const api = createApiClient({ fetch: scripted.fetch, server: () => 'https://cloud.test', lang: () => 'he' })
  const handler = vi.fn()
  api.setUnauthorizedHandler(handler)
  return { api, handler, requests: scripted.requests }
}

describe('the API client', () => {
  test('URL from the server, /api/v1, the path and the query; the language of the moment', async () => {
    const { api, requests } = client(() => json(200, []))
    await api.getJson('/documents', { q: '' })
    await api.getJson('/documents', { q: 'נדל"ן' })
    expect(requests.map((r) => r.url)).toEqual([
      'https://cloud.test/api/v1/documents',
      'https://cloud.test/api/v1/documents?q=%D7%A0%D7%93%D7%9C%22%D7%9F',
    ])
    expect(requests[0].headers).toContainEqual(['Accept-Language', 'he'])
  })

  test('POST without a body sends {} as JSON; the token goes as a bearer', async () => {
    const { api, requests } = client(() => json(200, { ok: true }))
    api.setToken('secret-token')
    expect(await api.postJson('/auth/logout')).toEqual({ ok: true })
    expect(requests[0].method).toBe('POST')
    expect(requests[0].body).toEqual({})
    expect(requests[0].headers.slice(-2)).toEqual([['Authorization', 'Bearer secret-token'], ['Content-Type', 'application/json']])
  })

  test('204 gives no result and no error', async () => {
    const { api } = client(() => new Response(null, { status: 204 }))
    await expect(api.getJson('/auth/me')).resolves.toBeUndefined()
    await expect(api.postJson('/auth/logout', {})).resolves.toBeUndefined()
  })

  test.each([
    ['JSON code and message', json(422, { code: 'locked', message: 'החשבון נעול' }), 422, 'locked', 'החשבון נעול', 'החשבון נעול'],
    ['HTML error page', new Response('<html><h1>Bad Gateway</h1></html>', { status: 502, headers: { 'content-type': 'text/html' } }), 502, 'error', 'HTTP 502', 'Something went wrong — try again'],
    ['JSON without fields', json(500, { detail: 'x' }), 500, 'error', 'HTTP 500', 'Something went wrong — try again'],
    ['fields of other types', json(400, { code: 7, message: ['x'] }), 400, 'error', 'HTTP 400', 'Something went wrong — try again'],
    ['no body', new Response(null, { status: 503 }), 503, 'error', 'HTTP 503', 'Something went wrong — try again'],
  ])('error answer with %s', async (_, response, status, code, message, shown) => {
    const { api } = client(() => response)
    const error = await api.getJson('/documents').catch((e: unknown) => e)
    expect(error).toBeInstanceOf(ApiError)
    expect(error).toMatchObject({ name: 'ApiError', status, code, message })
    expect(cloudErrorText(error).en).toBe(shown)
  })

  test.each([
    ['/auth/login', 'tok', false],
    ['/auth/mfa', 'tok', false],
    ['/auth/logout', 'tok', false],
    ['/documents', 'tok', true],
    ['/auth/me', 'tok', true],
    ['/auth/tenant', 'tok', true],
    ['/documents', null, false],
  ])('401 on %s with token %j calls the unauthorised handler: %s', async (path, token, called) => {
    const { api, handler } = client(() => json(401, { code: 'unauthorized', message: 'Sign in' }))
    api.setToken(token)
    await expect(api.postJson(path, {})).rejects.toMatchObject({ status: 401, code: 'unauthorized' })
    expect(handler).toHaveBeenCalledTimes(called ? 1 : 0)
  })

  test('a 401 for a token that was replaced meanwhile does not sign the new session out', async () => {
    let answer: (response: Response) => void = () => {}
    const { api, handler } = client(() => new Promise<Response>((resolve) => (answer = resolve)))
    api.setToken('old')
    const pending = api.getJson('/documents').catch(() => {})
    await vi.waitFor(() => expect(answer).not.toBe(undefined))
    api.setToken('new')
    answer(json(401, {}))
    await pending
    expect(handler).not.toHaveBeenCalled()
  })

  describe('no answer', () => {
    beforeEach(() => vi.useFakeTimers())
    afterEach(() => vi.useRealTimers())

    test('time-out aborts the request: code timeout, status 0', async () => {
      let aborted = false
      const { api } = client((_, signal) => {
        signal?.addEventListener('abort', () => (aborted = true))
        return hang(signal)
      })
      const result = api.getJson('/auth/me').catch((e: unknown) => e)
      await vi.advanceTimersByTimeAsync(59_999)
      expect(aborted).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      expect(await result).toMatchObject({ status: 0, code: 'timeout', message: 'timeout' })
      expect(aborted).toBe(true)
      expect(cloudErrorText(await result).en).toBe("The server didn't answer in time")
    })

    test.each([
      ['download', 180_000],
      ['upload', 300_000],
    ])('%s has a time-out of its own', async (kind, ms) => {
      const { api } = client((_, signal) => hang(signal))
      const call = kind === 'download' ? api.download('/documents/1/file') : api.upload('/documents/upload', { bytes: new Uint8Array(1), name: 'a.pdf', type: 'application/pdf' })
      const result = call.catch((e: unknown) => e)
      await vi.advanceTimersByTimeAsync(ms - 1)
      await vi.advanceTimersByTimeAsync(1)
      expect(await result).toMatchObject({ code: 'timeout' })
    })
  })

  test('an unreachable server is a network failure, status 0', async () => {
    const { api } = client(() => Promise.reject(new TypeError('Failed to fetch')))
    const error = await api.getJson('/auth/me').catch((e: unknown) => e)
    expect(error).toMatchObject({ name: 'ApiError', status: 0, code: 'network', message: 'network' })
    expect(cloudErrorText(error).he).toBe('אין חיבור לשרת של Nibora')
  })

  test('a successful answer that is not JSON is an ordinary error, shown as the generic text', async () => {
    const { api } = client(() => new Response('<html>captive portal</html>', { status: 200 }))
    const error = await api.getJson('/auth/me').catch((e: unknown) => e)
    expect(error).not.toBeInstanceOf(ApiError)
    expect(cloudErrorText(error).en).toBe('Something went wrong — try again')
  })

  test('download: the body as bytes whatever its type; the Accept header states the preference', async () => {
    const { api, requests } = client(() => new Response(new Uint8Array([37, 80, 68, 70]), { headers: { 'content-type': 'text/plain' } }))
    expect(Array.from(await api.download('/documents/7/file'))).toEqual([37, 80, 68, 70])
    expect(requests[0].headers.find(([name]) => name === 'Accept')).toEqual(['Accept', 'application/pdf, application/json'])
  })

  test('upload: the file part first, then the non-empty fields in order; no Content-Type of its own', async () => {
    const { api, requests } = client(() => json(201, { id: 'd1' }))
    const answer = await api.upload('/documents/upload', { bytes: new Uint8Array([1, 2, 3]), name: 'חוזה.pdf', type: 'application/pdf' }, [
      ['title', 'חוזה'],
      ['note', ''],
      ['folder', 'x'],
    ])
    expect(answer).toEqual({ id: 'd1' })
    const form = requests[0].body as FormData
    expect(Array.from(form.keys())).toEqual(['file', 'title', 'folder'])
    const file = form.get('file') as File
    expect([file.name, file.type, file.size]).toEqual(['חוזה.pdf', 'application/pdf', 3])
    expect(requests[0].headers.some(([name]) => name.toLowerCase() === 'content-type')).toBe(false)
  })
})

test.each([
  [new ApiError(0, 'network', 'network'), "Can't reach the Nibora server"],
  [new ApiError(0, 'timeout', 'timeout'), "The server didn't answer in time"],
  [new ApiError(401, 'invalid_credentials', 'Wrong email or password.'), 'Wrong email or password.'],
  [new ApiError(500, 'error', 'HTTP 500'), 'Something went wrong — try again'],
  [new ApiError(500, 'error', ''), 'Something went wrong — try again'],
  [new Error('boom'), 'Something went wrong — try again'],
  ['text', 'Something went wrong — try again'],
])('cloud error text of %o', (error, english) => {
  expect(cloudErrorText(error).en).toBe(english)
})
