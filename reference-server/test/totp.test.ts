// Codes match the RFC 6238 test vectors (SHA-1), and drift and replay are handled.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { base32Decode, base32Encode, codeAt, counterAt, matchTotp } from '../src/totp.ts'

const SECRET = base32Encode(Buffer.from('12345678901234567890'))

test('RFC 6238 vectors, last six digits', () => {
  const vectors: [number, string][] = [
    [59, '287082'],
    [1111111109, '081804'],
    [1111111111, '050471'],
    [1234567890, '005924'],
    [2000000000, '279037'],
  ]
  for (const [seconds, code] of vectors) assert.equal(codeAt(SECRET, counterAt(seconds * 1000)), code, String(seconds))
  assert.equal(base32Decode(SECRET).toString(), '12345678901234567890')
})

test('one step of drift either way, never a used step again', () => {
  const now = 1_700_000_000_000
  const step = counterAt(now)
  assert.equal(matchTotp(SECRET, codeAt(SECRET, step - 1), now, null), step - 1)
  assert.equal(matchTotp(SECRET, codeAt(SECRET, step + 1), now, null), step + 1)
  assert.equal(matchTotp(SECRET, codeAt(SECRET, step - 2), now, null), null)
  assert.equal(matchTotp(SECRET, codeAt(SECRET, step), now, step), null)
  assert.equal(matchTotp(SECRET, 'abcdef', now, null), null)
})
