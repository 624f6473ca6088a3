// The auth endpoints: sign-in with an optional second factor, the account, the organisation, sign-out.
import { findUser, findUserByEmail, isMember, tenantsOf, type Db, type UserRow } from './db.ts'
import { textField, type Request, type Router } from './http.ts'
import { HttpError } from './messages.ts'
import { newToken, normalizeRecoveryCode, spendPasswordTime, tokenHash, verifyPassword } from './secrets.ts'
import { matchTotp } from './totp.ts'

export type AuthOptions = {
  /** How long a session token lives. */
  sessionTtlMs: number
  /** How long the second step of a sign-in may take. */
  challengeTtlMs: number
  /** Wrong passwords in a row before the account is locked for `lockMs`. */
  maxFailedLogins: number
  lockMs: number
  /** Wrong codes for one challenge before it is spent. */
  maxMfaAttempts: number
  now: () => number
}

export const defaultAuthOptions: AuthOptions = {
  sessionTtlMs: 30 * 24 * 3600_000,
  challengeTtlMs: 5 * 60_000,
  maxFailedLogins: 10,
  lockMs: 15 * 60_000,
  maxMfaAttempts: 5,
  now: () => Date.now(),
}

export const LIMITS = { email: 254, password: 1024, code: 64, token: 200, id: 200 }

export type Authenticated = { user: UserRow; tokenHash: string; tenantId: string | null }

/** The session of the request's bearer token; a missing, unknown or expired token is a 401. */
export function authenticate(db: Db, options: AuthOptions, request: Request): Authenticated {
  const token = request.bearer()
  if (!token) throw new HttpError(401, 'unauthorized')
  const hash = tokenHash(token)
  const session = db.prepare('SELECT user_id, tenant_id, expires_at FROM sessions WHERE token_hash = ?').get(hash) as
    | { user_id: string; tenant_id: string | null; expires_at: number }
    | undefined
  if (!session) throw new HttpError(401, 'unauthorized')
  if (session.expires_at <= options.now()) {
    db.prepare('DELETE FROM sessions WHERE token_hash = ?').run(hash)
    throw new HttpError(401, 'unauthorized')
  }
  const user = findUser(db, session.user_id)
  if (!user) throw new HttpError(401, 'unauthorized')
  return { user, tokenHash: hash, tenantId: session.tenant_id }
}

/** The account record: the user, the organisations, and the one chosen for this session ('' for none). */
export function accountRecord(db: Db, user: UserRow, tenantId: string | null) {
  const tenants = tenantsOf(db, user.id)
  const chosen = tenantId && tenants.some((tenant) => tenant.id === tenantId) ? tenantId : ''
  return {
    user: { id: user.id, name: user.name, email: user.email, avatar_color: user.avatar_color ?? '' },
    tenants,
    tenant_id: chosen,
    mfa_enabled: user.totp_secret !== null,
  }
}

