// Time-based one-time passwords (RFC 6238: HMAC-SHA1, 6 digits, 30-second steps) and their secrets.
import { createHmac, randomBytes } from 'node:crypto'

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567'
export const STEP_SECONDS = 30
export const DIGITS = 6

export function base32Encode(bytes: Uint8Array): string {
  let bits = 0
  let value = 0
  let out = ''
  for (const byte of bytes) {
    value = (value << 8) | byte
    bits += 8
    while (bits >= 5) {
      out += ALPHABET[(value >>> (bits - 5)) & 31]
      bits -= 5
    }
  }
  if (bits > 0) out += ALPHABET[(value << (5 - bits)) & 31]
  return out
}

export function base32Decode(text: string): Buffer {
  const clean = text.toUpperCase().replace(/[\s=]/g, '')
  const out: number[] = []
  let bits = 0
  let value = 0
  for (const char of clean) {
    const index = ALPHABET.indexOf(char)
    if (index < 0) throw new Error('not base32')
    value = (value << 5) | index
    bits += 5
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 255)
      bits -= 8
    }
  }
  return Buffer.from(out)
}

/** A fresh 160-bit secret in base32, as authenticator apps take it. */
export const newTotpSecret = () => base32Encode(randomBytes(20))

/** The code of one time step (HOTP of the step counter). */
export function codeAt(secret: string, counter: number): string {
  const message = Buffer.alloc(8)
  message.writeBigUInt64BE(BigInt(counter))
  const digest = createHmac('sha1', base32Decode(secret)).update(message).digest()
  const offset = digest[digest.length - 1] & 15
  const binary = digest.readUInt32BE(offset) & 0x7fffffff
  return String(binary % 10 ** DIGITS).padStart(DIGITS, '0')
}

export const counterAt = (timeMs: number) => Math.floor(timeMs / 1000 / STEP_SECONDS)

/** The code an authenticator shows at `timeMs`. */
export const totpCode = (secret: string, timeMs = Date.now()) => codeAt(secret, counterAt(timeMs))

/**
 * The step counter that `code` matches, allowing one step of clock drift either way, or null.
 * Steps at or before `lastUsed` are refused, so a code works only once.
 */
export function matchTotp(secret: string, code: string, timeMs: number, lastUsed: number | null): number | null {
  if (!/^\d{6}$/.test(code)) return null
  const now = counterAt(timeMs)
  for (const counter of [now - 1, now, now + 1]) {
    if (lastUsed !== null && counter <= lastUsed) continue
    if (codeAt(secret, counter) === code) return counter
  }
  return null
}

/** The address an authenticator app reads from a QR code. */
export function otpauthUri(secret: string, account: string, issuer = 'Nibora'): string {
  return `otpauth://totp/${encodeURIComponent(issuer)}:${encodeURIComponent(account)}?secret=${secret}&issuer=${encodeURIComponent(issuer)}&digits=${DIGITS}&period=${STEP_SECONDS}`
}
