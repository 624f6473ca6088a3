import { afterEach, describe, expect, test, vi } from 'vitest'
import { createApiClient } from './api'
import { createSessionStore, initials, TOKEN_KEY } from './session'
import { json, memorySecrets, scriptedFetch, type Script } from './testing'

const account = (tenantId = '') => ({
  user: { name: 'Dana Levi', email: 'dana@x.test' },
  tenants: [{ id: 't1', name: 'Alpha' }, { id: 't2', name: 'Beta' }],
  tenant_id: tenantId,
})

function setup(script: Script, stored: Record<string, string> = {}, cloud = true) {
  const scripted = scriptedFetch(script)
  const api = createApiClient({ fetch: scripted.fetch, server: () => 'https://cloud.test', lang: () => 'en' })
  const keyring = memorySecrets(stored)
  const store = createSessionStore({ api, secrets: keyring.secrets, cloud })
  const paths = () => scripted.requests.map((r) => `${r.method} ${new URL(r.url).pathname.replace('/api/v1', '')}`)
  return { store, api, keyring, requests: scripted.requests, paths }
}

const offline: Script = () => Promise.reject(new TypeError('Failed to fetch'))

afterEach(() => vi.restoreAllMocks())

describe('restore at start', () => {
  test('without cloud support: signed out, nothing asked', async () => {
    const { store, paths } = setup(offline, { [TOKEN_KEY]: 'tok' }, false)
    expect(store.getState().phase).toBe('signed-out')
    await store.getState().restore()
    expect(store.getState()).toMatchObject({ phase: 'signed-out', offline: false })
    expect(paths()).toEqual([])
  })

  test('no stored token: no request, signed out without the banner', async () => {
    const { store, paths } = setup(offline)
    expect(store.getState().phase).toBe('restoring')
    await store.getState().restore()
    expect(store.getState()).toMatchObject({ phase: 'signed-out', offline: false, me: null })
    expect(paths()).toEqual([])
  })

  test('an accepted token signs in with the account record', async () => {
    const { store, paths } = setup(() => json(200, account('t1')), { [TOKEN_KEY]: 'tok' })
    await store.getState().restore()
    expect(store.getState()).toMatchObject({ phase: 'signed-in', me: account('t1'), offline: false })
    expect(paths()).toEqual(['GET /auth/me'])
  })

  test('a stored token is checked; a 401 removes it and leaves the plain sign-in card', async () => {
    const { store, keyring, requests } = setup(() => json(401, { code: 'unauthorized', message: 'Sign in' }), { [TOKEN_KEY]: 'old' })
    await store.getState().restore()
    expect(requests[0].headers).toContainEqual(['Authorization', 'Bearer old'])
    expect(store.getState()).toMatchObject({ phase: 'signed-out', offline: false })
    expect(keyring.values.has(TOKEN_KEY)).toBe(false)
  })

  test('no verdict (server down or failing): offline banner, token kept; Retry checks the same token again', async () => {
    let down = true
    const { store, keyring, requests } = setup(() => (down ? Promise.reject(new TypeError('refused')) : json(200, account())), { [TOKEN_KEY]: 'tok' })
    await store.getState().restore()
    expect(store.getState()).toMatchObject({ phase: 'signed-out', offline: true, me: null })
    expect(keyring.values.get(TOKEN_KEY)).toBe('tok')
    down = false
    await store.getState().restore()
    expect(store.getState()).toMatchObject({ phase: 'signed-in', offline: false })
    expect(requests.map((r) => r.headers.find(([n]) => n === 'Authorization')?.[1])).toEqual(['Bearer tok', 'Bearer tok'])
  })

  test('a secret store that cannot be read counts as no token', async () => {
    const { store, keyring, paths } = setup(offline)
    keyring.failing.get = true
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    await store.getState().restore()
    expect(store.getState()).toMatchObject({ phase: 'signed-out', offline: false })
    expect(paths()).toEqual([])
  })
})

