// The auth endpoints against a real server and a real SQLite file.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { createAccount, createTenant } from '../src/accounts.ts'
import { codeAt, counterAt, totpCode } from '../src/totp.ts'
import { call, startServer, tempFolder, type Running } from './helpers.ts'

const PASSWORD = 'correct horse battery'

describe('auth endpoints', () => {
  const folder = tempFolder()
  let server: Running
  let tenants: { a: string; b: string; closed: string }
  let mfa: { totpSecret?: string; recoveryCodes?: string[] }

  before(async () => {
    server = await startServer(folder.path + '/cloud.sqlite', { maxFailedLogins: 3 })
    const db = server.db
    tenants = { a: createTenant(db, 'Alpha'), b: createTenant(db, 'בטא'), closed: createTenant(db, 'Closed', false) }
    await createAccount(db, { email: 'plain@x.test', name: 'Plain User', password: PASSWORD, tenants: [tenants.a, tenants.b, tenants.closed] })
    mfa = await createAccount(db, { email: 'mfa@x.test', name: 'Mfa User', password: PASSWORD, tenants: [tenants.a], mfa: true })
    await createAccount(db, { email: 'locked@x.test', name: 'Locked', password: PASSWORD })
  })
  after(async () => {
    await server.stop()
    folder.remove()
  })

  test('sign in, choose an organisation, read the account, sign out', async () => {
    const login = await call(server.url, 'POST', '/auth/login', { body: { email: '  PLAIN@x.test ', password: PASSWORD } })
    assert.equal(login.status, 200)
    const token = login.body.session_token
    assert.match(token, /^[A-Za-z0-9_-]{40,}$/)
    assert.deepEqual(login.body.tenants.map((t: { name: string }) => t.name), ['Alpha', 'בטא'], 'inactive organisations are not listed')
    assert.equal(login.body.tenant_id, '')
    assert.equal(login.body.user.email, 'plain@x.test')

    const chosen = await call(server.url, 'POST', '/auth/tenant', { token, body: { tenant_id: tenants.b } })
    assert.equal(chosen.status, 200)
    assert.equal(chosen.body.tenant_id, tenants.b)
    assert.equal(chosen.body.session_token, undefined)

    const me = await call(server.url, 'GET', '/auth/me', { token })
    assert.equal(me.status, 200)
    assert.equal(me.body.tenant_id, tenants.b)

    const refused = await call(server.url, 'POST', '/auth/tenant', { token, body: { tenant_id: tenants.closed } })
    assert.deepEqual([refused.status, refused.body.code], [403, 'not_member'])

    // A new sign-in starts in the organisation chosen last.
    const again = await call(server.url, 'POST', '/auth/login', { body: { email: 'plain@x.test', password: PASSWORD } })
    assert.equal(again.body.tenant_id, tenants.b)

    assert.equal((await call(server.url, 'POST', '/auth/logout', { token, body: {} })).status, 204)
    const gone = await call(server.url, 'GET', '/auth/me', { token })
    assert.deepEqual([gone.status, gone.body.code], [401, 'unauthorized'])
    assert.equal((await call(server.url, 'GET', '/auth/me', { token: again.body.session_token })).status, 200, 'other sessions stay')
  })

  test('wrong credentials answer in the language asked for, and lock the account after repeated failures', async () => {
    const cases = [
      { lang: 'he-IL,he;q=0.9,en;q=0.8', message: 'האימייל או הסיסמה שגויים.' },
      { lang: 'en-US', message: 'Wrong email or password.' },
      { lang: '', message: 'Wrong email or password.' },
    ]
    for (const { lang, message } of cases) {
      const reply = await call(server.url, 'POST', '/auth/login', { lang, body: { email: 'nobody@x.test', password: 'x' } })
      assert.deepEqual([reply.status, reply.body], [401, { code: 'invalid_credentials', message }])
    }
    for (let n = 0; n < 2; n++) {
      assert.equal((await call(server.url, 'POST', '/auth/login', { body: { email: 'locked@x.test', password: 'wrong' } })).status, 401)
    }
    const third = await call(server.url, 'POST', '/auth/login', { body: { email: 'locked@x.test', password: 'wrong' } })
    assert.deepEqual([third.status, third.body.code], [429, 'account_locked'])
    const right = await call(server.url, 'POST', '/auth/login', { body: { email: 'locked@x.test', password: PASSWORD } })
    assert.equal(right.status, 429, 'even the right password waits out the lock')
    server.clock.now += 16 * 60_000
    assert.equal((await call(server.url, 'POST', '/auth/login', { body: { email: 'locked@x.test', password: PASSWORD } })).status, 200)
  })

  test('second factor: a code once (spaces allowed), recovery codes once, wrong codes spend the challenge', async () => {
    const secret = mfa.totpSecret!
    const challenge = async () => {
      const reply = await call(server.url, 'POST', '/auth/login', { body: { email: 'mfa@x.test', password: PASSWORD } })
      assert.equal(reply.body.mfa_required, true)
      assert.equal(reply.body.session_token, undefined)
      return reply.body.mfa_token as string
    }
    const first = await challenge()
    const code = totpCode(secret, server.clock.now)
    const spaced = code.slice(0, 3) + ' ' + code.slice(3)
    const signed = await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: first, code: spaced } })
    assert.equal(signed.status, 200)
    assert.ok(signed.body.session_token)

    const reused = await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: first, code } })
    assert.deepEqual([reused.status, reused.body.code], [401, 'mfa_expired'], 'a challenge is good for one sign-in')
    const replay = await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: await challenge(), code } })
    assert.deepEqual([replay.status, replay.body.code], [401, 'mfa_invalid'], 'a code is good once')

    const recovery = mfa.recoveryCodes![0]
    const byRecovery = await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: await challenge(), code: recovery.toUpperCase() } })
    assert.equal(byRecovery.status, 200)
    const recoveryAgain = await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: await challenge(), code: recovery } })
    assert.equal(recoveryAgain.status, 401)

    const spent = await challenge()
    const wrong = codeAt(secret, counterAt(server.clock.now) + 5)
    for (let n = 0; n < 5; n++) {
      assert.equal((await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: spent, code: wrong } })).body.code, 'mfa_invalid')
    }
    const next = totpCode(secret, server.clock.now + 30_000)
    server.clock.now += 30_000
    const late = await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: spent, code: next } })
    assert.deepEqual([late.status, late.body.code], [401, 'mfa_expired'])

    const slow = await challenge()
    server.clock.now += 6 * 60_000
    const expired = await call(server.url, 'POST', '/auth/mfa', { body: { mfa_token: slow, code: totpCode(secret, server.clock.now) } })
    assert.equal(expired.body.code, 'mfa_expired')
  })

  test('session tokens expire', async () => {
    const login = await call(server.url, 'POST', '/auth/login', { body: { email: 'plain@x.test', password: PASSWORD } })
    server.clock.now += 31 * 24 * 3600_000
    const me = await call(server.url, 'GET', '/auth/me', { token: login.body.session_token })
    assert.deepEqual([me.status, me.body.code], [401, 'unauthorized'])
  })

  test('bad input gets a clear JSON error', async () => {
    const long = 'x'.repeat(10_000)
    const cases: { name: string; options: Parameters<typeof call>[3]; status: number; code: string; message?: string }[] = [
      { name: '10 000-character fields', options: { body: { email: long + '@x.test', password: long } }, status: 400, code: 'field_too_long', message: 'Email is too long (at most 254 characters).' },
      { name: 'a long password', options: { body: { email: 'plain@x.test', password: long } }, status: 400, code: 'field_too_long', message: 'Password is too long (at most 1024 characters).' },
      { name: 'a missing field', options: { body: { email: 'plain@x.test' } }, status: 400, code: 'missing_field' },
      { name: 'a field of the wrong type', options: { body: { email: ['a'], password: 'x' } }, status: 400, code: 'missing_field' },
      { name: 'not JSON', options: { raw: '{"email":' }, status: 400, code: 'invalid_json' },
      { name: 'a JSON array', options: { raw: '[]' }, status: 400, code: 'invalid_json' },
      { name: 'not declared as JSON', options: { raw: 'email=a', type: 'application/x-www-form-urlencoded' }, status: 415, code: 'unsupported_media_type' },
      { name: 'a body over the limit', options: { raw: JSON.stringify({ email: 'a', password: 'p'.repeat(200_000) }) }, status: 413, code: 'body_too_large' },
    ]
    for (const { name, options, status, code, message } of cases) {
      const reply = await call(server.url, 'POST', '/auth/login', options)
      assert.equal(reply.status, status, name)
      assert.equal(reply.body.code, code, name)
      assert.equal(typeof reply.body.message, 'string', name)
      if (message) assert.equal(reply.body.message, message, name)
    }
    const hebrew = await call(server.url, 'POST', '/auth/login', { lang: 'he', body: { email: long, password: 'x' } })
    assert.equal(hebrew.body.message, 'השדה אימייל ארוך מדי (עד 254 תווים).')
    assert.deepEqual((await call(server.url, 'GET', '/nothing-here')).body.code, 'not_found')
    assert.deepEqual((await call(server.url, 'GET', '/auth/login')).status, 405)
    assert.equal((await call(server.url, 'GET', '/auth/me', { token: 'not a token at all' })).status, 401)
  })

  test('one log line per request, with no token, password or query', async () => {
    const before = server.lines.length
    const login = await call(server.url, 'POST', '/auth/login', { body: { email: 'plain@x.test', password: PASSWORD } })
    await call(server.url, 'GET', '/auth/me?secret=1', { token: login.body.session_token })
    const lines = server.lines.slice(before)
    assert.equal(lines.length, 2)
    assert.match(lines[0], /^\S+Z POST \/api\/v1\/auth\/login 200 [\d.]+ms$/)
    assert.match(lines[1], /^\S+Z GET \/api\/v1\/auth\/me 200 [\d.]+ms$/)
    for (const line of lines) {
      assert.ok(!line.includes(login.body.session_token) && !line.includes(PASSWORD) && !line.includes('secret'))
    }
  })
})

describe('durable storage', () => {
  test('a restart keeps accounts, sessions and chosen organisations; only token hashes are stored', async () => {
    const folder = tempFolder()
    const path = folder.path + '/cloud.sqlite'
    try {
      let server = await startServer(path)
      const tenant = createTenant(server.db, 'Kept')
      await createAccount(server.db, { email: 'keep@x.test', name: 'Keep', password: PASSWORD, tenants: [tenant] })
      const token = (await call(server.url, 'POST', '/auth/login', { body: { email: 'keep@x.test', password: PASSWORD } })).body.session_token
      await call(server.url, 'POST', '/auth/tenant', { token, body: { tenant_id: tenant } })
      assert.equal(server.db.pragma('journal_mode', { simple: true }), 'wal')
      const stored = server.db.prepare('SELECT token_hash FROM sessions').all() as { token_hash: string }[]
      assert.ok(stored.every((row) => row.token_hash !== token))
      await server.stop()

      server = await startServer(path)
      const me = await call(server.url, 'GET', '/auth/me', { token })
      assert.equal(me.status, 200)
      assert.equal(me.body.tenant_id, tenant)
      await server.stop()
    } finally {
      folder.remove()
    }
  })
})
