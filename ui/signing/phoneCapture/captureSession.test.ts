// The capture session against a scripted service: timing of polls, what ends a session, what leaving sends.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { readCreateReply, readPollBody } from './captureService'
import { countdownText, POLL_INTERVAL_MS, startCapture, type CaptureDeps, type CapturePhase } from './captureSession'

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='
const JPEG = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/'

type Call = { method: string; path: string; auth: string | null; body: string | null }
type Reply = { status: number; body?: unknown } | 'network' | Promise<{ status: number; body?: unknown }>

/** A capture service that answers from a script and records every request. */
function service(polls: Reply[], create: Reply = { status: 201, body: { id: 'c1', poll_key: 'k1', url: 'https://capture.test/capture#p', expires_in: 600 } }) {
  const calls: Call[] = []
  let inFlight = 0
  let mostAtOnce = 0
  const fetch = async (input: string, init: RequestInit = {}) => {
    const method = init.method ?? 'GET'
    const path = input.replace('https://capture.test', '')
    calls.push({ method, path, auth: new Headers(init.headers).get('authorization'), body: (init.body as string) ?? null })
    let reply: Reply
    if (method === 'POST') reply = create
    else if (method === 'DELETE') reply = { status: 204 }
    else reply = polls.shift() ?? { status: 200, body: { status: 'waiting' } }
    if (method === 'GET') mostAtOnce = Math.max(mostAtOnce, ++inFlight)
    try {
      const answered = await reply
      if (answered === 'network') throw new TypeError('Load failed')
      return new Response(answered.body === undefined ? null : JSON.stringify(answered.body), { status: answered.status })
    } finally {
      if (method === 'GET') inFlight--
    }
  }
  return { fetch, calls, mostAtOnce: () => mostAtOnce, count: (method: string) => calls.filter((c) => c.method === method).length }
}

function run(svc: ReturnType<typeof service>, overrides: Partial<CaptureDeps> = {}) {
  const phases: CapturePhase['phase'][] = []
  const received: unknown[] = []
  const deps: CaptureDeps = {
    fetch: svc.fetch,
    base: 'https://capture.test',
    now: Date.now,
    renderQr: async (url) => `<svg data-url="${url}"></svg>`,
    clean: async (image) => ({ image: 'clean:' + image.slice(0, 30), ratio: 2 }),
    ...overrides,
  }
  const session = startCapture('en', deps, { onPhase: (p) => phases.push(p.phase), onReceived: (image) => received.push(image) })
  return { phases, received, leave: session.leave }
}

/** Lets pending promise callbacks run, then moves the clock. */
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms)