describe('sign in', () => {
  test.each([
    ['absent', {}],
    ['false', { mfa_required: false }],
    ['the text "true"', { mfa_required: 'true' }],
  ])('mfa_required %s is a completed sign-in; the token goes to the secret store, not into me', async (_, extra) => {
    const { store, keyring, api } = setup(() => json(200, { ...account(), ...extra, session_token: 'new-token' }))
    store.setState({ phase: 'signed-out' })
    expect(await store.getState().login('dana@x.test', 'pw')).toBeUndefined()
    expect(store.getState().phase).toBe('signed-in')
    expect(store.getState().me).not.toHaveProperty('session_token')
    expect(keyring.values.get(TOKEN_KEY)).toBe('new-token')
    expect(api.hasToken()).toBe(true)
  })

  test('a challenge changes nothing; the code goes without any white space', async () => {
    const { store, requests } = setup((request) =>
      request.url.endsWith('/auth/login') ? json(200, { mfa_required: true, mfa_token: 'challenge' }) : json(200, { ...account(), session_token: 'tok' }),
    )
    store.setState({ phase: 'signed-out' })
    const challenge = await store.getState().login('dana@x.test', 'pw')
    expect(challenge).toEqual({ mfa_required: true, mfa_token: 'challenge' })
    expect(store.getState().phase).toBe('signed-out')
    await store.getState().verifyMfa('challenge', ' 123\t45\n6 ')
    expect(requests[1].body).toEqual({ mfa_token: 'challenge', code: '123456' })
    expect(store.getState().phase).toBe('signed-in')
  })

  test('a wrong password fails to the caller and signs nobody out', async () => {
    const { store, api } = setup(() => json(401, { code: 'invalid_credentials', message: 'Wrong email or password.' }))
    api.setToken('other')
    store.setState({ phase: 'signed-out' })
    await expect(store.getState().login('a@x.test', 'bad')).rejects.toMatchObject({ status: 401, message: 'Wrong email or password.' })
    expect(api.hasToken()).toBe(true)
  })

  test('a secret store that cannot be written: signed in for this run, with a keychain warning', async () => {
    const { store, keyring } = setup(() => json(200, { ...account(), session_token: 'tok' }))
    keyring.failing.set = true
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await store.getState().login('a@x.test', 'pw')
    expect(store.getState().phase).toBe('signed-in')
    expect(warn.mock.calls[0][0]).toBe('keychain:')
    expect(warn.mock.calls.flat().join(' ')).not.toContain('tok')
  })
})

describe('signed in', () => {
  async function signedIn(script: Script) {
    const context = setup((request, signal) => (request.url.endsWith('/auth/login') ? json(200, { ...account(), session_token: 'tok' }) : script(request, signal)))
    await context.store.getState().login('a@x.test', 'pw')
    return context
  }

  test('switchTenant replaces me; phase and token stay', async () => {
    const { store, keyring, requests } = await signedIn(() => json(200, account('t2')))
    await store.getState().switchTenant('t2')
    expect(requests[1].body).toEqual({ tenant_id: 't2' })
    expect(store.getState()).toMatchObject({ phase: 'signed-in', me: { tenant_id: 't2' } })
    expect(keyring.values.get(TOKEN_KEY)).toBe('tok')
  })

  test('a 401 from any other request signs out locally, without asking the server', async () => {
    const { store, keyring, paths } = await signedIn(() => json(401, {}))
    await expect(store.getState().switchTenant('t1')).rejects.toMatchObject({ status: 401 })
    await vi.waitFor(() => expect(store.getState().phase).toBe('signed-out'))
    expect(keyring.values.has(TOKEN_KEY)).toBe(false)
    expect(paths()).toEqual(['POST /auth/login', 'POST /auth/tenant'])
  })

  test.each([
    ['answers', () => new Response(null, { status: 204 })],
    ['fails', () => json(500, {})],
    ['is unreachable', offline],
  ])('sign out when the server %s: signed out, token removed', async (_, script) => {
    const { store, keyring, api, paths } = await signedIn(script)
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    await store.getState().logout()
    expect(paths()).toEqual(['POST /auth/login', 'POST /auth/logout'])
    expect(store.getState()).toMatchObject({ phase: 'signed-out', me: null, offline: false })
    expect(keyring.values.has(TOKEN_KEY)).toBe(false)
    expect(api.hasToken()).toBe(false)
  })

  test('sign out waits for the server: until it answers the session still counts as signed in', async () => {
    let answer: (r: Response) => void = () => {}
    const { store } = await signedIn(() => new Promise((resolve) => (answer = resolve)))
    const done = store.getState().logout()
    await Promise.resolve()
    expect(store.getState().phase).toBe('signed-in')
    answer(new Response(null, { status: 204 }))
    await done
    expect(store.getState().phase).toBe('signed-out')
  })
})

test.each([
  ['Dana Levi', 'DL'],
  ['  Dana   Levi  Cohen', 'DL'],
  ['Dana', 'D'],
  ['אבי כהן', 'אכ'],
  ['', ''],
])('initials of %j are %j', (name, expected) => {
  expect(initials(name)).toBe(expected)
})
