// The demo organisation that `make cloud` seeds into an empty database.
import { createAccount, createTenant } from './accounts.ts'
import type { Db } from './db.ts'
import { seedAssistantDemo } from './assistantDemo.ts'
import { seedDemoDocuments } from './documentsDemo.ts'

export const DEMO = {
  password: 'nibora-demo',
  plain: { email: 'dana@demo.nibora.test', name: 'Dana Levi' },
  mfa: { email: 'avi@demo.nibora.test', name: 'אבי כהן' },
  alone: { email: 'noa@demo.nibora.test', name: 'Noa Mizrahi' },
}

export type DemoSeed = { recoveryCodes: string[] }

/** Seeds the demo accounts once; an existing database is left as it is (null). */
export async function seedDemo(db: Db): Promise<DemoSeed | null> {
  const count = db.prepare('SELECT COUNT(*) AS n FROM users').get() as { n: number }
  if (count.n > 0) return null
  const demo = createTenant(db, 'Nibora Demo')
  const hebrew = createTenant(db, 'אדר הנדסה בע״מ')
  await createAccount(db, { ...DEMO.plain, password: DEMO.password, avatarColor: '#0f766e', tenants: [demo, hebrew] })
  const mfa = await createAccount(db, { ...DEMO.mfa, password: DEMO.password, tenants: [hebrew], mfa: true })
  await createAccount(db, { ...DEMO.alone, password: DEMO.password })
  await seedDemoDocuments(db, [demo, hebrew])
  await seedAssistantDemo(db, [demo, hebrew])
  return { recoveryCodes: mfa.recoveryCodes ?? [] }
}

export function demoSecret(db: Db): string | null {
  const row = db.prepare('SELECT totp_secret FROM users WHERE email = ?').get(DEMO.mfa.email) as { totp_secret: string | null } | undefined
  return row?.totp_secret ?? null
}
