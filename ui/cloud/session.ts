// The cloud session: signed in or not, who, and in which organisation; the token lives in the secret store.
import { create, type StoreApi, type UseBoundStore } from 'zustand'
import type { Secrets } from '../core/platform'
import { ApiError, type ApiClient } from './api'
import { describeFailure } from './cloudError'

export const TOKEN_KEY = 'session-token'

export type Tenant = { id: string; name: string }
export type Account = {
  user: { name: string; email: string; avatar_color?: string; [field: string]: unknown }
  tenants: Tenant[]
  tenant_id?: string | null
  [field: string]: unknown
}
export type MfaChallenge = { mfa_required: true; mfa_token: string }
export type Phase = 'restoring' | 'signed-out' | 'signed-in'

export type SessionStore = {
  phase: Phase
  me: Account | null
  offline: boolean
  restore: () => Promise<void>
  /** A second-factor challenge comes back and changes nothing; otherwise signs in. */
  login: (email: string, password: string) => Promise<MfaChallenge | undefined>
  verifyMfa: (mfaToken: string, code: string) => Promise<void>
  switchTenant: (tenantId: string) => Promise<void>
  logout: () => Promise<void>
  /** Forgets the session here without asking the server; safe to run more than once. */
  signOutLocally: () => Promise<void>
}

type Deps = { api: ApiClient; secrets: Secrets; cloud: boolean }

/** An answer must be an object with a `tenants` list to count as an account record. */
function asAccount(answer: unknown): Account {
  const record = answer as Partial<Account> | null
  if (!record || typeof record !== 'object' || !record.user || !Array.isArray(record.tenants)) {
    throw new Error('the server sent no account record')
  }
  return record as Account
}

export function createSessionStore({ api, secrets, cloud }: Deps): UseBoundStore<StoreApi<SessionStore>> {
  const store = create<SessionStore>()((set, get) => {
    async function signInWith(answer: unknown): Promise<void> {
      const { session_token: token, ...rest } = (answer ?? {}) as Record<string, unknown>
      if (typeof token !== 'string' || token === '') throw new Error('the server sent no session token')
      const me = asAccount(rest)
      api.setToken(token)
      try {
        await secrets.set(TOKEN_KEY, token)
      } catch (error) {
        console.warn('keychain:', describeFailure(error))
      }
      set({ phase: 'signed-in', me, offline: false })
    }

    async function signOutLocally(): Promise<void> {
      api.setToken(null)
      try {
        await secrets.remove(TOKEN_KEY)
      } catch {
        // Nothing more to do: the token is gone from this run.
      }
      set({ phase: 'signed-out', me: null, offline: false })
    }

    return {
      phase: cloud ? 'restoring' : 'signed-out',
      me: null,
      offline: false,

      async restore() {
        if (!cloud) {
          set({ phase: 'signed-out' })
          return
        }
        let token: string | null = null
        try {
          token = await secrets.get(TOKEN_KEY)
        } catch (error) {
          console.warn('keychain:', describeFailure(error))
        }
        if (!token) {
          set({ phase: 'signed-out', me: null, offline: false })
          return
        }
        api.setToken(token)
        set({ phase: 'restoring' })
        try {
          const me = asAccount(await api.getJson('/auth/me'))
          set({ phase: 'signed-in', me, offline: false })
        } catch (error) {
          if (error instanceof ApiError && error.status === 401) {
            await signOutLocally()
            return
          }
          console.warn('cloud session:', describeFailure(error))
          set({ phase: 'signed-out', me: null, offline: true })
        }
      },

      async login(email, password) {
        const answer = await api.postJson<Record<string, unknown>>('/auth/login', { email, password })
        if (answer && answer.mfa_required === true) {
          if (typeof answer.mfa_token !== 'string') throw new Error('the server sent no challenge token')
          return { mfa_required: true, mfa_token: answer.mfa_token }
        }
        await signInWith(answer)
        return undefined
      },

      async verifyMfa(mfaToken, code) {
        await signInWith(await api.postJson('/auth/mfa', { mfa_token: mfaToken, code: code.replace(/\s/g, '') }))
      },

      async switchTenant(tenantId) {
        const me = asAccount(await api.postJson('/auth/tenant', { tenant_id: tenantId }))
        // A sign-out while the request ran wins over its late answer.
        if (get().phase === 'signed-in') set({ me })
      },

      async logout() {
        if (get().phase === 'signed-in') {
          try {
            await api.postJson('/auth/logout', {})
          } catch (error) {
            console.warn('cloud session:', 'sign-out request failed:', describeFailure(error))
          }
        }
        await signOutLocally()
      },

      signOutLocally,
    }
  })
  api.setUnauthorizedHandler(() => void store.getState().signOutLocally())
  return store
}

/** Signed in, with an organisation chosen: what the documents and the assistant need. */
export const hasOrganisation = (s: Pick<SessionStore, 'phase' | 'me'>) => s.phase === 'signed-in' && !!s.me?.tenant_id

/** At most two initials, the first character of each word of the name. */
export function initials(name: string): string {
  const firsts = name
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => Array.from(word)[0])
  return firsts.slice(0, 2).join('')
}
