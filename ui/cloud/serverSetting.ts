// The cloud server setting: which Nibora server the cloud client talks to, kept in local storage.
import { create } from 'zustand'

export const SERVER_KEY = 'nibora.server'

const BUILT_IN_SERVER = 'https://app.nibora.ai'

/** The default cloud server address, a build setting (VITE_NIBORA_DEFAULT_SERVER when the interface is built). */
export const DEFAULT_SERVER = (import.meta.env.VITE_NIBORA_DEFAULT_SERVER || BUILT_IN_SERVER).replace(/\/+$/, '')

/**
 * What a user typed, as a server address (scheme, host, and a port only when not the default),
 * or null when it is no address. "https://" is assumed when no scheme is given.
 */
export function normalizeServer(text: string): string | null {
  const trimmed = text.trim()
  if (!trimmed) return null
  const withScheme = /^https?:\/\//i.test(trimmed) ? trimmed : 'https://' + trimmed
  let url: URL
  try {
    url = new URL(withScheme)
  } catch {
    return null
  }
  // Some engines percent-encode what the standard refuses in a host name (a space, for one); "%" itself
  // is forbidden in a host, so its presence means the standard would have failed the parse.
  if (!url.host || url.hostname.includes('%')) return null
  return `${url.protocol}//${url.host}`
}

/** The stored address normalised, or the default when absent, empty, invalid or unreadable. */
export function readStoredServer(): string {
  let stored: string | null = null
  try {
    stored = localStorage.getItem(SERVER_KEY)
  } catch {
    return DEFAULT_SERVER
  }
  return (stored && normalizeServer(stored)) || DEFAULT_SERVER
}

type ServerStore = {
  server: string
  /** Takes an address that is already normalised; the key holds a value only while it is not the default. */
  setServer: (server: string) => void
}

export const useServer = create<ServerStore>()((set) => ({
  server: readStoredServer(),
  setServer: (server) => {
    try {
      if (server === DEFAULT_SERVER) localStorage.removeItem(SERVER_KEY)
      else localStorage.setItem(SERVER_KEY, server)
    } catch {
      // The new address still holds for this run.
    }
    set({ server })
  },
}))

/** The address without its scheme, as the sign-in form's footer shows it. */
export const withoutScheme = (server: string) => server.replace(/^https?:\/\//i, '')

/** The host name of an address (the server dialog's hint). */
export function hostOf(server: string): string {
  try {
    return new URL(server).hostname
  } catch {
    return withoutScheme(server)
  }
}
