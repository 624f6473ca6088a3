// Durable storage in SQLite (WAL): accounts, organisations, sessions and second-factor challenges.
import Database from 'better-sqlite3'
import { randomUUID } from 'node:crypto'

export type Db = Database.Database

// Each entry moves the schema one version on; a database is brought up to date when opened.
const migrations = [
  `CREATE TABLE users (
     id TEXT PRIMARY KEY,
     email TEXT NOT NULL UNIQUE COLLATE NOCASE,
     name TEXT NOT NULL,
     avatar_color TEXT,
     password_hash TEXT NOT NULL,
     totp_secret TEXT,
     totp_last_counter INTEGER,
     failed_logins INTEGER NOT NULL DEFAULT 0,
     locked_until INTEGER,
     last_tenant_id TEXT,
     created_at INTEGER NOT NULL
   );
   CREATE TABLE recovery_codes (
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     code_hash TEXT NOT NULL,
     used_at INTEGER,
     PRIMARY KEY (user_id, code_hash)
   );
   CREATE TABLE tenants (
     id TEXT PRIMARY KEY,
     name TEXT NOT NULL,
     active INTEGER NOT NULL DEFAULT 1,
     created_at INTEGER NOT NULL
   );
   CREATE TABLE memberships (
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
     role TEXT NOT NULL DEFAULT 'member',
     position INTEGER NOT NULL DEFAULT 0,
     PRIMARY KEY (user_id, tenant_id)
   );
   CREATE TABLE sessions (
     token_hash TEXT PRIMARY KEY,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     tenant_id TEXT,
     created_at INTEGER NOT NULL,
     expires_at INTEGER NOT NULL
   );
   CREATE INDEX sessions_by_user ON sessions(user_id);
   CREATE TABLE mfa_challenges (
     token_hash TEXT PRIMARY KEY,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     attempts INTEGER NOT NULL DEFAULT 0,
     expires_at INTEGER NOT NULL
   );`,
]

export function openDatabase(path: string): Db {
  const db = new Database(path)
  db.pragma('journal_mode = WAL')
  db.pragma('synchronous = NORMAL')
  db.pragma('foreign_keys = ON')
  db.pragma('busy_timeout = 5000')
  const version = db.pragma('user_version', { simple: true }) as number
  for (let next = version; next < migrations.length; next++) {
    db.transaction(() => {
      db.exec(migrations[next])
      db.pragma(`user_version = ${next + 1}`)
    })()
  }
  return db
}

export type UserRow = {
  id: string
  email: string
  name: string
  avatar_color: string | null
  password_hash: string
  totp_secret: string | null
  totp_last_counter: number | null
  failed_logins: number
  locked_until: number | null
  last_tenant_id: string | null
}

export type TenantRow = { id: string; name: string }

export const newId = (prefix: string) => prefix + randomUUID().replace(/-/g, '').slice(0, 16)

export const findUserByEmail = (db: Db, email: string) =>
  db.prepare('SELECT * FROM users WHERE email = ?').get(email) as UserRow | undefined

export const findUser = (db: Db, id: string) => db.prepare('SELECT * FROM users WHERE id = ?').get(id) as UserRow | undefined

/** The user's active organisations, in the order they were joined. */
export const tenantsOf = (db: Db, userId: string) =>
  db
    .prepare(
      `SELECT t.id, t.name FROM memberships m JOIN tenants t ON t.id = m.tenant_id
       WHERE m.user_id = ? AND t.active = 1 ORDER BY m.position, t.name`,
    )
    .all(userId) as TenantRow[]

export function isMember(db: Db, userId: string, tenantId: string): boolean {
  return !!db
    .prepare('SELECT 1 FROM memberships m JOIN tenants t ON t.id = m.tenant_id WHERE m.user_id = ? AND m.tenant_id = ? AND t.active = 1')
    .get(userId, tenantId)
}
