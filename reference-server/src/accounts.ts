// Creating accounts and organisations (the demo seed and the tests use these).
import { newId, type Db } from './db.ts'
import { hashPassword, newRecoveryCodes, normalizeRecoveryCode, tokenHash } from './secrets.ts'
import { newTotpSecret } from './totp.ts'

export function createTenant(db: Db, name: string, active = true): string {
  const id = newId('tn_')
  db.prepare('INSERT INTO tenants (id, name, active, created_at) VALUES (?, ?, ?, ?)').run(id, name, active ? 1 : 0, Date.now())
  return id
}

export type NewAccount = {
  email: string
  name: string
  password: string
  avatarColor?: string
  tenants?: string[]
  /** Turns on the second factor: a TOTP secret and ten recovery codes, given back once. */
  mfa?: boolean
}

export type CreatedAccount = { id: string; totpSecret?: string; recoveryCodes?: string[] }

export async function createAccount(db: Db, account: NewAccount): Promise<CreatedAccount> {
  const id = newId('us_')
  const hash = await hashPassword(account.password)
  const totpSecret = account.mfa ? newTotpSecret() : undefined
  const recoveryCodes = account.mfa ? newRecoveryCodes() : undefined
  db.transaction(() => {
    db.prepare(
      `INSERT INTO users (id, email, name, avatar_color, password_hash, totp_secret, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
    ).run(id, account.email, account.name, account.avatarColor ?? null, hash, totpSecret ?? null, Date.now())
    for (const [position, tenantId] of (account.tenants ?? []).entries()) {
      db.prepare('INSERT INTO memberships (user_id, tenant_id, position) VALUES (?, ?, ?)').run(id, tenantId, position)
    }
    for (const code of recoveryCodes ?? []) {
      db.prepare('INSERT INTO recovery_codes (user_id, code_hash) VALUES (?, ?)').run(id, tokenHash(normalizeRecoveryCode(code)))
    }
  })()
  return { id, totpSecret, recoveryCodes }
}