describe('capture session', () => {
  let warn: { mock: { calls: unknown[][] }; mockRestore: () => void }
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 })
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.useRealTimers()
    warn.mockRestore()
  })

  it('creates in the UI language, polls 2000 ms after each answer, hands the picture over once and sends no cancel', async () => {
    let answerSlowly!: (reply: { status: number; body?: unknown }) => void
    const slow = new Promise<{ status: number; body?: unknown }>((resolve) => (answerSlowly = resolve))
    const svc = service([{ status: 200, body: { status: 'waiting' } }, slow, { status: 200, body: { status: 'ready', image: PNG } }])
    const s = run(svc)
    await advance(0)
    expect(svc.calls[0]).toEqual({ method: 'POST', path: '/api/capture', auth: null, body: '{"lang":"en"}' })
    expect(s.phases).toEqual(['starting', 'waiting'])
    await advance(POLL_INTERVAL_MS - 1)
    expect(svc.count('GET')).toBe(0)
    await advance(1)
    expect(svc.calls[1]).toMatchObject({ method: 'GET', path: '/api/capture/c1', auth: 'Bearer k1' })
    await advance(POLL_INTERVAL_MS) // the second poll hangs
    await advance(POLL_INTERVAL_MS * 5)
    expect(svc.count('GET')).toBe(2)
    answerSlowly({ status: 200, body: { status: 'waiting' } })
    await advance(POLL_INTERVAL_MS)
    expect(s.received).toEqual([{ image: 'clean:' + PNG.slice(0, 30), ratio: 2 }])
    expect(svc.mostAtOnce()).toBe(1)
    s.leave()
    await advance(POLL_INTERVAL_MS * 3)
    expect(svc.count('GET')).toBe(3)
    expect(svc.count('DELETE')).toBe(0)
  })

  it('expires on 410, or on a waiting answer after the time; a ready answer late is still taken; no cancel after', async () => {
    const by410 = service([{ status: 410 }])
    const a = run(by410)
    await advance(POLL_INTERVAL_MS)
    expect(a.phases).toEqual(['starting', 'waiting', 'expired'])

    const byTime = service([], { status: 201, body: { id: 'c2', poll_key: 'k', url: 'https://x.test/', expires_in: 3 } })
    const b = run(byTime)
    await advance(POLL_INTERVAL_MS * 2)
    expect(b.phases).toEqual(['starting', 'waiting', 'expired'])
    expect(byTime.count('GET')).toBe(2)

    const late = service([{ status: 200, body: { status: 'ready', image: PNG } }], { status: 201, body: { id: 'c3', poll_key: 'k', url: 'https://x.test/', expires_in: 1 } })
    const c = run(late)
    await advance(POLL_INTERVAL_MS)
    expect(c.received).toHaveLength(1)

    for (const s of [a, b, c]) s.leave()
    expect(by410.count('DELETE') + byTime.count('DELETE') + late.count('DELETE')).toBe(0)
    await advance(POLL_INTERVAL_MS * 3)
    expect(by410.count('GET')).toBe(1)
  })

  it('counts a JPEG or an unreadable picture as waiting, logged once; failed polls go on', async () => {
    const svc = service([
      { status: 200, body: { status: 'ready', image: JPEG } },
      { status: 200, body: { status: 'ready', image: 'data:image/png;base64,AAAA' } },
      'network',
      { status: 500 },
      { status: 200, body: { status: 'ready', image: PNG } },
      { status: 200, body: { status: 'ready', image: PNG } },
    ])
    const s = run(svc, {
      clean: vi.fn().mockRejectedValueOnce(new Error('decode failed')).mockResolvedValue({ image: 'clean', ratio: 1 }),
    })
    await advance(POLL_INTERVAL_MS * 5)
    expect(s.received).toEqual([])
    const pictureWarnings = warn.mock.calls.filter((c) => String(c[1]).includes('PNG'))
    expect(pictureWarnings).toHaveLength(1)
    expect(warn.mock.calls.map((c) => String(c[1]))).toEqual(
      expect.arrayContaining(['TypeError: Load failed', 'Error: capture poll: HTTP 500']),
    )
    expect(s.phases).toEqual(['starting', 'waiting'])
    // The first good-looking PNG failed to decode: still waiting, not logged again; the next one arrives.
    await advance(POLL_INTERVAL_MS)
    expect(s.received).toEqual([{ image: 'clean', ratio: 1 }])
    expect(warn.mock.calls.every((c) => c[0] === 'phone signature:')).toBe(true)
  })

  it('leaving while a poll is in flight sends one cancel and drops the late answer', async () => {
    let answer!: (reply: { status: number; body?: unknown }) => void
    const svc = service([new Promise((resolve) => (answer = resolve))])
    const s = run(svc)
    await advance(POLL_INTERVAL_MS)
    s.leave()
    s.leave()
    answer({ status: 200, body: { status: 'ready', image: PNG } })
    await advance(POLL_INTERVAL_MS * 3)
    expect(svc.calls.filter((c) => c.method === 'DELETE')).toEqual([{ method: 'DELETE', path: '/api/capture/c1', auth: 'Bearer k1', body: null }])
    expect(s.received).toEqual([])
    expect(svc.count('GET')).toBe(1)
  })

  it('leaving before the code arrives cancels it when it does; failures to create end in failed', async () => {
    let created!: (reply: { status: number; body?: unknown }) => void
    const slow = service([], new Promise((resolve) => (created = resolve)))
    const s = run(slow)
    await advance(0)
    s.leave()
    created({ status: 201, body: { id: 'c9', poll_key: 'k9', url: 'https://x.test/', expires_in: 600 } })
    await advance(POLL_INTERVAL_MS * 2)
    expect(slow.calls.map((c) => c.method + ' ' + c.path)).toEqual(['POST /api/capture', 'DELETE /api/capture/c9'])
    expect(s.phases).toEqual(['starting'])

    const never = service([])
    run(never).leave()
    await advance(POLL_INTERVAL_MS)
    expect(never.calls, 'a view taken down at once asks for nothing').toEqual([])

    const failures: [string, Reply][] = [
      ['no network', 'network'],
      ['a 503', { status: 503 }],
      ['a reply without poll_key', { status: 200, body: { id: 'a', url: 'https://x.test/', expires_in: 600 } }],
      ['an id that would change the path', { status: 200, body: { id: '../x', poll_key: 'k', url: 'https://x.test/', expires_in: 600 } }],
    ]
    for (const [name, reply] of failures) {
      const f = run(service([], reply))
      await advance(0)
      expect(f.phases, name).toEqual(['starting', 'failed'])
    }
    expect(warn.mock.calls.map((c) => String(c[1]))).toContain('Error: capture: HTTP 503')
  })
})

describe('capture rules', () => {
  it.each([
    [600_000, 0, '10:00'],
    [600_000, 1_400, '9:59'],
    [600_000, 542_000, '0:58'],
    [600_000, 600_000, '0:00'],
    [600_000, 700_000, '0:00'],
  ])('a code lapsing at %i shows at %i: %s', (expiresAt, now, text) => expect(countdownText(expiresAt, now)).toBe(text))

  it('reads the create reply into a capture code, expiry from now', () => {
    expect(readCreateReply({ id: 'abc', poll_key: 'k', url: 'https://x.test/c#1', expires_in: 600 }, 5000)).toEqual({
      id: 'abc', pollKey: 'k', url: 'https://x.test/c#1', expiresAt: 605_000,
    })
    expect(() => readCreateReply({ id: 'abc', poll_key: 'k', url: 'javascript:alert(1)', expires_in: 600 }, 0)).toThrow(/url/)
  })

  it.each([
    [{ status: 'ready', image: PNG }, 'ready'],
    [{ status: 'ready', image: JPEG }, 'unusable'],
    [{ status: 'ready', image: 'data:image/png;base64,not base64!' }, 'unusable'],
    [{ status: 'ready' }, 'unusable'],
    [{ status: 'waiting' }, 'waiting'],
    [null, 'waiting'],
  ])('a poll body %j reads as %s', (body, kind) => expect(readPollBody(body).kind).toBe(kind))
})