export function registerAuth(router: Router, db: Db, options: AuthOptions): void {
  function startSession(user: UserRow) {
    const token = newToken()
    const now = options.now()
    // A new session starts in the organisation the user last chose, while still a member.
    const tenantId = user.last_tenant_id && isMember(db, user.id, user.last_tenant_id) ? user.last_tenant_id : null
    db.prepare('INSERT INTO sessions (token_hash, user_id, tenant_id, created_at, expires_at) VALUES (?, ?, ?, ?, ?)').run(
      tokenHash(token),
      user.id,
      tenantId,
      now,
      now + options.sessionTtlMs,
    )
    db.prepare('DELETE FROM sessions WHERE expires_at <= ?').run(now)
    return { ...accountRecord(db, user, tenantId), session_token: token }
  }

  router.add('POST', '/api/v1/auth/login', async (request) => {
    const body = await request.json()
    const email = textField(body, 'email', LIMITS.email).trim()
    const password = textField(body, 'password', LIMITS.password)
    const user = findUserByEmail(db, email)
    const now = options.now()
    if (!user) {
      await spendPasswordTime(password)
      throw new HttpError(401, 'invalid_credentials')
    }
    if (user.locked_until !== null && user.locked_until > now) throw new HttpError(429, 'account_locked')
    if (!(await verifyPassword(password, user.password_hash))) {
      const failed = user.failed_logins + 1
      if (failed >= options.maxFailedLogins) {
        db.prepare('UPDATE users SET failed_logins = 0, locked_until = ? WHERE id = ?').run(now + options.lockMs, user.id)
        throw new HttpError(429, 'account_locked')
      }
      db.prepare('UPDATE users SET failed_logins = ? WHERE id = ?').run(failed, user.id)
      throw new HttpError(401, 'invalid_credentials')
    }
    db.prepare('UPDATE users SET failed_logins = 0, locked_until = NULL WHERE id = ?').run(user.id)
    if (user.totp_secret) {
      const challenge = newToken()
      db.prepare('DELETE FROM mfa_challenges WHERE expires_at <= ?').run(now)
      db.prepare('INSERT INTO mfa_challenges (token_hash, user_id, expires_at) VALUES (?, ?, ?)').run(
        tokenHash(challenge),
        user.id,
        now + options.challengeTtlMs,
      )
      return { status: 200, body: { mfa_required: true, mfa_token: challenge } }
    }
    return { status: 200, body: startSession(user) }
  })

  router.add('POST', '/api/v1/auth/mfa', async (request) => {
    const body = await request.json()
    const challenge = textField(body, 'mfa_token', LIMITS.token)
    const code = textField(body, 'code', LIMITS.code).replace(/\s/g, '')
    const hash = tokenHash(challenge)
    const row = db.prepare('SELECT user_id, attempts, expires_at FROM mfa_challenges WHERE token_hash = ?').get(hash) as
      | { user_id: string; attempts: number; expires_at: number }
      | undefined
    const user = row && findUser(db, row.user_id)
    if (!row || !user || !user.totp_secret || row.expires_at <= options.now() || row.attempts >= options.maxMfaAttempts) {
      db.prepare('DELETE FROM mfa_challenges WHERE token_hash = ?').run(hash)
      throw new HttpError(401, 'mfa_expired')
    }
    const counter = matchTotp(user.totp_secret, code, options.now(), user.totp_last_counter)
    let accepted = false
    if (counter !== null) {
      db.prepare('UPDATE users SET totp_last_counter = ? WHERE id = ?').run(counter, user.id)
      accepted = true
    } else {
      const used = db
        .prepare('UPDATE recovery_codes SET used_at = ? WHERE user_id = ? AND code_hash = ? AND used_at IS NULL')
        .run(options.now(), user.id, tokenHash(normalizeRecoveryCode(code)))
      accepted = used.changes === 1
    }
    if (!accepted) {
      db.prepare('UPDATE mfa_challenges SET attempts = attempts + 1 WHERE token_hash = ?').run(hash)
      throw new HttpError(401, 'mfa_invalid')
    }
    db.prepare('DELETE FROM mfa_challenges WHERE token_hash = ?').run(hash)
    return { status: 200, body: startSession(user) }
  })

  router.add('GET', '/api/v1/auth/me', (request) => {
    const { user, tenantId } = authenticate(db, options, request)
    return { status: 200, body: accountRecord(db, user, tenantId) }
  })

  router.add('POST', '/api/v1/auth/tenant', async (request) => {
    const session = authenticate(db, options, request)
    const tenantId = textField(await request.json(), 'tenant_id', LIMITS.id)
    if (!isMember(db, session.user.id, tenantId)) throw new HttpError(403, 'not_member')
    db.prepare('UPDATE sessions SET tenant_id = ? WHERE token_hash = ?').run(tenantId, session.tokenHash)
    db.prepare('UPDATE users SET last_tenant_id = ? WHERE id = ?').run(tenantId, session.user.id)
    return { status: 200, body: accountRecord(db, session.user, tenantId) }
  })

  router.add('POST', '/api/v1/auth/logout', (request) => {
    const token = request.bearer()
    if (token) db.prepare('DELETE FROM sessions WHERE token_hash = ?').run(tokenHash(token))
    return { status: 204 }
  })

  // Reserved: this server offers no identity providers.
  router.add('GET', '/api/v1/auth/providers', () => ({ status: 200, body: { providers: [] } }))
}
